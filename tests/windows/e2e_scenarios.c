/* The end-to-end scenarios. Devices are registered as Instance keys (Wine lists them by key
 * name), each with its filter's settings; bridge registers are preset and read back through the
 * filter's exports; every request that reaches a camera is compared line by line. */
#include "e2e_scenarios.h"

#include <stdio.h>
#include <string.h>

#include "e2e_check.h"
#include "fake_settings.h"

/* Scenarios that drive the loaded library through hl and check what it did. Each adds its devices,
   calls Begin to load the library and open a fresh log, and then alternates export calls with the
   request lines that those calls should have caused. CHECK_REQUESTS compares the two, so
   expectations are written after the call and in the order the camera saw them. Register values
   live in the simulated device rather than in the library, so a value changed by one step is the
   starting value of the next. */
static Library hl;

/* Returns 0 when the library cannot be loaded, and the scenario must then stop because hl has no
   usable functions. The old log is deleted first so that lines of an earlier run cannot enter the
   comparison. */
static int Begin(const char* log) {
  DeleteFileA(log);
  if (!LoadHarrowlensio(&hl)) return 0;
  hl.LOG_Init(log);
  return 1;
}

/* With no buffer the export answers the size including the terminator; with one it answers two
   less. "Bridge Cam A" has 12 characters, so the answers are 13 and 11. */
static void CheckName(unsigned index, const char* name) {
  Context("name %u", index);
  const int size = (int)strlen(name) + 1;
  char buf[300];
  CHECK_INT(hl.GetDevFriendlyNameByIndex(index, NULL, 0), size);
  /* The 0x7F fill leaves no zero byte in the buffer, so the comparison succeeds only if the
     library writes the terminator itself. */
  memset(buf, 0x7F, sizeof buf);
  CHECK_INT(hl.GetDevFriendlyNameByIndex(index, buf, (unsigned)size), size - 2);
  CHECK_STR(buf, name);
  Context("");
}

/* The two-call protocol: the keyword in a too-small buffer, then a copy of the decorated name. */
static void CheckPortIdName(unsigned index, const char* keyword, const char* decorated) {
  Context("decorated name %u", index);
  const int size = (int)strlen(decorated) + 1;
  char buf[300];
  /* "portid" is passed with a size of 7, while "Bridge Cam A$PortID001" needs 23. The first call
     must therefore answer 23, and the second 21. */
  snprintf(buf, sizeof buf, "%s", keyword);
  CHECK_INT(hl.GetDevFriendlyNameByIndex(index, buf, (unsigned)strlen(keyword) + 1), size);
  /* The fill wipes out the keyword, so the second call cannot find it in the buffer and has to
     give the decorated name without it. */
  memset(buf, 0x7F, sizeof buf);
  CHECK_INT(hl.GetDevFriendlyNameByIndex(index, buf, (unsigned)size), size - 2);
  CHECK_STR(buf, decorated);
  Context("");
}

/* Checks one two-byte sensor write: the value, then a zero byte. The fields are compared only when
   the transfer exists, because t is not filled otherwise. It clears the context on leaving, so a
   caller that goes on checking must set its own again. */
static void CheckSensorTransfer(const char* device, int index, unsigned reg, unsigned value) {
  FakeSensorTransfer t;
  Context("%s transfer %d", device, index);
  if (!FakeFilterSensorTransferAt(device, index, &t)) {
    Fail(__LINE__, "no such transfer");
  } else {
    CHECK_INT(t.write, 1);
    CHECK_INT(t.address, reg);
    CHECK_INT(t.count, 2);
    CHECK_INT(t.data[0], value);
    CHECK_INT(t.data[1], 0x00);
  }
  Context("");
}

