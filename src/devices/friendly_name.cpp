// GetDevFriendlyNameByIndex over process-wide buffers: a decorated name ("$PortID" and the
// node id) is prepared by one call and delivered by the next copying call, whatever its index.
#include "devices/devices.h"

#include <cstdio>
#include <cstring>

namespace hl {
namespace {

constexpr int NAME_CONVERT_LIMIT = 260;  // the last byte of the name buffer stays zero
constexpr std::uint32_t NODE_ID_PRINTABLE_MAX = 1000;

char gNameBuffer[NAME_CONVERT_LIMIT + 1];
char gDecoratedName[360];
// The longest decorated name: a full name buffer, the widest suffix and the terminator.
static_assert(sizeof gDecoratedName >= NAME_CONVERT_LIMIT + sizeof "$PortID1000");
char gSuffix[100];
int gPortIdPending = 0;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A case-blind comparison of buf with "PortID" and its terminator. A bufLen of 0 is how hosts
// ask with the keyword, and their buffer then holds a terminated string: it is read up to its
// terminator or first differing byte. Any other bufLen bounds the read, so a buffer of 1 to 6
// bytes is not the keyword.
bool HoldsKeyword(const char* buf, std::uint32_t bufLen) {
  static const char kKeyword[] = "PortID";
  if (bufLen != 0 && bufLen < sizeof kKeyword) return false;
  for (std::size_t i = 0; i < sizeof kKeyword; ++i) {
    if (AsciiLower(buf[i]) != AsciiLower(kKeyword[i])) return false;
    if (buf[i] == '\0') break;
  }
  return true;
}

void ClearBuffers() {
  gPortIdPending = 0;
  std::memset(gNameBuffer, 0, sizeof gNameBuffer);
  std::memset(gDecoratedName, 0, sizeof gDecoratedName);
  std::memset(gSuffix, 0, sizeof gSuffix);
}

int Decorate(std::uint32_t nodeId) {
  std::memcpy(gDecoratedName, gNameBuffer, std::strlen(gNameBuffer) + 1);
  gPortIdPending = 1;
  if (nodeId <= NODE_ID_PRINTABLE_MAX)
    std::snprintf(gSuffix, sizeof gSuffix, "$%s%03d", "PortID", static_cast<int>(nodeId));
  else
    std::snprintf(gSuffix, sizeof gSuffix, "$%s???", "PortID");
  std::strcat(gDecoratedName, gSuffix);
  return static_cast<int>(std::strlen(gDecoratedName)) + 1;
}

}  // namespace

int GetDevFriendlyNameByIndex(std::uint32_t index, char* buf, std::uint32_t bufLen) {
  if (index >= DevList.size()) return 0;
  const DevRecord& record = DevList[index];

  // Cleared first so that a conversion that does not fit leaves only the part it wrote.
  std::memset(gNameBuffer, 0, sizeof gNameBuffer);
  platform::Active().wideToAnsi(record.name.c_str(), gNameBuffer, NAME_CONVERT_LIMIT);
  std::uint32_t size = static_cast<std::uint32_t>(std::strlen(gNameBuffer)) + 1;
  if (buf == nullptr) return static_cast<int>(size);

  if (bufLen >= size) {
    // A pending decorated name is longer than the plain one; deliver it only when it fits.
    std::uint32_t decoratedSize = static_cast<std::uint32_t>(std::strlen(gDecoratedName)) + 1;
    if (gPortIdPending != 0 && bufLen < decoratedSize) return static_cast<int>(decoratedSize);
    std::memset(buf, 0, bufLen < 4 ? bufLen : 4);
    const char* source = gPortIdPending != 0 ? gDecoratedName : gNameBuffer;
    std::size_t length = std::strlen(source);
    std::memcpy(buf, source, length + 1);
    ClearBuffers();
    return static_cast<int>(length) - 1;
  }

  if (!HoldsKeyword(buf, bufLen)) return static_cast<int>(size);
  return Decorate(record.nodeId);
}

#if defined(HARROWLENSIO_TESTING)
void ResetFriendlyNamesForTesting() { ClearBuffers(); }
#endif

}  // namespace hl
