/* Ctrl+C in the console of the Windows tool: watch ends its minute-long wait at once, prints its
 * summary with "interrupted": true and exits with 130; the question before a write ends at once
 * with 130, nothing written. It needs a console, which Wine gives a program started on a
 * terminal: ctest runs it through script(1). Usage: harrowlens_ctrl_c TOOL */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static int Fail(const char* what) {
  printf("FAILED: %s (error %lu)\n", what, GetLastError());
  return 1;
}

/* A Unix path as Wine sees it: on drive Z:, with backslashes. */
static void WindowsPath(const char* path, char* out, size_t size) {
  snprintf(out, size, "%s%s", path[0] == '/' ? "Z:" : "", path);
  for (char* c = out; *c != '\0'; ++c)
    if (*c == '/') *c = '\\';
}

/* The whole of a file, or "" when it cannot be read. */
static void ReadAll(const char* path, char* text, size_t size) {
  text[0] = '\0';
  FILE* f = fopen(path, "rb");
  if (f == NULL) return;
  text[fread(text, 1, size - 1, f)] = '\0';
  fclose(f);
}

/* Starts the tool with arguments, its standard input the console's, and sends Ctrl+C once its
 * standard error shows ready. The exit code must be 130 within a second, and the last line of
 * standard output (or standard error, for a question) must hold expected. */
static int CtrlC(const char* tool, const char* arguments, const char* ready, int fromOutput, const char* expected) {
  char output[MAX_PATH], trace[MAX_PATH], command[2 * MAX_PATH];
  if (GetTempPathA(sizeof output - 40, output) == 0) return Fail("no temporary folder");
  strcpy(trace, output);
  snprintf(output + strlen(output), 40, "harrowlens-ctrl-c-%lu.out", GetCurrentProcessId());
  snprintf(trace + strlen(trace), 40, "harrowlens-ctrl-c-%lu.err", GetCurrentProcessId());
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE out = CreateFileA(output, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited, CREATE_ALWAYS, 0, NULL);
  HANDLE err = CreateFileA(trace, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited, CREATE_ALWAYS, 0, NULL);
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, NULL);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) return Fail("cannot open the files");
  STARTUPINFOA startup = {0};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child;
  snprintf(command, sizeof command, "\"%s\" %s", tool, arguments);
  /* A child inherits whether Ctrl+C is ignored: not before it starts, but this program after. */
  SetConsoleCtrlHandler(NULL, FALSE);
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) return Fail("cannot start the tool");
  SetConsoleCtrlHandler(NULL, TRUE);
  CloseHandle(out);
  CloseHandle(err);
  CloseHandle(in);

  int result = 1, waiting = 1;
  char text[16384];
  for (int waited = 0; waited < 20000 && waiting; waited += 10) {
    Sleep(10);
    ReadAll(trace, text, sizeof text);
    waiting = strstr(text, ready) == NULL;
  }
  Sleep(100);
  const DWORD sent = GetTickCount();
  if (waiting) printf("FAILED: %s: no \"%s\" within 20 s\n", arguments, ready);
  else if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) Fail("cannot send Ctrl+C");
  else if (WaitForSingleObject(child.hProcess, 5000) != WAIT_OBJECT_0) printf("FAILED: %s: still runs 5 s after Ctrl+C\n", arguments);
  else {
    const DWORD elapsed = GetTickCount() - sent;
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    ReadAll(fromOutput ? output : trace, text, sizeof text);
    size_t n = strlen(text);
    const char* last = text + n;
    while (last > text && (last[-1] == '\n' || last[-1] == '\r')) --last;
    while (last > text && last[-1] != '\n') --last;
    if (code != 130) printf("FAILED: %s: exit code %lu, not 130; it printed: %s\n", arguments, code, text);
    else if (elapsed > 1000) printf("FAILED: %s: took %lu ms to stop\n", arguments, elapsed);
    else if (strstr(last, expected) == NULL) printf("FAILED: %s: the last line is not \"%s\": %s\n", arguments, expected, last);
    else {
      printf("Ctrl+C: %s stopped in %lu ms, exit code 130, last line %s", arguments, elapsed, last);
      result = 0;
    }
  }
  TerminateProcess(child.hProcess, 1);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  DeleteFileA(output);
  DeleteFileA(trace);
  return result;
}

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: harrowlens_ctrl_c TOOL");
  if (GetConsoleWindow() == NULL && !AllocConsole()) return Fail("no console");
  char tool[MAX_PATH];
  WindowsPath(argv[1], tool, sizeof tool);
  /* Ready once its first poll is traced: it then waits a minute for the next. */
  int failed = CtrlC(tool, "--sim --trace --json watch --interval 60000", "GetGPIOStatus() =", 1, "\"interrupted\":true");
  failed |= CtrlC(tool, "--sim eeprom write 0x10 1", "Go on? [y/N]", 0, "stopped at the question: nothing was written");
  return failed;
}
