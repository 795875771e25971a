// The Linux backend's name conversions: sysfs and driver UTF-8 to UTF-16 (the first byte 0), or
// a host-facing UTF-16 name to the 8-bit name (1). Lone surrogates, invalid and overlong forms,
// the driver's card name cut at 31 bytes, round trips; every buffer at its exact size.
#include <cstring>
#include <memory>
#include <string>

#include "platform/linux/nodes.h"
#include "platform/utf8.h"
#include "reliability/fuzz/fuzz_input.h"

namespace {

using platform::Utf8ToUtf16;

bool High(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool Low(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Every surrogate in a pair.
bool Paired(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (High(text[i]) && (i + 1 >= text.size() || !Low(text[i + 1]))) return false;
    if (Low(text[i]) && (i == 0 || !High(text[i - 1]))) return false;
    if (High(text[i])) ++i;
  }
  return true;
}

// The 8-bit name of text with room bytes, "" and false when it does not fit.
bool ToUtf8(const std::u16string& text, int room, std::string* out) {
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(room)]);
  const int n = platform::Utf16ToUtf8(text.c_str(), buffer.get(), room);
  fuzz::Require(n >= 0 && n <= room);
  if (n == 0) return false;
  fuzz::Require(buffer[static_cast<std::size_t>(n) - 1] == '\0');
  out->assign(buffer.get(), static_cast<std::size_t>(n) - 1);
  return true;
}

void FromUtf8(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  fuzz::Require(Paired(wide) && wide.size() <= text.size());
  std::string back;
  fuzz::Require(ToUtf8(wide, static_cast<int>(3 * wide.size() + 1), &back));
  // Valid UTF-8 without a zero comes back byte for byte; anything else comes back valid.
  if (wide.find(u'\uFFFD') == std::u16string::npos && text.find('\0') == std::string::npos)
    fuzz::Require(back == text);
  const std::u16string again = Utf8ToUtf16(back);
  fuzz::Require(again.substr(0, again.find(u'\0')) == wide.substr(0, wide.find(u'\0')));
  // Cut at 31 bytes as the driver cuts its card name: what was whole stays, and the cut
  // sequence gives at most three replacement characters.
  if (text.size() > 31) {
    const std::u16string cut = Utf8ToUtf16(text.substr(0, 31));
    std::size_t same = 0;
    while (same < cut.size() && same < wide.size() && cut[same] == wide[same]) ++same;
    fuzz::Require(cut.size() - same <= 3);
    for (std::size_t i = same; i < cut.size(); ++i) fuzz::Require(cut[i] == u'\uFFFD');
  }
}

void FromUtf16(const std::u16string& text, int room) {
  std::string name;
  if (!ToUtf8(text, room, &name)) return;
  // Back to UTF-16: the text up to its first zero, each lone surrogate as U+FFFD.
  std::u16string expected;
  for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    if (High(text[i]) && i + 1 < text.size() && Low(text[i + 1])) {
      expected.append(text, i++, 2);
    } else {
      expected.push_back(High(text[i]) || Low(text[i]) ? u'\uFFFD' : text[i]);
    }
  }
  fuzz::Require(Utf8ToUtf16(name) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  if (data[0] == 0) {
    FromUtf8(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  } else {
    fuzz::Input in(data + 2, size - 2);
    const std::u16string text = in.Utf16((size - 2) / 2);
    FromUtf16(text, 1 + data[1]);
  }
  return 0;
}