static void NoDevice(void) {
  const char* log = "e2e_no_device.log";
  if (!Begin(log)) return;
  CHECK_INT(hl.GetQRXUVCDevCount(), 0);
  CHECK_INT(hl.GetDevFriendlyNameByIndex(0, NULL, 0), 0);
  CHECK_INT(hl.AttachUVCDeviceByIndex(0), 0);
  CHECK_INT(hl.GetSnapLevel(), 0);
  CHECK_INT(hl.GetGPIOStatus(), 0);
  CHECK_INT(hl.SetGPIO9Level(1), 0);
  CHECK_INT(hl.SetOV5640AFMode(1), 0);
  /* The trigger answers 1 even with no camera, unlike the other calls here, so its result says
     nothing about whether a request was sent. */
  CHECK_INT(hl.SetOV5640AFTrg(), 1);
  hl.DetachUVCDeviceALL();
  CHECK_REQUESTS();
  CHECK_INT(FakeFilterLiveObjects(), 0);
  hl.LOG_UNInit();
  CHECK_LOG(log, "CreateClassEnumerator fails");
}

/* The letter and number must agree with the device's settings: 'A' goes with Answers=alternate,
   and the number is the position of the first x in Nodes, counted from 0. "-x--" gives 1 and
   "---x-x" gives 3. */
static const Device kCamA = {"Bridge Cam A", 'P', 1};
static const Device kCamB = {"Bridge Cam B", 'A', 3};
static const Device kCamC = {"Bridge Cam C", 'P', 0};

/* A webcam without kernel-streaming interfaces first, then two bridge cameras with different
 * node layouts and property sets (the second has two device-specific nodes: the first counts). */
static void AddWebcamAndTwoBridgeCameras(void) {
  FakeAddDevice("dev00", "FriendlyName=USB Webcam;Interfaces=");
  FakeAddDevice("dev01", "FriendlyName=Bridge Cam A;Nodes=-x--");
  FakeAddDevice("dev02", "FriendlyName=Bridge Cam B;Nodes=---x-x;Answers=alternate;Control24=36");
}

