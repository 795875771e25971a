/* The simulated camera filter's request log as text: one line per property request. */
#include "fake_requests.h"

#include <stdio.h>
#include <string.h>

/* Turns one logged request into a line of text that tests can compare whole. FakeRenderRequest
   picks the fields out of the raw header by offset, with Le32 for the numbers, writes the common
   prefix, then appends data bytes, status and length as the operation calls for. Each append
   starts at the current end of the string, so the order of the steps is the order of the text. */
static unsigned Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned)p[3] << 24);
}

static const unsigned char kPrimary[16] = {0x5D, 0xC7, 0x17, 0xA9, 0x19, 0x41, 0xDA, 0x11,
                                           0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C};
static const unsigned char kAlternate[16] = {0xE3, 0xDE, 0xAE, 0xBB, 0xC2, 0xEC, 0x4D, 0x42,
                                             0x80, 0x2C, 0x72, 0xF2, 0xEB, 0x3D, 0xFB, 0x57};

/* Unknown codes are printed into spare, so the returned pointer is good only as long as the
   caller's buffer. */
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

void FakeRenderRequest(const FakeRequest* r, char* out, size_t size) {
  const unsigned flags = Le32(r->header + 20);
  /* Header offsets: set 0, selector 16, flags 20, node 24, Reserved 28. */
  char set = memcmp(r->header, kPrimary, 16) == 0 ? 'P' : memcmp(r->header, kAlternate, 16) == 0 ? 'A' : '?';
  const char* op = flags == 0x10000002u ? "SET" : flags != 0x10000001u ? "FLAGS?" : r->dataNull ? "LEN" : "GET";
  char status[16];
  snprintf(out, size, "%s%s %s %c %u n%u", r->headerLength != 32 || Le32(r->header + 28) != 0 ? "BADHEADER " : "",
           r->device, op, set, Le32(r->header + 16), Le32(r->header + 24));
  if (strcmp(op, "SET") == 0) AppendBytes(out, size, r->sent, r->dataLength);
  if (strcmp(op, "GET") == 0) {
    /* Marks a reply longer than the caller's block: a 4-byte block with 6 bytes returned shows
       BLOCK4. */
    if (r->dataLength < r->bytesReturned) {
      size_t used = strlen(out);
      snprintf(out + used, size - used, " BLOCK%u", r->dataLength);
    }
    /* A GET that failed shows no bytes; its returned length follows the status instead. */
    AppendBytes(out, size, r->returned, r->status == 0 ? r->bytesReturned : 0);
  }
  size_t used = strlen(out);
  snprintf(out + used, size - used, " %s", StatusText(r->status, status, sizeof status));
  if (strcmp(op, "LEN") == 0 || (strcmp(op, "GET") == 0 && r->status != 0)) {
    used = strlen(out);
    snprintf(out + used, size - used, " %u", r->bytesReturned);
  }
}
