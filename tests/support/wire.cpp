// Rendering the request log as text.
#include "support/wire.h"

#include <cstdio>

#include "support/requests.h"

namespace hltest {

std::vector<std::string> Wire() {
  std::vector<std::string> out;
  for (const Request& r : Requests()) {
    // Bit 0x2 of the flags decides first, so a SET shows as S whatever lengthQuery holds, and only
    // a SET has its bytes appended.
    bool set = (r.flags & 0x2) != 0;
    std::string text = (set ? "S" : r.lengthQuery ? "Q" : "G") + std::to_string(r.selector);
    if (set)
      for (std::uint8_t b : r.data) {
        // A space, two hex digits and the terminating zero fill the four bytes exactly.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
      }
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> Sets() {
  std::vector<std::string> out;
  for (const std::string& w : Wire())
    if (w[0] == 'S') out.push_back(w);
  return out;
}

}  // namespace hltest
