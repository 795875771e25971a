/* The end-to-end host: runs every scenario of kScenarios in turn, or the one named, against the
 * shipped Harrowlensio.dll and the simulated camera filter that Wine's device enumerator lists.
 * Each scenario runs in a child process whose standard output goes to a file, so that the
 * library's console lines are compared exactly as a host's redirected output receives them.
 * Usage: e2e_host [SCENARIO] (a child is started as e2e_host --child SCENARIO, another program on
 * the same camera as e2e_host --other-program). */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "e2e_check.h"
#include "e2e_scenarios.h"

static const Scenario* Find(const char* name) {
  for (const Scenario* s = kScenarios; s->name != NULL; ++s)
    if (strcmp(s->name, name) == 0) return s;
  fprintf(stderr, "no scenario %s\n", name);
  return NULL;
}

static int RunChild(const Scenario* s) {
  if (!FakeRegisterServer()) {
    fprintf(stderr, "cannot register the simulated filter\n");
    return 1;
  }
  FakeRemoveDevices();
  s->run();
  FakeRemoveDevices();
  return gFailures == 0 ? 0 : 1;
}

static int RunParent(const Scenario* s) {
  char self[MAX_PATH], command[2 * MAX_PATH], output[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof self);
  snprintf(command, sizeof command, "\"%s\" --child %s", self, s->name);
  snprintf(output, sizeof output, "e2e_%s.out", s->name);

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE out = CreateFileA(output, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, NULL);
  if (out == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot create %s\n", output);
    return 1;
  }
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) {
    fprintf(stderr, "cannot start %s (error %lu)\n", command, GetLastError());
    CloseHandle(out);
    return 1;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  CloseHandle(out);
  /* A child that died half way must not leave its devices to the next test. */
  FakeRemoveDevices();

  const char* text = ReadWholeFile(output);
  int failed = code != 0;
  if (strcmp(text, s->stdoutText) != 0) {
    fprintf(stderr, "standard output was:\n[%s]\nexpected:\n[%s]\n", text, s->stdoutText);
    failed = 1;
  }
  fprintf(stderr, "%s: %s\n", s->name, failed ? "FAILED" : "passed");
  /* What the scenario wrote goes with it: its output and its log. */
  DeleteFileA(output);
  snprintf(output, sizeof output, "e2e_%s.log", s->name);
  DeleteFileA(output);
  return failed;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--other-program") == 0) return RunOtherProgram();
  if (argc == 3 && strcmp(argv[1], "--child") == 0) {
    const Scenario* s = Find(argv[2]);
    return s == NULL ? 1 : RunChild(s);
  }
  if (argc == 2) {
    const Scenario* s = Find(argv[1]);
    return s == NULL ? 1 : RunParent(s);
  }
  if (argc != 1) {
    fprintf(stderr, "usage: e2e_host [SCENARIO]\n");
    return 2;
  }
  int run = 0, failed = 0;
  for (const Scenario* s = kScenarios; s->name != NULL; ++s, ++run) failed += RunParent(s);
  fprintf(stderr, "%d of %d scenarios passed\n", run - failed, run);
  return failed == 0 ? 0 : 1;
}
