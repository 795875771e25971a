// Storage for a process-wide record whose destructor must never run: a host thread may still be
// inside an export while the process exits, and a host's exit handler may call one after the
// runtime's static destructors. Constant-initialised; the unload path empties what it holds.
#pragma once

namespace platform {

template <typename T>
union NeverDestroyed {
  T value;
  constexpr NeverDestroyed() : value() {}
  constexpr ~NeverDestroyed() {}
};

}  // namespace platform