static void TwoCameras(void) {
  const char* log = "e2e_two_cameras.log";
  AddWebcamAndTwoBridgeCameras();
  /* Registers are kept by friendly name, so they can be preset before the library has created a
     filter for the device. */
  FakeFilterSetRegister(kCamA.name, 0x0000, 0x5A);
  FakeFilterSetRegister(kCamA.name, 0xB04D, 0x41);
  FakeFilterSetRegister(kCamB.name, 0xB04D, 0x10);
  if (!Begin(log)) return;

  /* Enumeration probes both cameras and then attaches the first, which is why a single attach is
     expected, and for camera A. */
  CHECK_INT(hl.GetQRXUVCDevCount(), 2);
  WantProbe(&kCamA, 0x5A, 4);
  WantProbe(&kCamB, 0x00, 36);
  WantAttach(&kCamA, 0x41);
  CHECK_REQUESTS();
  CHECK_INT(FakeFilterRegister(kCamA.name, 0x810F), 0x24);
  CHECK_INT(FakeFilterRegister(kCamB.name, 0x810F), 0x24);
  /* The attach turned 0x41 into 0x43 by setting bit 0x02. Camera B was probed but not attached, so
     its 0x10 is unchanged. */
  CHECK_INT(FakeFilterRegister(kCamA.name, 0xB04D), 0x43);
  CHECK_INT(FakeFilterRegister(kCamB.name, 0xB04D), 0x10);
  /* The webcam's filter is gone; the two listed controls are held. */
  CHECK_INT(FakeFilterLiveObjects(), 2);

  CheckName(0, "Bridge Cam A");
  CheckName(1, "Bridge Cam B");
  CHECK_INT(hl.GetDevFriendlyNameByIndex(2, NULL, 0), 0);
  /* The keyword is accepted in either case. The suffixes 001 and 003 equal the node numbers in
     kCamA and kCamB, while the list places are 0 and 1. */
  CheckPortIdName(0, "portid", "Bridge Cam A$PortID001");
  CheckPortIdName(1, "PORTID", "Bridge Cam B$PortID003");
  CHECK_REQUESTS();

  CHECK_INT(hl.AttachUVCDeviceByIndex(1), 1);
  WantAttach(&kCamB, 0x10);
  CHECK_REQUESTS();
  CHECK_INT(hl.AttachUVCDeviceByIndex(2), 0);
  CHECK_REQUESTS();
  /* The refused index left the second camera current. */
  CHECK_INT(hl.GetSnapLevel(), 0);
  WantRead(&kCamB, 0x8107, 0x00);
  CHECK_REQUESTS();

  /* A second enumeration releases the first list and probes every device from scratch. */
  CHECK_INT(hl.GetQRXUVCDevCount(), 2);
  WantProbe(&kCamA, 0x5A, 4);
  WantProbe(&kCamB, 0x00, 36);
  /* The attach now reads 0x43, the value left by the first enumeration, since releasing a filter
     does not reset its device's registers. */
  WantAttach(&kCamA, 0x43);
  CHECK_REQUESTS();
  /* Two rather than four objects show that the controls of the first list were released. */
  CHECK_INT(FakeFilterLiveObjects(), 2);

  hl.DetachUVCDeviceALL();
  CHECK_INT(FakeFilterLiveObjects(), 0);
  CHECK_INT(hl.GetSnapLevel(), 0);
  CHECK_INT(hl.SetGPIO9Level(1), 0);
  CHECK_INT(hl.GetDevFriendlyNameByIndex(0, NULL, 0), 0);
  CHECK_INT(hl.AttachUVCDeviceByIndex(0), 0);
  CHECK_REQUESTS();

  /* Wine reads the devices afresh: one registered since is listed by the next enumeration. */
  FakeAddDevice("dev03", "FriendlyName=Bridge Cam C");
  /* Bridge Cam C has no Nodes setting, so its filter has the default single node, and the bridge
     is at node 0. */
  CHECK_INT(hl.GetQRXUVCDevCount(), 3);
  WantProbe(&kCamA, 0x5A, 4);
  WantProbe(&kCamB, 0x00, 36);
  WantProbe(&kCamC, 0x00, 4);
  WantAttach(&kCamA, 0x43);
  CHECK_REQUESTS();
  CheckName(2, "Bridge Cam C");
  CHECK_INT(FakeFilterLiveObjects(), 3);
  hl.DetachUVCDeviceALL();
  CHECK_INT(FakeFilterLiveObjects(), 0);

  hl.LOG_UNInit();
  /* The webcam fails in the same way in each of the three enumerations, so its pair of messages
     appears three times. */
  CHECK_LOG(log, "1 11   fails", "InitControlForDeviceEx fails", "1 11   fails", "InitControlForDeviceEx fails",
            "1 11   fails", "InitControlForDeviceEx fails");
}

static const Device kLatchCam = {"Latch Cam", 'P', 2};

