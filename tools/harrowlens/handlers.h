// The handlers of the command table, one file per behaviour.
#pragma once

#include "command_table.h"

namespace harrowlens {

int ListCameras(Run& run);        // list.cpp
int ReadSnapshot(Run& run);       // latches.cpp
int ReadGpio(Run& run);           // latches.cpp
int DriveGpio9(Run& run);         // latches.cpp
int WatchLatches(Run& run);       // watch.cpp
int SetAutofocus(Run& run);       // autofocus.cpp
int ReadRegister(Run& run);       // registers.cpp
int WriteRegister(Run& run);      // registers.cpp

}  // namespace harrowlens
