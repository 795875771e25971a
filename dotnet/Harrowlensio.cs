// Harrowlensio for .NET: the bridge cameras as objects over the library's eleven functions,
// failures as HarrowlensioException. Add this one file to a project; the program loads
// Harrowlensio.dll on Windows (the 32-bit DLL needs an x86 program) and libharrowlensio.so.1 on
// Linux.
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
// What throws: HarrowlensioException for what the library refused or a library that cannot be
// loaded (the message says what, in words); ArgumentOutOfRangeException for an autofocus mode
// that is neither member; ArgumentNullException for a null log path.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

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
                int count = Native.GetQRXUVCDevCount();
                Library.Listing++;
                Library.Attached = count > 0 ? 0 : -1;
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

        /// <summary>Releases every listed camera and empties the list: every Camera throws until a
        /// new list holds it.</summary>
        public static void DetachAll()
        {
            Library.Locked(() =>
            {
                Native.DetachUVCDeviceALL();
                Library.Listing++;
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
            if (Native.AttachUVCDeviceByIndex((uint)Index) != 1) throw NotListed();
            Library.Attached = Index;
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
                // The library reports nothing when its open fails: try the same open first.
                try
                {
                    using (new FileStream(path, FileMode.Append, FileAccess.Write, FileShare.ReadWrite)) { }
                }
                catch (Exception e)
                {
                    if (!(e is IOException || e is UnauthorizedAccessException || e is ArgumentException ||
                          e is NotSupportedException || e is System.Security.SecurityException))
                        throw;
                    throw new HarrowlensioException("cannot open log file \"" + path + "\": " + e.Message, e);
                }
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

    // What this file knows of the library's process-wide state, under its lock.
    internal static class Library
    {
        private static readonly object Gate = new object();
        internal static long Listing;     // counts the lists built or emptied through this file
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
            int size = Native.GetDevFriendlyNameByIndex(index, decorated ? new StringBuilder("PortID") : null, 0);
            if (size <= 0) return null;
            var buffer = new StringBuilder(size);
            Native.GetDevFriendlyNameByIndex(index, buffer, (uint)size);
            return buffer.ToString();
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
        private static readonly bool Windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
        internal static readonly string FileName = Windows ? "Harrowlensio.dll" : "libharrowlensio.so.1";

        // Winapi is stdcall on Windows and the C convention elsewhere, as the exports are.
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] private delegate int IntFunction();
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] private delegate int IndexFunction(uint index);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] private delegate int LevelFunction(int level);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)] private delegate void VoidFunction();
        [UnmanagedFunctionPointer(CallingConvention.Winapi, CharSet = CharSet.Ansi)]
        private delegate int NameFunction(uint index, StringBuilder buf, uint bufLen);
        [UnmanagedFunctionPointer(CallingConvention.Winapi, CharSet = CharSet.Ansi)]
        private delegate void PathFunction(string path);

        private sealed class Functions
        {
            internal IntFunction GetQRXUVCDevCount, GetSnapLevel, SetOV5640AFTrg, GetGPIOStatus;
            internal NameFunction GetDevFriendlyNameByIndex;
            internal IndexFunction AttachUVCDeviceByIndex, SetOV5640AFMode;
            internal VoidFunction DetachUVCDeviceALL, LOG_UNInit;
            internal PathFunction LOG_Init;
            internal LevelFunction SetGPIO9Level;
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
        internal static int GetDevFriendlyNameByIndex(uint index, StringBuilder buf, uint bufLen) { return F.GetDevFriendlyNameByIndex(index, buf, bufLen); }
        internal static int AttachUVCDeviceByIndex(uint index) { return F.AttachUVCDeviceByIndex(index); }
        internal static void DetachUVCDeviceALL() { F.DetachUVCDeviceALL(); }
        internal static void LOG_Init(string path) { F.LOG_Init(path); }
        internal static void LOG_UNInit() { F.LOG_UNInit(); }
        internal static int GetSnapLevel() { return F.GetSnapLevel(); }
        internal static int SetGPIO9Level(int level) { return F.SetGPIO9Level(level); }
        internal static int SetOV5640AFMode(uint mode) { return F.SetOV5640AFMode(mode); }
        internal static int SetOV5640AFTrg() { return F.SetOV5640AFTrg(); }
        internal static int GetGPIOStatus() { return F.GetGPIOStatus(); }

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
            };
        }

        private static T Bind<T>(IntPtr handle, string where, string name) where T : class
        {
            IntPtr address = Windows ? Win.GetProcAddress(handle, name) : Unix.dlsym(handle, name);
            if (address == IntPtr.Zero)
                throw new HarrowlensioException(where + " is not the Harrowlensio library: it has no function " + name);
            return (T)(object)Marshal.GetDelegateForFunctionPointer(address, typeof(T));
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
