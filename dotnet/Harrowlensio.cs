// Harrowlensio for .NET: the bridge cameras as objects over the library's eleven functions,
// failures as HarrowlensioException. Add this one file to a project; the program loads the
// library that HARROWLENSIO_LIBRARY names, else Harrowlensio.dll (the 32-bit DLL needs an x86
// program) or libharrowlensio.so.1 from beside the program or the system's search.
//
//     foreach (Harrowlensio.Camera camera in Harrowlensio.Cameras.List())
//         Console.WriteLine(camera.Name + ": " + camera.ReadLatches());
//
// Each Camera acts on its own camera: when another camera was attached since its last call, it
// attaches its own again first, and that attach and the call are one step under this file's
// lock, so threads that each use their own Camera never act on each other's camera. A Camera
// belongs to the list that Cameras.List() built; when the list no longer holds its camera at its
// position (same decorated name), its calls throw. Use this file, not the functions beneath it,
// to list, attach and detach.
//
// A Watcher reads one camera's latches on a thread of its own and raises SnapshotPressed,
// GpioLatched, Lost and Returned there, following its camera when it leaves and comes back.
//
// What throws: HarrowlensioException for what the library refused or a library that cannot be
// loaded (the message says what, in words); ArgumentOutOfRangeException for an autofocus mode
// that is neither member; ArgumentNullException for a null log path.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Harrowlensio
{
    public enum AutofocusMode
    {
        Single = 1,
        Continuous = 2,
    }

    /// <summary>The bridge's two latches as one read found them; the read clears them.</summary>
    public struct Latches
    {
        public Latches(bool snapshot, bool gpio)
        {
            Snapshot = snapshot;
            Gpio = gpio;
        }

        public bool Snapshot { get; private set; }
        public bool Gpio { get; private set; }

        public override string ToString()
        {
            return "snapshot " + (Snapshot ? "set" : "clear") + ", GPIO " + (Gpio ? "set" : "clear");
        }
    }

    /// <summary>What the library refused, in words.</summary>
    public class HarrowlensioException : Exception
    {
        public HarrowlensioException(string message) : base(message) { }
        public HarrowlensioException(string message, Exception inner) : base(message, inner) { }
    }

    public static class Cameras
    {
        /// <summary>Enumerates the cameras afresh; the first one is attached. Cameras of an earlier
        /// list that this one no longer holds at their position throw from then on.</summary>
        public static IReadOnlyList<Camera> List()
        {
            return Library.Locked(() =>
            {
                int count = Enumerate();
                var list = new List<Camera>();
                for (int i = 0; i < count; i++)
                {
                    string name = Library.NameAt((uint)i, false), decorated = Library.NameAt((uint)i, true);
                    if (name == null || decorated == null)
                        throw new HarrowlensioException("camera " + i + " left the list while it was read");
                    list.Add(new Camera(i, name, decorated, Library.Listing));
                }
                return list.AsReadOnly();
            });
        }

        // Enumerates afresh, under the lock, and records the new list: its first camera attached.
        internal static int Enumerate()
        {
            int count = Native.GetQRXUVCDevCount();
            Library.Listing++;
            Library.Enumerated = true;
            Library.Attached = count > 0 ? 0 : -1;
            return count;
        }

        /// <summary>Releases every listed camera and empties the list: every Camera throws until a
        /// new list holds it.</summary>
        public static void DetachAll()
        {
            Library.Locked(() =>
            {
                Native.DetachUVCDeviceALL();
                Library.Listing++;
                Library.Enumerated = false;
                Library.Attached = -1;
                return 0;
            });
        }
    }

    /// <summary>One listed camera.</summary>
    public sealed class Camera
    {
        private long listing;

        internal Camera(int index, string name, string decoratedName, long listing)
        {
            Index = index;
            Name = name;
            DecoratedName = decoratedName;
            this.listing = listing;
        }

        /// <summary>Position in the list, from 0.</summary>
        public int Index { get; private set; }
        /// <summary>The friendly name.</summary>
        public string Name { get; private set; }
        /// <summary>The friendly name followed by "$PortID" and the extension unit's node.</summary>
        public string DecoratedName { get; private set; }

        /// <summary>Makes this camera the attached one (its calls do so themselves when needed).</summary>
        public void Attach()
        {
            Library.Locked(() =>
            {
                CheckListed();
                AttachNow();
                return 0;
            });
        }

        /// <summary>Whether the snapshot button was pressed since the last read; clears that latch.</summary>
        public bool SnapshotPressed()
        {
            return Act(() => Native.GetSnapLevel() == 1);
        }

        /// <summary>Both latches; clears them.</summary>
        public Latches ReadLatches()
        {
            return Act(() =>
            {
                int status = Native.GetGPIOStatus();
                return new Latches((status & 0x01) != 0, (status & 0x04) != 0);
            });
        }

        public void SetGpio9(bool high)
        {
            Act(() =>
            {
                if (Native.SetGPIO9Level(high ? 1 : 0) != 1) throw new HarrowlensioException(this + " refused the GPIO9 write");
                return 0;
            });
        }

        public void SetAutofocusMode(AutofocusMode mode)
        {
            if (mode != AutofocusMode.Single && mode != AutofocusMode.Continuous)
                throw new ArgumentOutOfRangeException("mode", mode, "autofocus mode must be Single (1) or Continuous (2)");
            Act(() =>
            {
                if (Native.SetOV5640AFMode((uint)mode) != 1) throw new HarrowlensioException(this + " is not attached");
                return 0;
            });
        }

        /// <summary>Starts one focus run; the library reports no failure of its own for it.</summary>
        public void TriggerAutofocus()
        {
            Act(() => Native.SetOV5640AFTrg());
        }

        public override string ToString()
        {
            return "camera " + Index + " (\"" + Name + "\")";
        }

        // Under the lock: makes sure the list still holds this camera and that it is the attached
        // one, then runs body.
        private T Act<T>(Func<T> body)
        {
            return Library.Locked(() =>
            {
                if (listing != Library.Listing)
                {
                    CheckListed();
                    listing = Library.Listing;
                }
                if (Library.Attached != Index) AttachNow();
                return body();
            });
        }

        private void CheckListed()
        {
            if (Library.NameAt((uint)Index, true) != DecoratedName) throw NotListed();
            listing = Library.Listing;
        }

        private void AttachNow()
        {
            if (!TryAttach()) throw NotListed();
        }

        // Under the lock: attaches it; false when the library's list does not hold its position.
        internal bool TryAttach()
        {
            if (Native.AttachUVCDeviceByIndex((uint)Index) != 1) return false;
            Library.Attached = Index;
            return true;
        }

        private HarrowlensioException NotListed()
        {
            return new HarrowlensioException(this + " is no longer listed: call Cameras.List() again");
        }
    }

    /// <summary>The diagnostics log, open until disposed: the library appends a line per event.</summary>
    public sealed class Log : IDisposable
    {
        private bool open;

        /// <summary>Throws HarrowlensioException when the file cannot be opened for appending (the
        /// reason in words) or when another Log is open.</summary>
        public Log(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            Library.Locked(() =>
            {
                if (Library.LogOpen)
                    throw new HarrowlensioException("cannot open log file \"" + path + "\": another Log is open");
                // The library reports nothing when its open fails: its own opens first, to say why.
                string refusal = LogFile.Refusal(path);
                if (refusal != null) throw new HarrowlensioException("cannot open log file \"" + path + "\": " + refusal);
                Native.LOG_Init(path);
                Library.LogOpen = open = true;
                return 0;
            });
        }

        public void Dispose()
        {
            Library.Locked(() =>
            {
                if (open)
                {
                    Native.LOG_UNInit();
                    Library.LogOpen = open = false;
                }
                return 0;
            });
        }
    }

    /// <summary>The library's opens of a log, in its order: for reading and appending, else, without
    /// read access, for appending alone (on Linux without waiting for a FIFO's reader, as the
    /// library never waits). Why they failed, or null when the file opened.</summary>
    internal static class LogFile
    {

        internal static string Refusal(string path)
        {
            if (!Native.Windows) return UnixRefusal(path);
            try
            {
                try
                {
                    using (new FileStream(path, FileMode.OpenOrCreate, FileAccess.ReadWrite, FileShare.ReadWrite)) { }
                }
                catch (UnauthorizedAccessException)
                {
                    using (new FileStream(path, FileMode.Append, FileAccess.Write, FileShare.ReadWrite)) { }
                }
                return null;
            }
            catch (Exception e)
            {
                if (!(e is IOException || e is UnauthorizedAccessException || e is ArgumentException ||
                      e is NotSupportedException || e is System.Security.SecurityException))
                    throw;
                return e.Message;
            }
        }

        // The values of Linux on x86 and x86-64.
        private const int O_WRONLY = 0x1, O_RDWR = 0x2, O_CREAT = 0x40, O_APPEND = 0x400, O_NONBLOCK = 0x800,
                          O_CLOEXEC = 0x80000, EACCES = 13;

        private static string UnixRefusal(string path)
        {
            int fd = Unix.open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0x1B6);
            int error = fd < 0 ? Marshal.GetLastWin32Error() : 0;
            if (fd < 0 && error == EACCES)
            {
                fd = Unix.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0x1B6);
                error = fd < 0 ? Marshal.GetLastWin32Error() : 0;
            }
            if (fd < 0) return Marshal.PtrToStringAnsi(Unix.strerror(error));
            Unix.close(fd);
            return null;
        }

        private static class Unix
        {
            [DllImport("libc.so.6", SetLastError = true)] internal static extern int open(string path, int flags, int mode);
            [DllImport("libc.so.6")] internal static extern int close(int fd);
            [DllImport("libc.so.6")] internal static extern IntPtr strerror(int error);
        }
    }

    /// <summary>What a Watcher saw: on which camera (as listed when it was seen) and when.</summary>
    public class CameraEventArgs : EventArgs
    {
        internal CameraEventArgs(Camera camera, DateTime time)
        {
            Camera = camera;
            Time = time;
        }

        public Camera Camera { get; private set; }
        /// <summary>Local time of the read or the enumeration that saw it.</summary>
        public DateTime Time { get; private set; }
    }

    /// <summary>The watched camera is no longer listed: Reason says how that was found.</summary>
    public sealed class CameraLostEventArgs : CameraEventArgs
    {
        internal CameraLostEventArgs(Camera camera, DateTime time, string reason) : base(camera, time)
        {
            Reason = reason;
        }

        public string Reason { get; private set; }
    }

    /// <summary>Watches one camera on a thread of its own: reads its latches every interval (the
    /// reads clear them) and raises SnapshotPressed and GpioLatched; raises Lost once when the
    /// camera is no longer listed and Returned when it is listed again (the same decorated name
    /// and, among cameras of that name, the same place among them), maybe at another position.
    /// While it is missing nothing is read and the list is made again at most twice a second,
    /// over all watchers. Every event is raised on the watcher's thread, one at a time; an
    /// exception a handler throws is unhandled on that thread and ends the program, as on any
    /// thread. An enumeration the watcher makes is that of Cameras.List(): a Camera of an earlier
    /// list throws when the new list no longer holds it at its position.</summary>
    public sealed class Watcher : IDisposable
    {
        public static readonly TimeSpan DefaultInterval = TimeSpan.FromMilliseconds(50);

        private readonly TimeSpan interval;
        private readonly ManualResetEvent stopping = new ManualResetEvent(false);
        private Camera camera;
        private int rank;  // how many cameras of its decorated name come before it in the list
        private long listing;
        private bool present = true;  // not reported lost
        // Whether the list holds it: false when an enumeration made a list without it, null (to
        // be enumerated again) when a detach emptied the list.
        private bool? located = true;
        private Thread thread;

        public Watcher(Camera camera) : this(camera, DefaultInterval) { }

        public Watcher(Camera camera, TimeSpan interval)
        {
            if (camera == null) throw new ArgumentNullException("camera");
            if (interval <= TimeSpan.Zero || interval.TotalMilliseconds > int.MaxValue)
                throw new ArgumentOutOfRangeException("interval", interval, "an interval is positive and below 24 days");
            this.camera = camera;
            this.interval = interval;
        }

        public event EventHandler<CameraEventArgs> SnapshotPressed;
        public event EventHandler<CameraEventArgs> GpioLatched;
        public event EventHandler<CameraLostEventArgs> Lost;
        public event EventHandler<CameraEventArgs> Returned;

        /// <summary>Starts watching; once only. Throws HarrowlensioException when the camera is no
        /// longer listed.</summary>
        public void Start()
        {
            lock (stopping)
            {
                if (thread != null) throw new InvalidOperationException("a Watcher starts once");
                if (stopping.WaitOne(0)) throw new ObjectDisposedException("Watcher");
                Library.Locked(() =>
                {
                    camera.Attach();
                    List<Camera> listed = WatchedLists.Listed();
                    camera = listed[camera.Index];
                    rank = listed.GetRange(0, camera.Index).FindAll(c => c.DecoratedName == camera.DecoratedName).Count;
                    listing = Library.Listing;
                    WatchedLists.Adopt();
                    return 0;
                });
                thread = new Thread(Run) { IsBackground = true, Name = "Harrowlensio watcher of " + camera };
                thread.Start();
            }
        }

        /// <summary>Stops watching: no event is raised once it has returned. From another thread it
        /// waits until the watcher's thread has ended (for a handler that is running to return);
        /// from a handler it returns at once and the handler's event is the last.</summary>
        public void Stop()
        {
            Thread running;
            lock (stopping)
            {
                stopping.Set();
                running = thread;
            }
            if (running != null && running != Thread.CurrentThread) running.Join();
        }

        public void Dispose()
        {
            Stop();
        }

        private void Run()
        {
            while (!stopping.WaitOne(0))
            {
                foreach (Action raise in Turn())
                {
                    if (stopping.WaitOne(0)) return;
                    raise();
                }
                stopping.WaitOne(interval);
            }
        }

        // One turn under the lock: the list made again when it is due, the camera found again in a
        // new list, then its latches read if it is there. Returns the events to raise.
        private List<Action> Turn()
        {
            return Library.Locked(() =>
            {
                var events = new List<Action>();
                if (listing != Library.Listing) Locate();
                if (WatchedLists.EnumerateIfDue(located != true)) Locate();
                if (present && located == false)
                {
                    present = false;
                    var lost = new CameraLostEventArgs(camera, DateTime.Now, "no longer listed by the enumeration");
                    events.Add(() => Raise(Lost, lost));
                }
                else if (!present && located == true)
                {
                    present = true;
                    var back = new CameraEventArgs(camera, DateTime.Now);
                    events.Add(() => Raise(Returned, back));
                }
                if (!present || located != true) return events;
                if (Library.Attached != camera.Index && !camera.TryAttach())
                {
                    located = null;  // the list was emptied past this file
                    return events;
                }
                int status = Native.GetGPIOStatus();
                var seen = new CameraEventArgs(camera, DateTime.Now);
                if ((status & 0x01) != 0) events.Add(() => Raise(SnapshotPressed, seen));
                if ((status & 0x04) != 0) events.Add(() => Raise(GpioLatched, seen));
                return events;
            });
        }

        // Finds the camera, by its decorated name and rank, in the list as it stands.
        private void Locate()
        {
            listing = Library.Listing;
            List<Camera> same = WatchedLists.Listed().FindAll(c => c.DecoratedName == camera.DecoratedName);
            if (same.Count > rank)
            {
                camera = same[rank];
                located = true;
            }
            else
            {
                located = Library.Enumerated ? false : (bool?)null;
            }
        }

        private void Raise<T>(EventHandler<T> handler, T args) where T : EventArgs
        {
            if (handler != null) handler(this, args);
        }
    }

    // What the watchers share, under the library lock: when one of them last made the list, which
    // list that was, and the devices seen before it.
    internal static class WatchedLists
    {
        internal static TimeSpan Spacing = TimeSpan.FromMilliseconds(500);  // tests shorten it
        private static readonly System.Diagnostics.Stopwatch Clock = System.Diagnostics.Stopwatch.StartNew();
        private static TimeSpan enumeratedAt = TimeSpan.FromDays(-1);
        private static long listing = -1;
        private static string devices;

        // A list the watchers did not make is taken as matching the devices there are now.
        internal static void Adopt()
        {
            if (listing == Library.Listing) return;
            devices = DeviceChanges.Now();
            listing = Library.Listing;
        }

        // Makes the list again when the devices may have changed, or always when a watcher does not
        // know its camera listed, unless the last one was made less than the spacing ago; true when
        // it did. Reads no name: the watchers find their cameras in the new list.
        internal static bool EnumerateIfDue(bool unsure)
        {
            string now = DeviceChanges.Now();
            if (!unsure && now == devices || Clock.Elapsed - enumeratedAt < Spacing) return false;
            Cameras.Enumerate();
            devices = now;
            listing = Library.Listing;
            enumeratedAt = Clock.Elapsed;
            return true;
        }

        // The cameras of the current list, from the library's list: no device request.
        internal static List<Camera> Listed()
        {
            var listed = new List<Camera>();
            for (uint i = 0; ; i++)
            {
                string name = Library.NameAt(i, false), decorated = Library.NameAt(i, true);
                if (name == null || decorated == null) return listed;
                listed.Add(new Camera((int)i, name, decorated, Library.Listing));
            }
        }
    }

    // Whether the set of capture devices may have changed, asked without a request to any device:
    // the simulated library counts its devices' changes; otherwise the system's capture devices,
    // the /dev/video* nodes on Linux, the capture-category device interfaces on Windows.
    internal static class DeviceChanges
    {
        private static bool? simulated;
        // Tests name a folder of their own: its video* names are then asked in place of any other
        // source, the simulated library's count too.
        internal static string Folder = null;

        internal static string Now()
        {
            if (Folder != null) return VideoNodes(Folder);
            if (simulated != false)
            {
                uint? counted = Native.SimulatedDeviceChanges();
                simulated = counted.HasValue;
                if (counted.HasValue) return counted.Value.ToString();
            }
            return Native.Windows ? CaptureInterfaces() : VideoNodes("/dev");
        }

        private static string VideoNodes(string folder)
        {
            try
            {
                var nodes = new List<string>();
                foreach (string path in Directory.GetFiles(folder, "video*"))
                {
                    string name = Path.GetFileName(path);
                    if (name.Length > 5 && name.Substring(5).TrimStart("0123456789".ToCharArray()).Length == 0) nodes.Add(name);
                }
                nodes.Sort(StringComparer.Ordinal);
                return string.Join(" ", nodes);
            }
            catch (Exception e)
            {
                if (!(e is IOException || e is UnauthorizedAccessException)) throw;
                return null;
            }
        }

        private const uint CM_GET_DEVICE_INTERFACE_LIST_PRESENT = 0;
        private const int CR_SUCCESS = 0;
        private const int CR_BUFFER_SMALL = 0x1A;
        private static Guid KSCATEGORY_CAPTURE = new Guid("65E8773D-8F56-11D0-A3B9-00A0C9223196");

        private static string CaptureInterfaces()
        {
            for (int attempt = 0; attempt < 3; attempt++)  // the list may grow between the size and the list
            {
                uint size;
                if (CfgMgr.CM_Get_Device_Interface_List_SizeW(out size, ref KSCATEGORY_CAPTURE, null, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS)
                    return null;
                var buffer = new char[size];
                int result = CfgMgr.CM_Get_Device_Interface_ListW(ref KSCATEGORY_CAPTURE, null, buffer, size, CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
                if (result == CR_SUCCESS) return new string(buffer);
                if (result != CR_BUFFER_SMALL) return null;
            }
            return null;
        }

        private static class CfgMgr
        {
            [DllImport("cfgmgr32.dll", CharSet = CharSet.Unicode, ExactSpelling = true)]
            internal static extern int CM_Get_Device_Interface_List_SizeW(out uint length, ref Guid interfaceClass, string deviceId, uint flags);
            [DllImport("cfgmgr32.dll", CharSet = CharSet.Unicode, ExactSpelling = true)]
            internal static extern int CM_Get_Device_Interface_ListW(ref Guid interfaceClass, string deviceId, [Out] char[] buffer, uint length, uint flags);
        }

    }

    // What this file knows of the library's process-wide state, under its lock.
    internal static class Library
    {
        private static readonly object Gate = new object();
        internal static long Listing;     // counts the lists built or emptied through this file
        internal static bool Enumerated;  // an enumeration made the current list, no detach emptied it
        internal static int Attached = -1;  // the position attached last through this file; -1: none
        internal static bool LogOpen;

        internal static T Locked<T>(Func<T> body)
        {
            lock (Gate) return body();
        }

        // The name at index, plain or decorated, through the library's two-call protocol; null
        // when the position is not listed.
        internal static string NameAt(uint index, bool decorated)
        {
            // In a buffer too small for the name, the keyword asks for the decorated one.
            int size = Native.GetDevFriendlyNameByIndex(index, decorated ? Encoding.ASCII.GetBytes("PortID\0") : null, 0);
            if (size <= 0) return null;
            var buffer = new byte[size];
            // The copy answers its string's length minus one. Code of the program outside this file
            // may empty the list between the two calls: then the copy delivers nothing.
            if (Native.GetDevFriendlyNameByIndex(index, buffer, (uint)size) != size - 2 || Array.IndexOf(buffer, (byte)0) != size - 1)
                return null;
            return Native.Text(buffer);
        }
    }

    // The eleven functions, from the library that Load picks: the file or folder that
    // HARROWLENSIO_LIBRARY names, else the one beside the program, else the system's search for
    // Harrowlensio.dll (stdcall) on Windows or libharrowlensio.so.1 (the C convention) elsewhere.
    // The binding loads it itself, so that no runtime's own probing (Mono looks in its own lib
    // folder before LD_LIBRARY_PATH) and no library map decides.
    internal static class Native
    {
        internal const string EnvironmentVariable = "HARROWLENSIO_LIBRARY";
        internal static readonly bool Windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
        internal static readonly string FileName = Windows ? "Harrowlensio.dll" : "libharrowlensio.so.1";

        // Winapi is stdcall on Windows and the C convention elsewhere, as the exports are.
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] private delegate int IntFunction();
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] private delegate int IndexFunction(uint index);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] private delegate int LevelFunction(int level);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] private delegate void VoidFunction();
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        private delegate int NameFunction(uint index, [In, Out] byte[] buf, uint bufLen);
        [UnmanagedFunctionPointer(CallingConvention.Winapi, CharSet = CharSet.Ansi)]
        private delegate void PathFunction(string path);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] private delegate uint CountFunction();

        private sealed class Functions
        {
            internal IntFunction GetQRXUVCDevCount, GetSnapLevel, SetOV5640AFTrg, GetGPIOStatus;
            internal NameFunction GetDevFriendlyNameByIndex;
            internal IndexFunction AttachUVCDeviceByIndex, SetOV5640AFMode;
            internal VoidFunction DetachUVCDeviceALL, LOG_UNInit;
            internal PathFunction LOG_Init;
            internal LevelFunction SetGPIO9Level;
            internal CountFunction HarrowlensioSimDeviceChanges;  // the simulated library's alone, else null
        }

        private static readonly object LoadGate = new object();
        private static volatile Functions loaded;

        private static Functions F
        {
            get
            {
                Functions f = loaded;
                if (f != null) return f;
                lock (LoadGate)
                {
                    if (loaded == null) loaded = Load();
                    return loaded;
                }
            }
        }

        internal static int GetQRXUVCDevCount() { return F.GetQRXUVCDevCount(); }
        internal static int GetDevFriendlyNameByIndex(uint index, byte[] buf, uint bufLen) { return F.GetDevFriendlyNameByIndex(index, buf, bufLen); }
        internal static int AttachUVCDeviceByIndex(uint index) { return F.AttachUVCDeviceByIndex(index); }
        internal static void DetachUVCDeviceALL() { F.DetachUVCDeviceALL(); }
        internal static void LOG_Init(string path) { F.LOG_Init(path); }
        internal static void LOG_UNInit() { F.LOG_UNInit(); }
        internal static int GetSnapLevel() { return F.GetSnapLevel(); }
        internal static int SetGPIO9Level(int level) { return F.SetGPIO9Level(level); }
        internal static int SetOV5640AFMode(uint mode) { return F.SetOV5640AFMode(mode); }
        internal static int SetOV5640AFTrg() { return F.SetOV5640AFTrg(); }
        internal static int GetGPIOStatus() { return F.GetGPIOStatus(); }
        // A terminated string of the library as the runtime reads its char strings: in the ANSI
        // code page on Windows, UTF-8 elsewhere.
        internal static string Text(byte[] terminated)
        {
            GCHandle pinned = GCHandle.Alloc(terminated, GCHandleType.Pinned);
            try
            {
                return Marshal.PtrToStringAnsi(pinned.AddrOfPinnedObject());
            }
            finally
            {
                pinned.Free();
            }
        }

        // The simulated library's count of its devices' changes; null from any other library.
        internal static uint? SimulatedDeviceChanges()
        {
            CountFunction count = F.HarrowlensioSimDeviceChanges;
            return count != null ? count() : (uint?)null;
        }

        private static Functions Load()
        {
            var looked = new List<string>();
            string named = Environment.GetEnvironmentVariable(EnvironmentVariable);
            string where;
            IntPtr handle;
            if (!string.IsNullOrEmpty(named))
            {
                where = Directory.Exists(named) ? Path.Combine(named, FileName) : named;
                handle = Open(where, looked);
                if (handle == IntPtr.Zero)
                    throw new HarrowlensioException("the Harrowlensio library that " + EnvironmentVariable + " names could not be loaded: " + looked[0]);
            }
            else
            {
                where = Path.Combine(AppDomain.CurrentDomain.BaseDirectory, FileName);
                handle = File.Exists(where) ? Open(where, looked) : IntPtr.Zero;
                if (handle == IntPtr.Zero)
                {
                    if (looked.Count == 0) looked.Add(where + " (no such file)");
                    where = FileName;
                    handle = Open(where, looked);
                }
                if (handle == IntPtr.Zero)
                    throw new HarrowlensioException(FileName + " could not be loaded: put it beside the program or on the library search path, or set " +
                                                    EnvironmentVariable + " to its file; looked at: " + string.Join("; ", looked));
            }
            return new Functions
            {
                GetQRXUVCDevCount = Bind<IntFunction>(handle, where, "GetQRXUVCDevCount"),
                GetDevFriendlyNameByIndex = Bind<NameFunction>(handle, where, "GetDevFriendlyNameByIndex"),
                AttachUVCDeviceByIndex = Bind<IndexFunction>(handle, where, "AttachUVCDeviceByIndex"),
                DetachUVCDeviceALL = Bind<VoidFunction>(handle, where, "DetachUVCDeviceALL"),
                LOG_Init = Bind<PathFunction>(handle, where, "LOG_Init"),
                LOG_UNInit = Bind<VoidFunction>(handle, where, "LOG_UNInit"),
                GetSnapLevel = Bind<IntFunction>(handle, where, "GetSnapLevel"),
                SetGPIO9Level = Bind<LevelFunction>(handle, where, "SetGPIO9Level"),
                SetOV5640AFMode = Bind<IndexFunction>(handle, where, "SetOV5640AFMode"),
                SetOV5640AFTrg = Bind<IntFunction>(handle, where, "SetOV5640AFTrg"),
                GetGPIOStatus = Bind<IntFunction>(handle, where, "GetGPIOStatus"),
                HarrowlensioSimDeviceChanges = Bind<CountFunction>(handle, null, "HarrowlensioSimDeviceChanges"),
            };
        }

        // The function name of the library at handle; a missing one throws, naming where, or
        // with no where gives null.
        private static T Bind<T>(IntPtr handle, string where, string name) where T : class
        {
            IntPtr address = Windows ? Win.GetProcAddress(handle, name) : Unix.dlsym(handle, name);
            if (address != IntPtr.Zero) return (T)(object)Marshal.GetDelegateForFunctionPointer(address, typeof(T));
            if (where == null) return null;
            throw new HarrowlensioException(where + " is not the Harrowlensio library: it has no function " + name);
        }

        // Loads path (a file, or a name for the system's search); on failure notes why in looked.
        private static IntPtr Open(string path, List<string> looked)
        {
            if (Windows)
            {
                IntPtr handle = Win.LoadLibraryW(path);
                if (handle != IntPtr.Zero) return handle;
                int error = Marshal.GetLastWin32Error();
                looked.Add(path + (error == 193 ? " (does not match this program's width: the 32-bit DLL needs an x86 program)"
                                                : " (" + new System.ComponentModel.Win32Exception(error).Message + ")"));
            }
            else
            {
                const int RTLD_NOW = 2;
                IntPtr handle = Unix.dlopen(path, RTLD_NOW);
                if (handle != IntPtr.Zero) return handle;
                looked.Add(path + " (" + Marshal.PtrToStringAnsi(Unix.dlerror()) + ")");
            }
            return IntPtr.Zero;
        }

        private static class Win
        {
            [DllImport("kernel32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
            internal static extern IntPtr LoadLibraryW(string path);
            [DllImport("kernel32.dll", CharSet = CharSet.Ansi, ExactSpelling = true)]
            internal static extern IntPtr GetProcAddress(IntPtr module, string name);
        }

        private static class Unix
        {
            [DllImport("libdl.so.2")] internal static extern IntPtr dlopen(string path, int mode);
            [DllImport("libdl.so.2")] internal static extern IntPtr dlsym(IntPtr handle, string name);
            [DllImport("libdl.so.2")] internal static extern IntPtr dlerror();
        }
    }
}
