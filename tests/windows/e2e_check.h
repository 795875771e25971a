/* What the end-to-end scenarios check with: the shipped library's exports as a host resolves
 * them, counted checks that report where they failed, the request log of the simulated camera
 * filter as text lines compared with the expected ones, and the log file's lines. */
#ifndef HARROWLENSIO_E2E_CHECK_H
#define HARROWLENSIO_E2E_CHECK_H

#include <windows.h>

#include "fake_filter.h"
#include "fake_registry.h"
#include "fake_requests.h"
#include "harrowlensio.h"

/* The eleven exports of the loaded library. */
typedef struct Library {
  HMODULE module;
  __typeof__(&GetQRXUVCDevCount) GetQRXUVCDevCount;
  __typeof__(&GetDevFriendlyNameByIndex) GetDevFriendlyNameByIndex;
  __typeof__(&AttachUVCDeviceByIndex) AttachUVCDeviceByIndex;
  __typeof__(&DetachUVCDeviceALL) DetachUVCDeviceALL;
  __typeof__(&LOG_Init) LOG_Init;
  __typeof__(&LOG_UNInit) LOG_UNInit;
  __typeof__(&GetSnapLevel) GetSnapLevel;
  __typeof__(&SetGPIO9Level) SetGPIO9Level;
  __typeof__(&SetOV5640AFMode) SetOV5640AFMode;
  __typeof__(&SetOV5640AFTrg) SetOV5640AFTrg;
  __typeof__(&GetGPIOStatus) GetGPIOStatus;
} Library;

/* Loads the library built alongside (LoadLibrary, then GetProcAddress of each name). */
int LoadHarrowlensio(Library* library);

extern int gFailures;
void Fail(int line, const char* format, ...);
/* Names the case that the following failures belong to ("" for none). */
void Context(const char* format, ...);
#define CHECK_INT(actual, expected)                                                                    \
  do {                                                                                                 \
    long actual_ = (long)(actual), expected_ = (long)(expected);                                       \
    if (actual_ != expected_) Fail(__LINE__, "%s is %ld (0x%lX), expected %ld (0x%lX)", #actual, actual_, \
                                   (unsigned long)actual_, expected_, (unsigned long)expected_);       \
  } while (0)
#define CHECK_STR(actual, expected)                                                                        \
  do {                                                                                                     \
    if (strcmp((actual), (expected)) != 0) Fail(__LINE__, "%s is \"%s\", expected \"%s\"", #actual, (actual), (expected)); \
  } while (0)

/* A device as its requests show it: its name, the property set it answers (P or A) and the
 * node of its extension unit. */
typedef struct Device {
  const char* name;
  char set;
  unsigned node;
} Device;

/* The requests expected since the last check, one text line each, as RenderRequest writes. */
void Want(const char* format, ...);
void WantRead(const Device* device, unsigned address, unsigned value);
void WantWrite(const Device* device, unsigned address, unsigned value);
/* A probe: the register 0x0000 read (set learned first when it is the alternate one), the
 * 0x810F write and the length query of control 24. */
void WantProbe(const Device* device, unsigned probeValue, unsigned control24);
/* Attach: the read-modify-write of 0xB04D that sets bit 1. */
void WantAttach(const Device* device, unsigned b04d);
/* One sensor register write through the I2C master, its control register reading control. */
void WantSensorWrite(const Device* device, unsigned reg, unsigned value, unsigned control);
/* Compares the filter's request log with the wanted lines, then empties both. */
void CheckRequests(int line);
#define CHECK_REQUESTS() CheckRequests(__LINE__)
/* Empties the request log unseen: for steps whose requests another check covers. */
void SkipRequests(void);

/* A file's bytes up to its first zero byte, "" when it cannot be read; valid until the next
 * call. (The thread mix's log passes 64 KiB when its threads are quick.) */
const char* ReadWholeFile(const char* path);

/* Checks that the log file holds exactly these Debug messages (CHECK_LOG(path, NULL) for none), each on a
 * prefixed CR LF line. */
void CheckLogFile(int line, const char* path, const char* const* messages);
#define CHECK_LOG(path, ...)                                    \
  do {                                                          \
    const char* const messages_[] = {__VA_ARGS__, NULL};       \
    CheckLogFile(__LINE__, (path), messages_);                  \
  } while (0)

#endif /* HARROWLENSIO_E2E_CHECK_H */