static void LatchesAndGpio(void) {
  const char* log = "e2e_latches_and_gpio.log";
  FakeAddDevice("dev00", "FriendlyName=Latch Cam;Nodes=--x-");
  if (!Begin(log)) return;
  CHECK_INT(hl.GetQRXUVCDevCount(), 1);
  SkipRequests();

  /* GetSnapLevel looks at bit 0 alone: 0x05 gives 1 and writes back 0x04. GetGPIOStatus takes bits
     0 and 2 together: 0xA7 & 0x05 gives 5, and 0xA2 is written back. When none of its bits is set,
     a function must only read, so the latches of the other bits survive. */
  static const struct {
    int gpio;  /* GetGPIOStatus, else GetSnapLevel */
    unsigned latch;
    int result;
    int written; /* the clearing write, -1 for none */
  } latches[] = {
      {0, 0x01, 1, 0x00}, {0, 0x05, 1, 0x04}, {0, 0x04, 0, -1},   {0, 0x02, 0, -1},  {1, 0x01, 1, 0x00},
      {1, 0x05, 5, 0x00}, {1, 0x04, 4, 0x00}, {1, 0xA7, 5, 0xA2}, {1, 0x02, 0, -1},
  };
  for (size_t i = 0; i < sizeof latches / sizeof latches[0]; ++i) {
    Context("%s with latches 0x%02X", latches[i].gpio ? "GetGPIOStatus" : "GetSnapLevel", latches[i].latch);
    FakeFilterSetRegister(kLatchCam.name, 0x8107, latches[i].latch);
    CHECK_INT(latches[i].gpio ? hl.GetGPIOStatus() : hl.GetSnapLevel(), latches[i].result);
    WantRead(&kLatchCam, 0x8107, latches[i].latch);
    if (latches[i].written >= 0) WantWrite(&kLatchCam, 0x8107, (unsigned)latches[i].written);
    CHECK_REQUESTS();
    CHECK_INT(FakeFilterRegister(kLatchCam.name, 0x8107),
              latches[i].written >= 0 ? (unsigned)latches[i].written : latches[i].latch);
  }

  /* Zero writes 0x20 and each other level here writes 0x22. 256 is included because its low byte
     is zero: it must still count as high, which a test of the low byte alone would miss. */
  static const struct {
    int level;
    unsigned byte;
  } levels[] = {{1, 0x22}, {0, 0x20}, {-1, 0x22}, {256, 0x22}, {2, 0x22}};
  for (size_t i = 0; i < sizeof levels / sizeof levels[0]; ++i) {
    Context("SetGPIO9Level(%d)", levels[i].level);
    /* The preset 0xFF differs from both results, so a skipped write shows, and so does one that
       merges with the old value. Only a write is expected, without a read before it. */
    FakeFilterSetRegister(kLatchCam.name, 0xB03D, 0xFF);
    CHECK_INT(hl.SetGPIO9Level(levels[i].level), 1);
    WantWrite(&kLatchCam, 0xB03D, levels[i].byte);
    CHECK_REQUESTS();
    CHECK_INT(FakeFilterRegister(kLatchCam.name, 0xB03D), levels[i].byte);
  }
  Context("");

  hl.DetachUVCDeviceALL();
  /* These latches would give 1 and 5 if a camera were still reached. The register must keep 0x05,
     and 0xB03D the 0x22 of the last table row. */
  FakeFilterSetRegister(kLatchCam.name, 0x8107, 0x05);
  CHECK_INT(hl.GetSnapLevel(), 0);
  CHECK_INT(hl.GetGPIOStatus(), 0);
  CHECK_INT(hl.SetGPIO9Level(0), 0);
  CHECK_REQUESTS();
  CHECK_INT(FakeFilterRegister(kLatchCam.name, 0x8107), 0x05);
  CHECK_INT(FakeFilterRegister(kLatchCam.name, 0xB03D), 0x22);
  CHECK_INT(FakeFilterLiveObjects(), 0);
  hl.LOG_UNInit();
  CHECK_LOG(log, NULL);
}

static const Device kFocusCam = {"Focus Cam", 'A', 1};

