/* The end-to-end scenarios' checks: loading the library, failure reports, the request log as
 * text, and the log file. */
#include "e2e_check.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Collects what a scenario expects and compares it with what happened. The Want functions queue
   expected request lines in a fixed table; CheckRequests renders the filter's logged requests,
   compares them by position and empties both sides, so expectations must be queued before it runs.
   Log files are read whole and walked line by line. Mismatches go through Fail, which prints and
   counts in gFailures without stopping the scenario. */
int gFailures;
static char gContext[128];

void Context(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(gContext, sizeof gContext, format, args);
  va_end(args);
}

void Fail(int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  /* Without a context the shorter format ignores the surplus gContext argument, which C permits. */
  fprintf(stderr, gContext[0] != '\0' ? "line %d (%s): " : "line %d: ", line, gContext);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  ++gFailures;
}

int LoadHarrowlensio(Library* library) {
  /* The build names the library by its Unix path; Wine shows the file system as drive Z:. */
  char path[MAX_PATH];
  snprintf(path, sizeof path, "Z:%s", HARROWLENSIO_DLL);
  for (char* c = path; *c != '\0'; ++c)
    if (*c == '/') *c = '\\';
  /* Zeroed first, so a failed load leaves every pointer NULL. */
  memset(library, 0, sizeof *library);
  library->module = LoadLibraryA(path);
  if (library->module == NULL) {
    Fail(__LINE__, "cannot load %s (error %lu)", path, GetLastError());
    return 0;
  }
  /* A missing export clears ok but the lookups go on, so one run reports all the missing names. */
  int ok = 1;
/* The field name doubles as the export name, so the two must match; __LINE__ gives the line of the
   RESOLVE use. */
#define RESOLVE(name)                                                            \
  library->name = (__typeof__(library->name))(void*)GetProcAddress(library->module, #name); \
  if (library->name == NULL) {                                                   \
    Fail(__LINE__, "%s does not export %s", path, #name);                        \
    ok = 0;                                                                      \
  }
  RESOLVE(GetQRXUVCDevCount)
  RESOLVE(GetDevFriendlyNameByIndex)
  RESOLVE(AttachUVCDeviceByIndex)
  RESOLVE(DetachUVCDeviceALL)
  RESOLVE(LOG_Init)
  RESOLVE(LOG_UNInit)
  RESOLVE(GetSnapLevel)
  RESOLVE(SetGPIO9Level)
  RESOLVE(SetOV5640AFMode)
  RESOLVE(SetOV5640AFTrg)
  RESOLVE(GetGPIOStatus)
#undef RESOLVE
  return ok;
}

#define MAX_LINES 512
#define LINE_SIZE 160
static char gWanted[MAX_LINES][LINE_SIZE];
static int gWantedCount;

void Want(const char* format, ...) {
  if (gWantedCount == MAX_LINES) {
    Fail(__LINE__, "too many wanted requests");
    return;
  }
  va_list args;
  va_start(args, format);
  vsnprintf(gWanted[gWantedCount++], LINE_SIZE, format, args);
  va_end(args);
}

/* One register read is three requests, with the address low byte first: 0xB04D appears as "4D B0".
   The value must fit a byte, since %02X does not cut it. */
void WantRead(const Device* d, unsigned address, unsigned value) {
  unsigned low = address & 0xFF, high = address >> 8;
  Want("%s SET %c 4 n%u 00 %02X %02X 00 ok", d->name, d->set, d->node, low, high);
  Want("%s LEN %c 4 n%u more 4", d->name, d->set, d->node);
  Want("%s GET %c 4 n%u 00 %02X %02X %02X ok", d->name, d->set, d->node, low, high, value);
}

void WantWrite(const Device* d, unsigned address, unsigned value) {
  Want("%s SET %c 4 n%u 20 %02X %02X %02X ok", d->name, d->set, d->node, address & 0xFF, address >> 8, value);
}

void WantProbe(const Device* d, unsigned probeValue, unsigned control24) {
  /* A device on set A first refuses set P, so its read of 0x0000 is spelled out with that extra
     line: six lines for the whole probe instead of five. */
  if (d->set == 'A') {
    Want("%s SET P 4 n%u 00 00 00 00 noset", d->name, d->node);
    Want("%s SET A 4 n%u 00 00 00 00 ok", d->name, d->node);
    Want("%s LEN A 4 n%u more 4", d->name, d->node);
    Want("%s GET A 4 n%u 00 00 00 %02X ok", d->name, d->node, probeValue);
  } else {
    WantRead(d, 0x0000, probeValue);
  }
  WantWrite(d, 0x810F, 0x24);
  Want("%s LEN %c 24 n%u more %u", d->name, d->set, d->node, control24);
}

/* b04d is the value before the attach: 0x41 is read and 0x43 written. The write is expected even
   if bit 1 was already set. */
void WantAttach(const Device* d, unsigned b04d) {
  WantRead(d, 0xB04D, b04d);
  WantWrite(d, 0xB04D, b04d | 0x02);
}

void WantSensorWrite(const Device* d, unsigned reg, unsigned value, unsigned control) {
  WantRead(d, 0xB482, control);
  /* Only a control value with bit 6 set is written back, with bit 7 added: 0x40 gives 0xC0, while
     0x00 gives no write. */
  if (control & 0x40) WantWrite(d, 0xB482, control | 0x80);
  /* The sensor register is split low byte first: 0x3022 puts 0x22 in 0xB446 and 0x30 in 0xB447. */
  WantWrite(d, 0xB446, reg & 0xFF);
  WantWrite(d, 0xB447, reg >> 8);
  WantWrite(d, 0xB438, 0x02);
  WantWrite(d, 0xB440, value);
  WantWrite(d, 0xB441, 0x00);
  WantWrite(d, 0xB444, 0x01);
}

void CheckRequests(int line) {
  const int count = FakeFilterRequestCount();
  int first = -1;
  /* Runs to the longer of the two lists, so both a missing and a surplus request count as a
     difference. */
  for (int i = 0; i < count || i < gWantedCount; ++i) {
    char got[LINE_SIZE] = "(none)";
    FakeRequest r;
    if (i < count && FakeFilterRequestAt(i, &r)) FakeRenderRequest(&r, got, sizeof got);
    /* The index test comes first to keep strcmp within the queued lines. */
    if (i >= gWantedCount || strcmp(got, gWanted[i]) != 0) {
      first = i;
      break;
    }
  }
  if (first >= 0) {
    Fail(line, "requests differ from #%d on (%d sent, %d wanted):", first, count, gWantedCount);
    for (int i = 0; i < count || i < gWantedCount; ++i) {
      char got[LINE_SIZE] = "(none)";
      FakeRequest r;
      if (i < count && FakeFilterRequestAt(i, &r)) FakeRenderRequest(&r, got, sizeof got);
      fprintf(stderr, "  %c #%-3d sent   %s\n         wanted %s\n", i >= first ? '!' : ' ', i, got,
              i < gWantedCount ? gWanted[i] : "(none)");
    }
  }
  /* Emptied after a failure too, so that one mismatch does not spill into the next check. */
  SkipRequests();
}

void SkipRequests(void) {
  FakeFilterClearRequests();
  gWantedCount = 0;
}

const char* ReadWholeFile(const char* path) {
  static char* text;
  static char empty[1];
  free(text);
  /* Reset so that a failed open or allocation leaves no freed pointer for the next call to free
     again. */
  text = NULL;
  FILE* file = fopen(path, "rb");
  if (file == NULL) return empty;
  long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  /* The terminator goes where fread stopped, so a short read still ends correctly; the extra byte
     allocated holds it. */
  if (size >= 0 && fseek(file, 0, SEEK_SET) == 0 && (text = malloc((size_t)size + 1)) != NULL)
    text[fread(text, 1, (size_t)size, file)] = '\0';
  fclose(file);
  return text != NULL ? text : empty;
}

void CheckLogFile(int line, const char* path, const char* const* messages) {
  const char* at = ReadWholeFile(path);
  int index = 0;
  for (; messages[index] != NULL; ++index) {
    const char* end = strstr(at, "\r\n");
    const char* debug = strstr(at, "):Debug ");
    /* The marker is searched for in the whole remaining text, so one found past this line's end is
       rejected. It is 8 characters long: for "no qrx", end - debug is 14, leaving 6 to compare.
       Equal lengths rule out a mere prefix match. */
    if (end == NULL || strncmp(at, "[0]> ", 5) != 0 || debug == NULL || debug > end ||
        (size_t)(end - debug - 8) != strlen(messages[index]) || strncmp(debug + 8, messages[index], end - debug - 8) != 0) {
      Fail(line, "log line %d is not the Debug line \"%s\"; the log from there:\n%s", index + 1, messages[index], at);
      return;
    }
    /* end is the first CR LF pair, so a CR or LF before it stands alone. */
    for (const char* c = at; c < end; ++c)
      if (*c == '\n' || *c == '\r') {
        Fail(line, "log line %d holds a bare line break", index + 1);
        return;
      }
    at = end + 2;
  }
  if (*at != '\0') Fail(line, "the log holds more than the %d lines wanted:\n%s", index, at);
}
