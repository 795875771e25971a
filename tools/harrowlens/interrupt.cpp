// The interrupt: a flag and a wake-up that a wait can block on (a pipe on POSIX, an event on
// Windows), both safe to set from a signal handler or a console control handler.
#include "interrupt.h"

#include <csignal>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#endif

namespace harrowlens {
namespace {

volatile std::sig_atomic_t gSignal = 0;

#if defined(_WIN32)
HANDLE gWake = nullptr;

struct ConsoleLine {
  HANDLE input = nullptr;
  HANDLE done = nullptr;
  char text[256] = {};
  DWORD length = 0;
};

DWORD WINAPI ReadConsoleLine(void* argument) {
  auto* read = static_cast<ConsoleLine*>(argument);
  if (!ReadFile(read->input, read->text, sizeof read->text, &read->length, nullptr)) read->length = 0;
  SetEvent(read->done);
  return 0;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (gSignal != 0) return FALSE;  // the second one: the system's own handling ends the process
  gSignal = SIGINT;
  SetEvent(gWake);
  return TRUE;
}
#else
int gWake[2] = {-1, -1};

void OnSignal(int signal) {
  if (gSignal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  gSignal = signal;
  int saved = errno;
  char byte = 1;
  if (write(gWake[1], &byte, 1) < 0) {
  }
  errno = saved;
}
#endif

}  // namespace

void CatchInterrupts() {
#if defined(_WIN32)
  gWake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  if (pipe(gWake) != 0) return;
  for (int fd : gWake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool WaitUnlessInterrupted(std::uint32_t milliseconds) {
#if defined(_WIN32)
  if (gWake == nullptr) Sleep(milliseconds);
  else WaitForSingleObject(gWake, milliseconds);
#else
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (gSignal == 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd wake{gWake[0], POLLIN, 0};
    poll(&wake, gWake[0] >= 0 ? 1 : 0, static_cast<int>(left));
  }
#endif
  return gSignal != 0;
}

bool Interrupted() { return gSignal != 0; }

bool ReadLineUnlessInterrupted(std::string& line) {
  line.clear();
#if defined(_WIN32)
  // The console's line is read on a thread of its own, so that Ctrl+C ends the wait whatever
  // the read does with it; the reader is left blocked when the process ends. Its handle is the
  // raw one: no lock of the C runtime is held while it waits.
  static ConsoleLine read;
  read.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  read.input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE reader = CreateThread(nullptr, 0, ReadConsoleLine, &read, 0, nullptr);
  if (reader == nullptr) return gSignal == 0;
  CloseHandle(reader);
  HANDLE waits[2] = {gWake, read.done};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) return false;
  // A Ctrl+C can end the read before its handler, which runs on a thread of its own, has run.
  if (WaitForSingleObject(gWake, read.length == 0 ? 200 : 0) == WAIT_OBJECT_0) return false;
  line.assign(read.text, read.length);
#else
  // The terminal hands the line over whole once Enter is typed; a signal wakes the poll.
  for (char c = 0; c != '\n';) {
    pollfd waits[2] = {{0, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    if (gSignal == 0 && poll(waits, gWake[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
    if (gSignal != 0) return false;
    if ((waits[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    if (read(0, &c, 1) != 1) break;
    line += c;
  }
#endif
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return gSignal == 0;
}

int InterruptExitCode() { return gSignal == 0 ? 0 : gSignal == SIGTERM ? 143 : 130; }

}  // namespace harrowlens
