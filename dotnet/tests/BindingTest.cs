// The .NET binding on the simulated library's default scenario: a plain webcam, "Bridge Camera A"
// (node 2, its snapshot latch set) and "Bridge Camera B" (node 5, its GPIO latch set).
// Usage: mono BindingTest.exe [--unloadable EXPECTED-MESSAGE-START]
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;
using Harrowlensio;

static class BindingTest
{
    static int failures;

    static void Check(string what, bool ok, string detail = "")
    {
        Console.WriteLine((ok ? "ok: " : "FAIL: ") + what + (ok || detail == "" ? "" : " (" + detail + ")"));
        if (!ok) failures++;
    }

    // What the call threw: "Type: message", or "" for nothing.
    static string Thrown(Action call)
    {
        try
        {
            call();
        }
        catch (Exception e)
        {
            return e.GetType().Name + ": " + e.Message;
        }
        return "";
    }

    static void CheckThrows(string what, Action call, string expectedStart)
    {
        string thrown = Thrown(call);
        Check(what, thrown.StartsWith(expectedStart, StringComparison.Ordinal), "threw \"" + thrown + "\"");
    }

    [DllImport("libdl.so.2")] static extern IntPtr dlopen(string path, int mode);
    [DllImport("libdl.so.2")] static extern IntPtr dlsym(IntPtr handle, string name);
    delegate void Detach();

    // DetachUVCDeviceALL of the library the binding loads, as another module of the program calls it.
    static Detach OtherModulesDetach()
    {
        string named = Environment.GetEnvironmentVariable("HARROWLENSIO_LIBRARY");
        string path = string.IsNullOrEmpty(named) ? "libharrowlensio.so.1" : Directory.Exists(named) ? Path.Combine(named, "libharrowlensio.so.1") : named;
        const int RTLD_NOW = 2;
        return (Detach)Marshal.GetDelegateForFunctionPointer(dlsym(dlopen(path, RTLD_NOW), "DetachUVCDeviceALL"), typeof(Detach));
    }

    // Another module empties the list again and again while this one lists: a camera that left
    // the list while its names were read throws, and no camera is listed with a name made up.
    static void AListEmptiedWhileItIsReadThrows()
    {
        Detach detach = OtherModulesDetach();
        bool stop = false;
        var other = new Thread(() => { while (!Volatile.Read(ref stop)) detach(); });
        other.Start();
        int thrown = 0, wrong = 0;
        string seen = "";
        for (var trying = System.Diagnostics.Stopwatch.StartNew(); thrown + wrong < 20 && trying.Elapsed < TimeSpan.FromSeconds(5);)
        {
            try
            {
                foreach (Camera c in Cameras.List())
                {
                    string name = c.Index == 0 ? "Bridge Camera A" : "Bridge Camera B";
                    if (c.Name == name && c.DecoratedName == name + (c.Index == 0 ? "$PortID002" : "$PortID005")) continue;
                    wrong++;
                    seen = "listed \"" + c.Name + "\", \"" + c.DecoratedName + "\"";
                }
            }
            catch (HarrowlensioException e)
            {
                if (e.Message == "camera 0 left the list while it was read" || e.Message == "camera 1 left the list while it was read")
                {
                    thrown++;
                    continue;
                }
                wrong++;
                seen = e.Message;
            }
        }
        Volatile.Write(ref stop, true);
        other.Join();
        Check("a list emptied while it is read throws, and lists no name made up", thrown == 20 && wrong == 0,
              thrown + " thrown, " + wrong + " wrong, the last: " + seen);
    }

