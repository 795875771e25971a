// The text conversions between UTF-16 and UTF-8, for the platforms whose 8-bit code page is
// UTF-8.
#include "platform/utf8.h"

namespace platform {

// Converts text between UTF-16 and UTF-8 by decoding one code point at a time and encoding it
// again, with U+FFFD standing in for malformed input. Utf16ToUtf8 fills a caller's buffer and
// returns the bytes written including the terminator, so "A" gives 2, or 0 when the buffer is too
// small. Utf8ToUtf16 takes its length from the string and cannot fail this way.
int Utf16ToUtf8(const char16_t* text, char* out, int outSize) {
  int n = 0;
  auto put = [&](char32_t byte) {
    if (n >= outSize) return false;
    out[n++] = static_cast<char>(byte);
    return true;
  };
  for (const char16_t* p = text;; ++p) {
    char32_t c = *p;
    // Reading p[1] stays within the text: c is not the terminator here, so at worst p[1] is.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    bool ok;
    if (c < 0x80) {
      ok = put(c);
    } else if (c < 0x800) {
      ok = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      ok = put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
    } else {
      ok = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) && put(0x80 | ((c >> 6) & 0x3F)) &&
           put(0x80 | (c & 0x3F));
    }
    // The bytes already written stay in out, without a terminator.
    if (!ok) return 0;
    if (c == 0) return n;
  }
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool valid = extra >= 0 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, such as C0 80 for zero, and encoded surrogates.
    if (valid && (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) valid = false;
    if (!valid) {
      out.push_back(u'\uFFFD');
      // Only one byte is skipped, so a truncated E2 82 gives two U+FFFD.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 becomes D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace platform
