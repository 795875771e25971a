// The text conversions between UTF-16 and UTF-8, for the platforms whose 8-bit code page is
// UTF-8 (Linux and the simulated platform).
#pragma once

#include <string>

namespace platform {

// UTF-8 as UTF-16; a byte that is no part of a valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

// Converts text with its terminator into out; returns the bytes written, or 0 when they do not
// fit in outSize (out then holds the part that fitted, unterminated). Lone surrogates become U+FFFD.
int Utf16ToUtf8(const char16_t* text, char* out, int outSize);

}  // namespace platform
