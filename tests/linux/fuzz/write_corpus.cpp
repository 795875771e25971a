// Writes the fuzzer's seed corpus into the given folder: each emulated camera's descriptor set,
// as sysfs shows it, behind the number of its VideoControl interface.
#include <cstdio>
#include <string>

#include "vm/camera_layout.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* names[] = {"bridge", "alternate", "plain", "two-units", "side-branch", "malformed"};
  for (const char* name : names) {
    vm::Layout layout;
    if (!vm::LayoutFromName(name, &layout)) return 1;
    std::vector<std::uint8_t> seed = {vm::kVideoControlInterface};
    for (const auto& part : {vm::DeviceDescriptor(true), vm::ConfigurationDescriptor(layout)})
      seed.insert(seed.end(), part.begin(), part.end());
    std::FILE* file = std::fopen((std::string(argv[1]) + "/" + name).c_str(), "wb");
    if (file == nullptr || std::fwrite(seed.data(), 1, seed.size(), file) != seed.size()) return 1;
    std::fclose(file);
  }
  return 0;
}
