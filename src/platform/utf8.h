// UTF-16 to UTF-8 conversion with the WideCharToMultiByte contract, for the platforms whose
// 8-bit code page is UTF-8 (Linux and the simulated platform).
#pragma once

namespace platform {

// Converts text with its terminator into out; returns the bytes written, or 0 when they do not
// fit in outSize (out then holds the part that fitted, unterminated). Lone surrogates become U+FFFD.
int Utf16ToUtf8(const char16_t* text, char* out, int outSize);

}  // namespace platform
