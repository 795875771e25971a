/* The simulated camera filter's test interface: what a test program reads back from the COM
 * server (FakeFilter.dll) after the library has talked to it, and the bridge state it presets.
 * The server is one COM class registered under the kernel-streaming proxy's class id; each
 * registered device carries its settings as extra values under its Instance key (see
 * fake_settings.h). Bridge state belongs to the device (its FriendlyName), not to one object, so
 * it outlives the objects that the library binds and releases. */
#ifndef HARROWLENSIO_FAKE_FILTER_H
#define HARROWLENSIO_FAKE_FILTER_H

#ifdef __cplusplus
extern "C" {
#endif

/* The server's .def file names its exports. */
#ifdef HARROWLENSIO_FAKE_FILTER_BUILDING
#define FAKE_FILTER_API
#else
#define FAKE_FILTER_API __declspec(dllimport)
#endif

#define FAKE_FILTER_CLSID_TEXT "{17CCA71B-ECD7-11D0-B908-00A0C9223196}"
#define FAKE_FILTER_MAX_DATA 64

/* One IKsControl::KsProperty call as it reached the filter. */
typedef struct FakeRequest {
  char device[64];                                /* the object's device, "" before Load */
  unsigned object;                                /* which object: 1, 2, ... in creation order */
  unsigned headerLength;
  unsigned char header[32];                       /* the first 32 bytes of the header */
  int dataNull;
  unsigned dataLength;
  unsigned char sent[FAKE_FILTER_MAX_DATA];       /* the data block as it came in */
  unsigned char returned[FAKE_FILTER_MAX_DATA];   /* the data block as it went back */
  unsigned bytesReturned;
  long status;
} FakeRequest;

/* One transfer of the bridge's I2C master to the sensor. */
typedef struct FakeSensorTransfer {
  unsigned address;
  unsigned count;
  unsigned char data[4];
  int write;
} FakeSensorTransfer;

/* Filter objects alive now (created and not yet destroyed). */
FAKE_FILTER_API int FakeFilterLiveObjects(void);

/* The request log, oldest first. FakeFilterRequestAt answers 1 and fills *out, or 0. */
FAKE_FILTER_API int FakeFilterRequestCount(void);
FAKE_FILTER_API int FakeFilterRequestAt(int index, FakeRequest* out);
FAKE_FILTER_API void FakeFilterClearRequests(void);

/* Unplugs a device (unplugged 1) or plugs it in again (0): while it is unplugged every property
 * request of its objects answers ERROR_DEVICE_NOT_CONNECTED, and its objects stay valid. */
FAKE_FILTER_API void FakeFilterUnplug(const char* device, int unplugged);

/* A device's bridge registers; the device's state is made (as at power-up) when first named. */
FAKE_FILTER_API int FakeFilterRegister(const char* device, unsigned address);
FAKE_FILTER_API void FakeFilterSetRegister(const char* device, unsigned address, unsigned value);

/* A device's OV5640 register (-1 when never written) and the I2C transfers that reached it. */
FAKE_FILTER_API int FakeFilterSensorRegister(const char* device, unsigned address);
FAKE_FILTER_API int FakeFilterSensorTransferCount(const char* device);
FAKE_FILTER_API int FakeFilterSensorTransferAt(const char* device, int index, FakeSensorTransfer* out);

#ifdef __cplusplus
}
#endif

#endif /* HARROWLENSIO_FAKE_FILTER_H */