static void Autofocus(void) {
  const char* log = "e2e_autofocus.log";
  const char* cam = kFocusCam.name;
  FakeAddDevice("dev00", "FriendlyName=Focus Cam;Nodes=-x;Answers=alternate");
  if (!Begin(log)) return;
  CHECK_INT(hl.GetQRXUVCDevCount(), 1);
  SkipRequests();

  /* Only the low byte of the mode counts: 0x101 acts as 1, and 0x100 as 0. Modes 1 and 2 end with
     mode + 2 in 0x3022; the others write nothing yet still answer 1. */
  static const struct {
    unsigned mode;
    unsigned last; /* the value for 0x3022, 0 when the mode writes nothing */
  } modes[] = {{1, 0x03}, {2, 0x04}, {0x101, 0x03}, {0x102, 0x04}, {0, 0}, {3, 0}, {255, 0}, {0x100, 0}};
  for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
    Context("SetOV5640AFMode(0x%X)", modes[i].mode);
    /* The device's list of sensor transfers keeps growing, so each round counts and indexes from
       where the list stood at its start. */
    const int before = FakeFilterSensorTransferCount(cam);
    CHECK_INT(hl.SetOV5640AFMode(modes[i].mode), 1);
    if (modes[i].last != 0) {
      WantSensorWrite(&kFocusCam, 0x3000, 0x20, 0x00);
      WantSensorWrite(&kFocusCam, 0x3000, 0x00, 0x00);
      WantSensorWrite(&kFocusCam, 0x3023, 0x01, 0x00);
      WantSensorWrite(&kFocusCam, 0x3022, modes[i].last, 0x00);
      CHECK_INT(FakeFilterSensorTransferCount(cam) - before, 4);
      CheckSensorTransfer(cam, before, 0x3000, 0x20);
      CheckSensorTransfer(cam, before + 1, 0x3000, 0x00);
      CheckSensorTransfer(cam, before + 2, 0x3023, 0x01);
      CheckSensorTransfer(cam, before + 3, 0x3022, modes[i].last);
      /* CheckSensorTransfer has cleared the context, so it is set again for the remaining checks
         of this mode. */
      Context("SetOV5640AFMode(0x%X)", modes[i].mode);
      CHECK_INT(FakeFilterSensorRegister(cam, 0x3022), modes[i].last);
      CHECK_INT(FakeFilterSensorRegister(cam, 0x3000), 0x00);
    }
    CHECK_REQUESTS();
    CHECK_INT(FakeFilterSensorTransferCount(cam) - before, modes[i].last != 0 ? 4 : 0);
  }
  Context("");

  /* The trigger, with the I2C control register asking for its write-back. */
  FakeFilterSetRegister(cam, 0xB482, 0x40);
  FakeFilterSetRegister(cam, 0x3022, 0x00);
  const int before = FakeFilterSensorTransferCount(cam);
  CHECK_INT(hl.SetOV5640AFTrg(), 1);
  WantSensorWrite(&kFocusCam, 0x3022, 0x03, 0x40);
  CHECK_REQUESTS();
  /* 0xC0 is the preset 0x40 with bit 0x80 added. */
  CHECK_INT(FakeFilterRegister(cam, 0xB482), 0xC0);
  CHECK_INT(FakeFilterSensorTransferCount(cam) - before, 1);
  CheckSensorTransfer(cam, before, 0x3022, 0x03);

  hl.DetachUVCDeviceALL();
  CHECK_INT(hl.SetOV5640AFMode(1), 0);
  /* The trigger still answers 1 after the detach; the empty request list and the unchanged
     transfer count are what prove that nothing was sent. */
  CHECK_INT(hl.SetOV5640AFTrg(), 1);
  CHECK_REQUESTS();
  CHECK_INT(FakeFilterSensorTransferCount(cam) - before, 1);
  CHECK_INT(FakeFilterLiveObjects(), 0);
  hl.LOG_UNInit();
  CHECK_LOG(log, NULL);
}

static void ProbeFailures(void) {
  const char* log = "e2e_probe_failures.log";
  static const Device kCam = {"Bridge Cam", 'P', 1};
  /* The first six devices must each drop out: no name, a name in the # form, a class that cannot
     be created, no topology interface, a failing node count, and no bridge node. The last must be
     listed although the type query of its node 0 fails, because node 1 is the bridge. */
  FakeAddDevice("dev00", "Nodes=x");
  FakeAddDevice("dev01", "FriendlyName#=7");
  FakeAddDevice("dev02", "FriendlyName=Unregistered;CLSID={5A0E4F0C-1D2B-4C3A-9E11-0000000000AA}");
  FakeAddDevice("dev03", "FriendlyName=Control Only;Interfaces=control");
  FakeAddDevice("dev04", "FriendlyName=No Node Count;NumNodes=fail");
  FakeAddDevice("dev05", "FriendlyName=No Unit;Nodes=---");
  FakeAddDevice("dev06", "FriendlyName=Bridge Cam;Nodes=!x");
  if (!Begin(log)) return;

  CHECK_INT(hl.GetQRXUVCDevCount(), 1);
  /* Without a device-specific node the read goes to the node one past the last. */
  Want("No Unit SET P 4 n3 00 00 00 00 notfound");
  WantProbe(&kCam, 0x00, 4);
  WantAttach(&kCam, 0x00);
  CHECK_REQUESTS();
  CheckName(0, "Bridge Cam");
  CHECK_INT(hl.GetDevFriendlyNameByIndex(1, NULL, 0), 0);
  /* The listed camera, and the "no qrx" device whose control the probe keeps. */
  CHECK_INT(FakeFilterLiveObjects(), 2);
  hl.DetachUVCDeviceALL();
  CHECK_INT(FakeFilterLiveObjects(), 0);

  hl.LOG_UNInit();
  CHECK_LOG(log, "BindToObject 11 fails", "2 22   fails", "InitControlForDeviceEx fails", "get_NumNodes   fails",
            "3 33   fails", "InitControlForDeviceEx fails", "GUID   fails", "no qrx");
}

