// A library loaded at run time as a host loads it (dlopen, or LoadLibrary under Wine), with
// its functions looked up by name, and unloaded on demand.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hltest {

#if defined(_WIN32)
#define HL_TEST_API WINAPI
#else
#define HL_TEST_API
#endif

class LoadedLibrary {
 public:
  explicit LoadedLibrary(std::string path) {
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // Wine maps / to Z:
    module_ = LoadLibraryA(path.c_str());
#else
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~LoadedLibrary() { Unload(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  template <typename Fn>
  Fn Symbol(const char* name) const {
#if defined(_WIN32)
    // Through void (*)() so that no function-type cast warning is raised.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
#else
    return reinterpret_cast<Fn>(dlsym(module_, name));
#endif
  }
  void Unload() {
    if (module_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(module_);
#else
    dlclose(module_);
#endif
    module_ = nullptr;
  }

 private:
#if defined(_WIN32)
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
};

}  // namespace hltest