    static int Main(string[] args)
    {
        if (args.Length == 2 && args[0] == "--unloadable")
        {
            CheckThrows("a library that cannot be used throws HarrowlensioException naming it", () => Cameras.List(), args[1]);
            return failures == 0 ? 0 : 1;
        }

        string logPath = Path.Combine(Path.GetTempPath(), "harrowlensio-dotnet-" + System.Diagnostics.Process.GetCurrentProcess().Id + ".log");
        File.Delete(logPath);
        IReadOnlyList<Camera> list;
        using (new Log(logPath))
        {
            CheckThrows("a second Log while one is open", () => new Log(logPath + ".second"),
                        "HarrowlensioException: cannot open log file \"" + logPath + ".second\": another Log is open");
            list = Cameras.List();
        }
        // The plain webcam's failed probe is logged, as a CR LF line.
        Check("the log holds the enumeration's line", File.ReadAllText(logPath).Contains(":Debug InitControlForDeviceEx fails\r\n"),
              File.ReadAllText(logPath));
        using (new Log(logPath)) { }  // the first one was closed, so another may open
        File.Delete(logPath);
        CheckThrows("a log file that cannot be opened", () => new Log("/nonexistent-folder/x.log"),
                    "HarrowlensioException: cannot open log file \"/nonexistent-folder/x.log\": ");
        CheckThrows("a null log path", () => new Log(null), "ArgumentNullException");
        // A FIFO that nobody reads: the library opens it at once and never waits for a reader, so
        // the Log must not either.
        if (Environment.OSVersion.Platform != PlatformID.Win32NT)
        {
            string fifo = logPath + ".fifo";
            File.Delete(fifo);
            Check("a FIFO made", System.Diagnostics.Process.Start("mkfifo", fifo).WaitForExit(5000) && File.Exists(fifo));
            var opening = new System.Threading.Thread(() => { using (new Log(fifo)) { } });
            opening.Start();
            bool atOnce = opening.Join(5000);
            Check("a Log on a FIFO that nobody reads opens at once", atOnce);
            // A Log that waits for a reader is given one, so that the test ends.
            if (!atOnce) using (new FileStream(fifo, FileMode.Open, FileAccess.Read)) opening.Join();
            File.Delete(fifo);
        }

        Check("two cameras listed", list.Count == 2, list.Count.ToString());
        if (list.Count != 2) return 1;
        Camera a = list[0], b = list[1];
        Check("names", a.Index == 0 && a.Name == "Bridge Camera A" && a.DecoratedName == "Bridge Camera A$PortID002" &&
              b.Index == 1 && b.Name == "Bridge Camera B" && b.DecoratedName == "Bridge Camera B$PortID005",
              a.DecoratedName + ", " + b.DecoratedName);

        // A was attached by the listing: B attaches itself, then A again.
        Latches lb = b.ReadLatches();
        Check("camera B reads its own latches", !lb.Snapshot && lb.Gpio, lb.ToString());
        Check("camera A attaches itself again and reads its snapshot latch", a.SnapshotPressed());
        Check("reading cleared it", !a.SnapshotPressed() && !a.ReadLatches().Gpio);

        CheckThrows("GPIO9 and autofocus", () =>
        {
            b.SetGpio9(true);
            a.SetGpio9(false);
            a.SetAutofocusMode(AutofocusMode.Single);
            b.SetAutofocusMode(AutofocusMode.Continuous);
            a.TriggerAutofocus();
            b.Attach();
        }, "");
        CheckThrows("an autofocus mode that is neither", () => a.SetAutofocusMode((AutofocusMode)3), "ArgumentOutOfRangeException");

        Cameras.DetachAll();
        const string notListed = "HarrowlensioException: camera 1 (\"Bridge Camera B\") is no longer listed: call Cameras.List() again";
        CheckThrows("a camera after DetachAll", () => b.ReadLatches(), notListed);
        CheckThrows("attaching it after DetachAll", () => b.Attach(), notListed);
        Check("the list again", Cameras.List().Count == 2);
        CheckThrows("a camera still at its position in the new list", () => b.SetGpio9(true), "");
        AListEmptiedWhileItIsReadThrows();

        return failures == 0 ? 0 : 1;
    }
}
