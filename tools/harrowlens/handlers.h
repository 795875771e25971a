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

// The bridge diagnostics, each with the check of its words.
int ShowInfo(Run& run);           // bridge_info.cpp
int ReadSensor(Run& run);         // bridge_info.cpp
int WriteSensor(Run& run);        // bridge_info.cpp
void CheckSensorRead(Options& options);
void CheckSensorWrite(Options& options);
int ReadEeprom(Run& run);         // eeprom.cpp
int DumpEeprom(Run& run);         // eeprom.cpp
int WriteEeprom(Run& run);        // eeprom.cpp
int WriteBlock(Run& run);         // eeprom.cpp
void CheckEepromRead(Options& options);
void CheckEepromDump(Options& options);
void CheckEepromWrite(Options& options);
void CheckBlockWrite(Options& options);
int ReadSerial(Run& run);         // serial_channel.cpp
int WriteSerial(Run& run);        // serial_channel.cpp
int ReadChannel(Run& run);        // serial_channel.cpp
int WriteChannel(Run& run);       // serial_channel.cpp
void CheckSerialRead(Options& options);
void CheckSerialWrite(Options& options);
void CheckChannelRead(Options& options);
void CheckChannelWrite(Options& options);

}  // namespace harrowlens
