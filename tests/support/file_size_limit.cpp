// No test program writes a file beyond a few MB, also when a fault keeps it writing until it is
// killed at its timeout: past the limit its writes fail and SIGXFSZ ends it, so the test fails.
// Programs started by a test inherit the limit. Under Wine the build's wine-run sets it.
#if !defined(_WIN32)
#include <sys/resource.h>

namespace {

constexpr rlim_t kFileSizeLimit = rlim_t{8} << 20;

[[maybe_unused]] const bool gFileSizeLimited = [] {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= kFileSizeLimit) return true;
  limit.rlim_cur = kFileSizeLimit;
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}();

}  // namespace
#endif
