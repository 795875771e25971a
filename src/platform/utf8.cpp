// UTF-16 to UTF-8 conversion for the platforms whose 8-bit code page is UTF-8.
#include "platform/utf8.h"

namespace platform {

int Utf16ToUtf8(const char16_t* text, char* out, int outSize) {
  int n = 0;
  auto put = [&](char32_t byte) {
    if (n >= outSize) return false;
    out[n++] = static_cast<char>(byte);
    return true;
  };
  for (const char16_t* p = text;; ++p) {
    char32_t c = *p;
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
    if (!ok) return 0;
    if (c == 0) return n;
  }
}

}  // namespace platform