static void BufferTooSmall(void) {
  const char* log = "e2e_buffer_too_small.log";
  FakeAddDevice("dev00", "FriendlyName=Long Reply;Control4Reply=8");
  if (!Begin(log)) return;

  /* The reply is 8 bytes long where a register read expects 4, so the probe gives the device up.
     Each such read prints one console line; this one and GetSnapLevel's make the two in
     kScenarios. */
  CHECK_INT(hl.GetQRXUVCDevCount(), 0);
  Want("Long Reply SET P 4 n0 00 00 00 00 ok");
  Want("Long Reply LEN P 4 n0 more 8");
  Want("Long Reply GET P 4 n0 00 00 00 00 00 00 00 00 ok");
  CHECK_REQUESTS();
  CHECK_INT(FakeFilterLiveObjects(), 1);
  CHECK_INT(hl.AttachUVCDeviceByIndex(0), 0);
  CHECK_REQUESTS();

  /* The failed probe left the unlisted device current: camera functions still reach it. */
  CHECK_INT(hl.GetSnapLevel(), 0);
  Want("Long Reply SET P 4 n0 00 07 81 00 ok");
  Want("Long Reply LEN P 4 n0 more 8");
  Want("Long Reply GET P 4 n0 00 07 81 00 00 00 00 00 ok");
  CHECK_REQUESTS();

  /* The detach releases its control too. */
  hl.DetachUVCDeviceALL();
  CHECK_INT(FakeFilterLiveObjects(), 0);
  CHECK_INT(hl.GetSnapLevel(), 0);
  CHECK_REQUESTS();
  hl.LOG_UNInit();
  CHECK_LOG(log, "no qrx");
}

static void UnloadKeepsControls(void) {
  const char* log = "e2e_unload_keeps_controls.log";
  AddWebcamAndTwoBridgeCameras();
  if (!Begin(log)) return;
  CHECK_INT(hl.GetQRXUVCDevCount(), 2);
  SkipRequests();
  CHECK_INT(FakeFilterLiveObjects(), 2);

  /* Unloading with devices listed and the log open: names freed, no control released, no
   * request, and the log file closed with every line in it. */
  CHECK_INT(FreeLibrary(hl.module), 1);
  CHECK_INT(FakeFilterLiveObjects(), 2);
  CHECK_REQUESTS();
  /* Share mode 0 makes the open fail while another handle to the log exists, so success shows that
     unloading closed the file. */
  HANDLE exclusive = CreateFileA(log, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  CHECK_INT(exclusive != INVALID_HANDLE_VALUE, 1);
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
  CHECK_LOG(log, "1 11   fails", "InitControlForDeviceEx fails");

  /* Loaded again, the library starts with an empty list; the old controls stay where they were. */
  if (!LoadHarrowlensio(&hl)) return;
  CHECK_INT(hl.GetDevFriendlyNameByIndex(0, NULL, 0), 0);
  CHECK_INT(hl.GetQRXUVCDevCount(), 2);
  /* Two controls abandoned by the first load plus two of the new list. The detach below releases
     only the new ones, which leaves 2. */
  CHECK_INT(FakeFilterLiveObjects(), 4);
  hl.DetachUVCDeviceALL();
  CHECK_INT(FakeFilterLiveObjects(), 2);
  FreeLibrary(hl.module);
}

static const Device kSharedCam = {"Shared Cam", 'P', 1};

int RunOtherProgram(void) {
  Library other;
  if (!LoadHarrowlensio(&other)) return 1;
  if (other.GetQRXUVCDevCount() != 1) return 2;
  return other.SetOV5640AFTrg() == 1 ? 0 : 3;
}

/* This program again, as the other program on the same camera (RunOtherProgram). */
static HANDLE StartOtherProgram(void) {
  char self[MAX_PATH], command[MAX_PATH + 32];
  GetModuleFileNameA(NULL, self, sizeof self);
  snprintf(command, sizeof command, "\"%s\" --other-program", self);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child)) return NULL;
  CloseHandle(child.hThread);
  return child.hProcess;
}

