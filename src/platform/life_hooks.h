// What a backend asks of the library's life besides its table: work at the library's unload and
// around a fork. The library's unload path and fork handlers (api/unload.cpp) call these with
// the library lock held, so while no thread is inside an export; a backend sets them when it is
// installed. Null for none.
#pragma once

namespace platform {

struct LifeHooks {
  // At unload, once the library has given back its own: the backend frees what it holds. A
  // host thread still running at the process's exit may call again afterwards, so any later
  // call through the table must touch none of it.
  void (*atUnload)();
  // Before a fork the backend takes its own locks, so that the child inherits none held by a
  // thread it does not have; after it, in the parent and in the child, it gives them back.
  void (*beforeFork)();
  void (*afterFork)();
};

inline constinit LifeHooks gLifeHooks{nullptr, nullptr, nullptr};

}  // namespace platform
