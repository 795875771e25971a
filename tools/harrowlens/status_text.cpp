// Status names and meanings for the trace and the failure lines.
#include "status_text.h"

#include <cstring>

#include "platform/status_names.h"
#include "trace.h"

namespace harrowlens {
namespace {

// "ETIMEDOUT, as " before a status that the Linux backend made of the driver's errno.
std::string ErrnoBefore(int error) {
#if defined(__linux__)
  if (error != 0) {
    const char* name = strerrorname_np(error);
    return (name != nullptr ? std::string(name) : Format("errno %d", error)) + ", as ";
  }
#else
  (void)error;
#endif
  return {};
}

}  // namespace

std::string StatusText(platform::Hresult status, int error) {
  const platform::StatusName* row = platform::FindStatusName(status);
  std::string text = row != nullptr ? Format("%s (0x%08X)", row->name, static_cast<std::uint32_t>(status))
                                    : Format("HRESULT 0x%08X", static_cast<std::uint32_t>(status));
  return ErrnoBefore(error) + text;
}

std::string FailureWords(const Failure& failure) {
  if (!failure.detail.empty()) return failure.detail;
  const platform::StatusName* row = platform::FindStatusName(failure.status);
  std::string number = Format("0x%08X", static_cast<std::uint32_t>(failure.status));
  std::string status = ErrnoBefore(failure.error) + (row != nullptr ? std::string(row->name) + " " + number : "HRESULT " + number);
  return row != nullptr ? std::string(row->meaning) + " (" + status + ")" : "the call failed (" + status + ")";
}

}  // namespace harrowlens
