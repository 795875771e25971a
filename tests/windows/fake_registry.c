/* Writes and removes the registry keys through which Wine's COM runtime and device enumerator
 * find the simulated camera filter. */
#include "fake_registry.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fake_filter.h"

/* Builds the registry entries that COM and the device enumerator look up: one class key pointing
   at the loaded DLL, and one Instance key per device. FakeAddDevice turns a
   "Name=text;Name#=number" string into registry values, and FakeRemoveDevices deletes the device
   keys again. The class key is left in place. */
#define CLASSES "Software\\Classes\\CLSID\\"
#define INSTANCES CLASSES "{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance"

/* The length includes the terminating NUL, as REG_SZ data should. */
static int SetText(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1) == ERROR_SUCCESS;
}

int FakeRegisterServer(void) {
  char path[MAX_PATH];
  /* Finds the DLL only if this process has already loaded it; otherwise the function returns 0. */
  HMODULE server = GetModuleHandleA("FakeFilter.dll");
  if (server == NULL || GetModuleFileNameA(server, path, sizeof path) == 0) return 0;
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, CLASSES FAKE_FILTER_CLSID_TEXT "\\InprocServer32", 0, NULL, 0,
                      KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
    return 0;
  int ok = SetText(key, NULL, path) && SetText(key, "ThreadingModel", "Both");
  RegCloseKey(key);
  return ok;
}

int FakeAddDevice(const char* name, const char* values) {
  char path[256];
  snprintf(path, sizeof path, INSTANCES "\\%s", name);
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS) return 0;
  int ok = strstr(values, "CLSID=") != NULL || SetText(key, "CLSID", FAKE_FILTER_CLSID_TEXT);
  /* A path as the system gives a USB camera's, of this key's device. */
  char devicePath[160];
  snprintf(devicePath, sizeof devicePath, "\\\\?\\ROOT#HARROWLENSIO#%s#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL", name);
  if (ok && strstr(values, "DevicePath=") == NULL) ok = SetText(key, "DevicePath", devicePath);
  char entries[1024];
  snprintf(entries, sizeof entries, "%s", values);
  for (char* entry = strtok(entries, ";"); entry != NULL && ok; entry = strtok(NULL, ";")) {
    char* value = strchr(entry, '=');
    if (value == NULL) {
      ok = 0;
      break;
    }
    *value++ = '\0';
    size_t length = strlen(entry);
    if (length > 0 && entry[length - 1] == '#') {
      entry[length - 1] = '\0';
      DWORD number = (DWORD)strtoul(value, NULL, 0);
      ok = RegSetValueExA(key, entry, 0, REG_DWORD, (const BYTE*)&number, sizeof number) == ERROR_SUCCESS;
    } else {
      ok = SetText(key, entry, value);
    }
  }
  RegCloseKey(key);
  return ok;
}

void FakeRemoveDevices(void) {
  HKEY instances;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, INSTANCES, 0, KEY_READ | KEY_WRITE, &instances) != ERROR_SUCCESS) return;
  /* Names first: deleting while enumerating would shift the indices. */
  char names[100][64];
  DWORD count = 0;
  for (DWORD index = 0; count < 100; ++index) {
    DWORD length = sizeof names[count];
    if (RegEnumKeyExA(instances, index, names[count], &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    /* count moves on only for a matching name, so the next key overwrites any other name in the
       same slot. */
    if (strncmp(names[count], "dev", 3) == 0) ++count;
  }
  for (DWORD i = 0; i < count; ++i) RegDeleteTreeA(instances, names[i]);
  RegCloseKey(instances);
}
