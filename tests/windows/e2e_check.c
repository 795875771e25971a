/* The end-to-end scenarios' checks: loading the library, failure reports, the request log as
 * text, and the log file. */
#include "e2e_check.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
  memset(library, 0, sizeof *library);
  library->module = LoadLibraryA(path);
  if (library->module == NULL) {
    Fail(__LINE__, "cannot load %s (error %lu)", path, GetLastError());
    return 0;
  }
  int ok = 1;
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

void WantAttach(const Device* d, unsigned b04d) {
  WantRead(d, 0xB04D, b04d);
  WantWrite(d, 0xB04D, b04d | 0x02);
}

void WantSensorWrite(const Device* d, unsigned reg, unsigned value, unsigned control) {
  WantRead(d, 0xB482, control);
  if (control & 0x40) WantWrite(d, 0xB482, control | 0x80);
  WantWrite(d, 0xB446, reg & 0xFF);
  WantWrite(d, 0xB447, reg >> 8);
  WantWrite(d, 0xB438, 0x02);
  WantWrite(d, 0xB440, value);
  WantWrite(d, 0xB441, 0x00);
  WantWrite(d, 0xB444, 0x01);
}

static unsigned Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned)p[3] << 24);
}

static const unsigned char kPrimary[16] = {0x5D, 0xC7, 0x17, 0xA9, 0x19, 0x41, 0xDA, 0x11,
                                           0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C};
static const unsigned char kAlternate[16] = {0xE3, 0xDE, 0xAE, 0xBB, 0xC2, 0xEC, 0x4D, 0x42,
                                             0x80, 0x2C, 0x72, 0xF2, 0xEB, 0x3D, 0xFB, 0x57};

static const char* StatusText(long status, char* spare, size_t size) {
  switch ((unsigned long)status) {
    case 0: return "ok";
    case 0x800700EAul: return "more";
    case 0x80070492ul: return "noset";
    case 0x80070490ul: return "notfound";
    default: snprintf(spare, size, "%08lX", (unsigned long)status); return spare;
  }
}

static void AppendBytes(char* out, size_t size, const unsigned char* bytes, unsigned count) {
  for (unsigned i = 0; i < count && i < FAKE_FILTER_MAX_DATA; ++i) {
    size_t used = strlen(out);
    snprintf(out + used, size - used, " %02X", bytes[i]);
  }
}

/* "<device> <SET|GET|LEN> <P|A|?> <id> n<node> <bytes> <status>"; a header that is not the
 * 32-byte node header with Reserved 0, or unknown flags, shows as such. */
static void RenderRequest(const FakeRequest* r, char* out, size_t size) {
  const unsigned flags = Le32(r->header + 20);
  char set = memcmp(r->header, kPrimary, 16) == 0 ? 'P' : memcmp(r->header, kAlternate, 16) == 0 ? 'A' : '?';
  const char* op = flags == 0x10000002u ? "SET" : flags != 0x10000001u ? "FLAGS?" : r->dataNull ? "LEN" : "GET";
  char status[16];
  snprintf(out, size, "%s%s %s %c %u n%u", r->headerLength != 32 || Le32(r->header + 28) != 0 ? "BADHEADER " : "",
           r->device, op, set, Le32(r->header + 16), Le32(r->header + 24));
  if (strcmp(op, "SET") == 0) AppendBytes(out, size, r->sent, r->dataLength);
  if (strcmp(op, "GET") == 0) {
    if (r->dataLength < r->bytesReturned) {
      size_t used = strlen(out);
      snprintf(out + used, size - used, " BLOCK%u", r->dataLength);
    }
    AppendBytes(out, size, r->returned, r->status == 0 ? r->bytesReturned : 0);
  }
  size_t used = strlen(out);
  snprintf(out + used, size - used, " %s", StatusText(r->status, status, sizeof status));
  if (strcmp(op, "LEN") == 0 || (strcmp(op, "GET") == 0 && r->status != 0)) {
    used = strlen(out);
    snprintf(out + used, size - used, " %u", r->bytesReturned);
  }
}

void CheckRequests(int line) {
  const int count = FakeFilterRequestCount();
  int first = -1;
  for (int i = 0; i < count || i < gWantedCount; ++i) {
    char got[LINE_SIZE] = "(none)";
    FakeRequest r;
    if (i < count && FakeFilterRequestAt(i, &r)) RenderRequest(&r, got, sizeof got);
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
      if (i < count && FakeFilterRequestAt(i, &r)) RenderRequest(&r, got, sizeof got);
      fprintf(stderr, "  %c #%-3d sent   %s\n         wanted %s\n", i >= first ? '!' : ' ', i, got,
              i < gWantedCount ? gWanted[i] : "(none)");
    }
  }
  SkipRequests();
}

void SkipRequests(void) {
  FakeFilterClearRequests();
  gWantedCount = 0;
}

void CheckLogFile(int line, const char* path, const char* const* messages) {
  static char text[65536];
  size_t length = 0;
  FILE* file = fopen(path, "rb");
  if (file != NULL) {
    length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
  }
  text[length] = '\0';
  const char* at = text;
  int index = 0;
  for (; messages[index] != NULL; ++index) {
    const char* end = strstr(at, "\r\n");
    const char* debug = strstr(at, "):Debug ");
    if (end == NULL || strncmp(at, "[0]> ", 5) != 0 || debug == NULL || debug > end ||
        (size_t)(end - debug - 8) != strlen(messages[index]) || strncmp(debug + 8, messages[index], end - debug - 8) != 0) {
      Fail(line, "log line %d is not the Debug line \"%s\"; the log from there:\n%s", index + 1, messages[index], at);
      return;
    }
    for (const char* c = at; c < end; ++c)
      if (*c == '\n' || *c == '\r') {
        Fail(line, "log line %d holds a bare line break", index + 1);
        return;
      }
    at = end + 2;
  }
  if (*at != '\0') Fail(line, "the log holds more than the %d lines wanted:\n%s", index, at);
}
