/* Ctrl+C in the console of the Windows tool: watch ends its minute-long wait at once, prints its summary with
 * "interrupted": true and exits with 130. It needs a console, which Wine gives a program started
 * on a terminal: ctest runs it through script(1). Usage: harrowlens_ctrl_c TOOL */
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

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: harrowlens_ctrl_c TOOL");
  if (GetConsoleWindow() == NULL && !AllocConsole()) return Fail("no console");

  char tool[MAX_PATH], output[MAX_PATH], trace[MAX_PATH], command[2 * MAX_PATH];
  WindowsPath(argv[1], tool, sizeof tool);
  if (GetTempPathA(sizeof output - 40, output) == 0) return Fail("no temporary folder");
  strcpy(trace, output);
  snprintf(output + strlen(output), 40, "harrowlens-ctrl-c-%lu.json", GetCurrentProcessId());
  snprintf(trace + strlen(trace), 40, "harrowlens-ctrl-c-%lu.trace", GetCurrentProcessId());
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE out = CreateFileA(output, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited, CREATE_ALWAYS, 0, NULL);
  HANDLE err = CreateFileA(trace, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited, CREATE_ALWAYS, 0, NULL);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) return Fail("cannot create the output files");
  STARTUPINFOA startup = {0};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child;
  snprintf(command, sizeof command, "\"%s\" --sim --trace --json watch --interval 60000", tool);
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) return Fail("cannot start the tool");
  CloseHandle(out);
  CloseHandle(err);
  /* The Ctrl+C goes to every program of the console, this one too. Set only now: a child
   * inherits the setting, and would ignore the Ctrl+C. */
  SetConsoleCtrlHandler(NULL, TRUE);

  /* Ready once its first poll is traced: it then waits a minute for the next. */
  int result = 1, ready = 0;
  for (int waited = 0; waited < 20000 && !ready; waited += 10) {
    Sleep(10);
    char text[16384] = "";
    FILE* f = fopen(trace, "rb");
    if (f == NULL) continue;
    text[fread(text, 1, sizeof text - 1, f)] = '\0';
    fclose(f);
    ready = strstr(text, "GetGPIOStatus() =") != NULL;
  }
  Sleep(100);
  const DWORD sent = GetTickCount();
  if (!ready) Fail("watch traced no poll within 20 s");
  else if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) Fail("cannot send Ctrl+C");
  else if (WaitForSingleObject(child.hProcess, 5000) != WAIT_OBJECT_0) Fail("watch still runs 5 s after Ctrl+C");
  else {
    const DWORD elapsed = GetTickCount() - sent;
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    char text[4096] = "";
    FILE* f = fopen(output, "rb");
    size_t n = f != NULL ? fread(text, 1, sizeof text - 1, f) : 0;
    if (f != NULL) fclose(f);
    text[n] = '\0';
    const char* last = text + n;
    while (last > text && (last[-1] == '\n' || last[-1] == '\r')) --last;
    while (last > text && last[-1] != '\n') --last;
    if (code != 130) printf("FAILED: exit code %lu, not 130; it printed: %s\n", code, text);
    else if (elapsed > 1000) printf("FAILED: watch took %lu ms to stop\n", elapsed);
    else if (strstr(last, "\"interrupted\":true") == NULL) printf("FAILED: the last line does not say interrupted: %s\n", last);
    else {
      printf("Ctrl+C: watch stopped in %lu ms, exit code 130, last line %s", elapsed, last);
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
