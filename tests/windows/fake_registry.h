/* Registration of the simulated camera filter in the test's Wine prefix: the COM server under
 * the kernel-streaming proxy's class id, and video-capture devices as Instance keys of the
 * video-input category, which Wine lists sorted by key name and reads afresh at every
 * enumeration. A program registers what a scenario needs and removes it again. */
#ifndef HARROWLENSIO_FAKE_REGISTRY_H
#define HARROWLENSIO_FAKE_REGISTRY_H

#ifdef __cplusplus
extern "C" {
#endif

/* InprocServer32 = the path of FakeFilter.dll as this process loaded it, ThreadingModel Both.
 * Returns 1, or 0 when the registry refused. */
int FakeRegisterServer(void);

/* Adds the device key Instance\<key> (use dev00, dev01, ...: Wine lists them by name) with the
 * values in values: "Name=text" entries (REG_SZ) and "Name#=number" entries (REG_DWORD),
 * separated by ';'. The simulated filter's settings are listed in fake_settings.h. CLSID is the
 * proxy's class id and DevicePath a path of the key's own unless values give them. Returns 1
 * or 0. */
int FakeAddDevice(const char* key, const char* values);

/* Removes every Instance key whose name starts with "dev". */
void FakeRemoveDevices(void);

#ifdef __cplusplus
}
#endif

#endif /* HARROWLENSIO_FAKE_REGISTRY_H */
