// Every status that a backend or the tool can hand on, with its Windows name and what it means
// in plain words: the one table that the trace, the tool's messages and the tests of the Linux
// errno mapping read.
#pragma once

#include "platform/platform.h"

namespace platform {

struct StatusName {
  Hresult status;
  const char* name;     // "ERROR_SEM_TIMEOUT"
  const char* meaning;  // "no answer within 5 s"
};

// The row of status; null for a status no backend produces.
const StatusName* FindStatusName(Hresult status);

}  // namespace platform
