// Loads the shipped DLL as a host does and checks its export table and calling convention: every
// export by name and by ordinal, the stack pointer after each call, and the results with no camera.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

struct Export {
  const char* name;
  WORD ordinal;
};
constexpr Export kExports[] = {
    {"GetQRXUVCDevCount", 11},
    {"GetDevFriendlyNameByIndex", 12},
    {"AttachUVCDeviceByIndex", 13},
    {"DetachUVCDeviceALL", 14},
    {"LOG_Init", 15},
    {"LOG_UNInit", 16},
    {"GetSnapLevel", 17},
    {"SetGPIO9Level", 18},
    {"SetOV5640AFMode", 19},
    {"SetOV5640AFTrg", 20},
    {"GetGPIOStatus", 21},
};

// The build hands over its own path; Wine sees the build tree on drive Z:.
std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

#if defined(__i386__)
// Pushes argc 32-bit arguments (the last first) on a 16-byte aligned stack, calls fn, and stores
// in *drift how far the stack pointer then stands from where the arguments began: 0 when the
// callee removed its arguments, as WINAPI requires, -4 per argument when it left them.
extern "C" int CallMeasuringStack(FARPROC fn, int argc, const std::uintptr_t* args, int* drift);
asm(R"(
  .text
  .globl _CallMeasuringStack
  .def _CallMeasuringStack; .scl 2; .type 32; .endef
_CallMeasuringStack:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  andl $-16, %esp
  movl %esp, %esi
  movl 12(%ebp), %ecx
  movl 16(%ebp), %edx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%edx,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl %esp, %edx
  subl %esi, %edx
  movl 20(%ebp), %ecx
  movl %edx, (%ecx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

int CallExport(FARPROC fn, int argc, const std::uintptr_t* args, int* drift) {
  return CallMeasuringStack(fn, argc, args, drift);
}
#else
// One calling convention on x86-64: the stack is the caller's to restore.
int CallExport(FARPROC fn, int argc, const std::uintptr_t* args, int* drift) {
  *drift = 0;
  auto any = reinterpret_cast<void (*)()>(fn);
  switch (argc) {
    case 0:
      return reinterpret_cast<int(WINAPI*)()>(any)();
    case 1:
      return reinterpret_cast<int(WINAPI*)(std::uintptr_t)>(any)(args[0]);
    default:
      return reinterpret_cast<int(WINAPI*)(std::uintptr_t, std::uintptr_t, std::uintptr_t)>(any)(args[0], args[1],
                                                                                                 args[2]);
  }
}
#endif

class Exports : public testing::Test {
 protected:
  static void SetUpTestSuite() { dll = LoadLibraryA(WindowsPath(HARROWLENSIO_DLL).c_str()); }
  static void TearDownTestSuite() {
    if (dll != nullptr) FreeLibrary(dll);
    dll = nullptr;
  }
  void SetUp() override { ASSERT_NE(dll, nullptr) << "cannot load " << HARROWLENSIO_DLL << ": " << GetLastError(); }

  static HMODULE dll;
};
HMODULE Exports::dll = nullptr;

TEST_F(Exports, EveryNameAndItsOrdinalResolveToOneFunction) {
  for (const Export& e : kExports) {
    SCOPED_TRACE(e.name);
    const FARPROC byName = GetProcAddress(dll, e.name);
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(e.ordinal)), byName);
  }
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(10)), nullptr);
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(22)), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "_GetDevFriendlyNameByIndex@12"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "GetDevFriendlyNameByIndex@12"), nullptr);
}

// In ordinal order, as a host without a camera would call them.
TEST_F(Exports, CallsLeaveTheStackAsItWasAndAnswerAsWithNoCamera) {
  char name[260] = "untouched";
  const auto nameBuffer = reinterpret_cast<std::uintptr_t>(name);
  struct Call {
    const char* name;
    int argc;
    std::uintptr_t args[3];
    bool hasResult;
    int expected;
  };
  const Call calls[] = {
      {"GetQRXUVCDevCount", 0, {}, true, 0},
      {"GetDevFriendlyNameByIndex", 3, {0, nameBuffer, sizeof name}, true, 0},
      {"GetDevFriendlyNameByIndex", 3, {0, 0, 0}, true, 0},
      {"AttachUVCDeviceByIndex", 1, {0}, true, 0},
      {"DetachUVCDeviceALL", 0, {}, false, 0},
      {"LOG_Init", 1, {0}, false, 0},
      {"LOG_UNInit", 0, {}, false, 0},
      {"GetSnapLevel", 0, {}, true, 0},
      {"SetGPIO9Level", 1, {1}, true, 0},
      {"SetOV5640AFMode", 1, {1}, true, 0},
      {"SetOV5640AFTrg", 0, {}, true, 1},
      {"GetGPIOStatus", 0, {}, true, 0},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    const FARPROC fn = GetProcAddress(dll, c.name);
    ASSERT_NE(fn, nullptr);
    int drift = 1;
    const int result = CallExport(fn, c.argc, c.args, &drift);
    EXPECT_EQ(drift, 0) << "the export did not remove its " << c.argc << " arguments";
    if (c.hasResult) {
      EXPECT_EQ(result, c.expected);
    }
  }
  EXPECT_STREQ(name, "untouched");
}

}  // namespace
