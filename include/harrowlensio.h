/* Harrowlensio: find USB video-class cameras built on the bridge chip and drive their snapshot
 * latch, GPIO and sensor autofocus through the camera's extension unit.
 *
 * Threads: any host thread may call any function at any time. Calls are serialised by one
 * process-wide lock, so concurrent calls behave as if one thread had made them one after another
 * in some order, and none sees another's half-made state. The list and the attached camera are
 * shared by all threads: a position or an attach made by one thread holds for every other until
 * the next GetQRXUVCDevCount or DetachUVCDeviceALL. COM is initialised on the calling thread, and
 * the library uninitialises a thread only as often as it initialised that thread itself.
 *
 * What a host must not do: call any function from a signal handler (a call interrupted while it
 * holds the lock would wait for itself forever); call any function while the library itself is
 * being loaded or unloaded: from DllMain, from a function marked __attribute__((destructor)) or
 * a static destructor that runs at dlclose or FreeLibrary, or on another thread during that time.
 * Calls during the process's exit are safe: an exit handler may still call the library, and a
 * thread still inside a call when main returns finds the library whole.
 * Cancellation (pthread_cancel): a call is never cancelled in its middle. A cancel that arrives
 * while a thread is inside a call takes effect when the call has finished, as the call returns,
 * when the thread has cancellation enabled (every function is a cancellation point at its end,
 * whatever the cancellation type); with cancellation disabled it stays pending for the host.
 * fork(): a fork waits for a call under way on another thread to finish, so the child may call
 * the library at once, whatever the parent's threads were doing. The child gets the library's
 * state as it stood between two calls (the list, the attached camera, the open log, whose file
 * both processes then append to) and uses the cameras as a process of its own. A fork made
 * inside a call by the calling thread itself (from a signal handler, or a hook on a system call
 * the library makes) waits for nothing: the child is in that call and should only exec or exit.
 * Unloading gives back everything the library holds, except the cameras still listed (call
 * DetachUVCDeviceALL first to release them).
 *
 * Programs: several programs may use one camera at once (and a child of fork() is a program of
 * its own). A call that makes more than one request of a camera (a latch read and its clearing,
 * an autofocus mode, an attach, the probe of each camera in GetQRXUVCDevCount) holds that camera
 * for the call alone, never between calls, so that no other program's request falls between
 * its requests. A call waits at most 6 s for another program to let go of the camera (one
 * request may legitimately take the driver's 5 s), then fails as a camera that did not answer,
 * and the log says "another program held the camera". Programs on different cameras never wait
 * for each other. Reading a latch clears it: with two programs polling one camera, each event
 * reaches one of them, not both.
 *
 * Positions count from 0 in the list that the last GetQRXUVCDevCount built; the camera functions
 * act on the attached camera.
 *
 * These eleven functions are the whole interface: no other symbol is exported, and none will be
 * looked up. The bridge's further operations (sensor register reads, the serial memory, the
 * serial engine, the channel registers, the block write) are not reachable from a host; the
 * harrowlens tool, which links the library's logic statically, offers them as diagnostics. */
#ifndef HARROWLENSIO_H
#define HARROWLENSIO_H

#ifdef _WIN32
#define HL_API __stdcall
#define HL_EXPORT
#else
#define HL_API
#if defined(HARROWLENSIO_BUILDING)
#define HL_EXPORT __attribute__((visibility("default")))
#else
#define HL_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the previous list, enumerates the video-capture devices, lists those that carry the
 * bridge and attaches position 0. Returns the number listed; 0 when none (or enumeration failed). */
HL_EXPORT int HL_API GetQRXUVCDevCount(void);

/* The friendly name of a listed camera in the 8-bit code page.
 * buf NULL, or too small: returns the name's size with its terminator.
 * buf large enough: copies the name and returns its length minus one.
 * buf too small but holding "PortID" (any case) and its terminator, with bufLen 0 or at least 7:
 * prepares the name decorated with "$PortID<node>" and returns its size; the next copying call
 * delivers it. With bufLen 0, buf must hold a terminated string (it is read up to its
 * terminator); otherwise only the bufLen bytes of buf are ever read or written.
 * Returns 0 for a position that is not listed. */
HL_EXPORT int HL_API GetDevFriendlyNameByIndex(unsigned int index, char* buf, unsigned int bufLen);

/* Makes a listed camera current. Returns 1, or 0 for a position that is not listed. */
HL_EXPORT int HL_API AttachUVCDeviceByIndex(unsigned int index);

/* Releases every listed camera and empties the list. */
HL_EXPORT void HL_API DetachUVCDeviceALL(void);

/* Opens (creates or appends to) the diagnostics log; ignored while one is open or for NULL. The
 * file needs no read access: one the host may append to but not read is opened for appending
 * only (an end-of-file mark 0x1A at its end then stays). Whether the open succeeded is not told,
 * and a C host cannot ask; harrowlensio.hpp's Log and the Python binding's log() make the
 * library's own opens first and report why one failed. A log that would stall its writer (a pipe
 * or a FIFO that nobody reads) loses lines instead of holding the caller for more than 100 ms;
 * the next line that gets through says how many were lost. */
HL_EXPORT void HL_API LOG_Init(const char* path);

/* Closes the diagnostics log, if one is open. */
HL_EXPORT void HL_API LOG_UNInit(void);

/* 1 when the snapshot latch was set (the call clears it), else 0. */
HL_EXPORT int HL_API GetSnapLevel(void);

/* Drives GPIO9 high (any non-zero level) or low. 1 when the bridge accepted the write, else 0. */
HL_EXPORT int HL_API SetGPIO9Level(int level);

/* Selects autofocus mode 1 or 2 (low 8 bits count; other values write nothing).
 * 0 when no camera is attached, else 1. */
HL_EXPORT int HL_API SetOV5640AFMode(unsigned int mode);

/* Triggers a single autofocus. Always 1. */
HL_EXPORT int HL_API SetOV5640AFTrg(void);

/* The snapshot latch (bit 0) and the GPIO latch (bit 2): 0, 1, 4 or 5; set latches are cleared. */
HL_EXPORT int HL_API GetGPIOStatus(void);

#ifdef __cplusplus
}
#endif

#endif /* HARROWLENSIO_H */