/* Kills the other program while this one waits for the camera it holds (a second is time enough
 * to begin waiting): a lock whose holder ended is seen as such only by a program that has it open
 * then, since the mutex goes with its last handle. */
static DWORD WINAPI KillSoon(void* process) {
  Sleep(1000);
  TerminateProcess((HANDLE)process, 9);
  return 0;
}

/* Another program triggers a focus on the same camera, whose filter answers the I2C start
 * 1.5 s late: it holds the camera that long. A call of this one waits for it, then goes out as
 * it always does; a holder killed inside its request leaves the camera to the call waiting for it. */
static void AnotherProgram(void) {
  const char* log = "e2e_another_program.log";
  FakeAddDevice("dev00", "FriendlyName=Shared Cam;Nodes=-x;Stall=B444,1500");
  if (!Begin(log)) return;
  CHECK_INT(hl.GetQRXUVCDevCount(), 1);
  SkipRequests();
  HANDLE stalled = CreateEventA(NULL, TRUE, FALSE, FAKE_STALL_EVENT);
  HANDLE over = CreateEventA(NULL, TRUE, FALSE, FAKE_STALL_OVER_EVENT);

  HANDLE other = StartOtherProgram();
  CHECK_INT(other != NULL, 1);
  if (other == NULL) return;
  CHECK_INT(WaitForSingleObject(stalled, 30000), WAIT_OBJECT_0);
  FakeFilterSetRegister(kSharedCam.name, 0x8107, 0x01);
  CHECK_INT(hl.GetSnapLevel(), 1);
  /* Its requests would have been answered at once, long before the other's stalled one. */
  CHECK_INT(WaitForSingleObject(over, 0), WAIT_OBJECT_0);
  WantRead(&kSharedCam, 0x8107, 0x01);
  WantWrite(&kSharedCam, 0x8107, 0x00);
  CHECK_REQUESTS();
  CHECK_INT(WaitForSingleObject(other, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(other, &code);
  CHECK_INT(code, 0);
  CloseHandle(other);

  /* The next one stalls for longer than it will live. */
  FakeAddDevice("dev00", "FriendlyName=Shared Cam;Nodes=-x;Stall=B444,10000");
  ResetEvent(stalled);
  ResetEvent(over);
  other = StartOtherProgram();
  CHECK_INT(other != NULL, 1);
  if (other == NULL) return;
  CHECK_INT(WaitForSingleObject(stalled, 30000), WAIT_OBJECT_0);
  HANDLE killer = CreateThread(NULL, 0, KillSoon, other, 0, NULL);
  CHECK_INT(hl.GetSnapLevel(), 0);
  WantRead(&kSharedCam, 0x8107, 0x00);
  CHECK_REQUESTS();
  WaitForSingleObject(killer, 30000);
  CloseHandle(killer);
  WaitForSingleObject(other, 30000);
  CloseHandle(other);

  CloseHandle(stalled);
  CloseHandle(over);
  hl.DetachUVCDeviceALL();
  hl.LOG_UNInit();
  CHECK_LOG(log, "took the camera over from a program that ended");
}

const Scenario kScenarios[] = {
    {"no_device", NoDevice, ""},
    {"two_cameras", TwoCameras, ""},
    {"latches_and_gpio", LatchesAndGpio, ""},
    {"autofocus", Autofocus, ""},
    {"probe_failures", ProbeFailures, ""},
    {"buffer_too_small", BufferTooSmall, "Buffer Size is too small !\r\nBuffer Size is too small !\r\n"},
    {"unload_keeps_controls", UnloadKeepsControls, ""},
    {"another_program", AnotherProgram, ""},
    {NULL, NULL, NULL},
};
