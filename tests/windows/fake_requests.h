/* The simulated camera filter's request log as text, so that tests compare whole requests:
 * "<device> <SET|GET|LEN> <P|A|?> <selector> n<node> <bytes> <status>[ <bytes returned>]",
 * with the set P (primary) or A (alternate), SET showing the bytes sent, GET the bytes
 * delivered, and the status as ok, more, noset, notfound or in hex. A header other than the
 * 32-byte node header with Reserved 0 starts with BADHEADER; other flags show as FLAGS?. */
#ifndef HARROWLENSIO_FAKE_REQUESTS_H
#define HARROWLENSIO_FAKE_REQUESTS_H

#include <stddef.h>

#include "fake_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

void FakeRenderRequest(const FakeRequest* request, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* HARROWLENSIO_FAKE_REQUESTS_H */
