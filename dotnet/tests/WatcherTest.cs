// The .NET watcher on the simulated library's cameras ("Bridge Camera A" with its snapshot latch
// set, "Bridge Camera B" with its GPIO latch set), which the test unplugs, plugs in again and
// presses through the entry points that only the simulated library has; and dotnet/README.md's
// watcher example, compiled in beside it as Program, run as a user runs it.
// Usage: mono WatcherTest.exe README.md dotnet/README.md
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;
using System.Threading;
using Harrowlensio;

static class WatcherTest
{
    const string A = "Bridge Camera A", B = "Bridge Camera B";
    const int Snapshot = 0x01, Gpio = 0x04;
    static readonly TimeSpan Fast = TimeSpan.FromMilliseconds(10);
    static int failures;

    [DllImport("libharrowlensio.so.1")] static extern int HarrowlensioSimLeave(string name);
    [DllImport("libharrowlensio.so.1")] static extern int HarrowlensioSimReturn(string name);
    [DllImport("libharrowlensio.so.1")] static extern int HarrowlensioSimPress(string name, int latches);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void Report(IntPtr call);
    [DllImport("libharrowlensio.so.1")] static extern void HarrowlensioSimWatch(Report report);

    static void Check(string what, bool ok, string detail = "")
    {
        Console.WriteLine((ok ? "ok: " : "FAIL: ") + what + (ok || detail == "" ? "" : " (" + detail + ")"));
        if (!ok) failures++;
    }

    // A watcher's events as its thread raises them, as "snapshot 1" (kind, camera position).
    sealed class Seen
    {
        readonly List<string> events = new List<string>();

        public Seen(Watcher watcher)
        {
            watcher.SnapshotPressed += (sender, e) => Add("snapshot " + e.Camera.Index);
            watcher.GpioLatched += (sender, e) => Add("gpio " + e.Camera.Index);
            watcher.Lost += (sender, e) => Add("lost " + e.Camera.Index + " " + e.Reason);
            watcher.Returned += (sender, e) => Add("back " + e.Camera.Index);
        }

        public void Add(string e)
        {
            lock (events)
            {
                events.Add(e);
                Monitor.PulseAll(events);
            }
        }

        public int Count { get { lock (events) return events.Count; } }

        public bool WaitFor(int count)
        {
            lock (events)
            {
                var waited = Stopwatch.StartNew();
                while (events.Count < count && waited.Elapsed < TimeSpan.FromSeconds(5))
                    Monitor.Wait(events, TimeSpan.FromMilliseconds(100));
                if (events.Count < count) Check("event " + count + " comes", false, string.Join(", ", events));
                return events.Count >= count;
            }
        }

        public override string ToString() { lock (events) return string.Join(", ", events); }
    }

    static Camera Listed(string name)
    {
        return Cameras.List().First(c => c.Name == name);
    }

    static void PressesComeOnceEachInOrder()
    {
        using (var watcher = new Watcher(Listed(B), Fast))
        {
            var seen = new Seen(watcher);
            watcher.Start();
            seen.WaitFor(1);
            foreach (int latches in new[] { Snapshot, Gpio, Snapshot | Gpio, Snapshot })
            {
                int expected = seen.Count + (latches == (Snapshot | Gpio) ? 2 : 1);
                HarrowlensioSimPress(B, latches);
                seen.WaitFor(expected);
            }
            Thread.Sleep(50);
            Check("presses come once each, in order, from the watcher's own camera",
                  seen.ToString() == "gpio 1, snapshot 1, gpio 1, snapshot 1, gpio 1, snapshot 1", seen.ToString());
        }
    }

    // The simulated library reports every COM call the library makes: an enumeration or an
    // attach initialises COM, and each enumeration begins with a detach, which uninitialises it.
    static int comCalls, enumerations;
    static readonly Report CountComCall = call =>
    {
        Interlocked.Increment(ref comCalls);
        if (Marshal.PtrToStringAnsi(call) == "CoUninitialize") Interlocked.Increment(ref enumerations);
    };

    static void WhileTheCameraIsThereNothingButItsLatchesIsAsked()
    {
        using (var watcher = new Watcher(Listed(B), Fast))
        {
            var seen = new Seen(watcher);
            HarrowlensioSimPress(B, Gpio);
            watcher.Start();
            seen.WaitFor(1);
            HarrowlensioSimWatch(CountComCall);
            Thread.Sleep(200);
            HarrowlensioSimWatch(null);
        }
        Check("while its camera is there, a watcher neither enumerates nor attaches", comCalls == 0, comCalls + " COM calls");
    }

    static void ACameraThatLeavesAndReturnsIsLostAndBackOnceEach()
    {
        using (var watcher = new Watcher(Listed(A), Fast))
        {
            var seen = new Seen(watcher);
            HarrowlensioSimPress(A, Snapshot);
            watcher.Start();
            seen.WaitFor(1);
            HarrowlensioSimLeave(A);
            seen.WaitFor(2);
            Check("a camera that is gone takes no press", HarrowlensioSimPress(A, Snapshot) == 0);
            HarrowlensioSimWatch(CountComCall);
            Thread.Sleep(250);  // enumerations that find it missing: one each 100 ms at most
            HarrowlensioSimWatch(null);
            HarrowlensioSimReturn(A);
            seen.WaitFor(3);
            HarrowlensioSimPress(A, Snapshot);
            seen.WaitFor(4);
            Thread.Sleep(50);
            Check("a camera that leaves and returns is lost and back once each",
                  seen.ToString() == "snapshot 0, lost 0 no longer listed, back 0, snapshot 0", seen.ToString());
            Check("while it is missing, the list is made again at a bounded rate",
                  enumerations >= 1 && enumerations <= 3, enumerations + " enumerations");
        }
    }

    static void TwoWatchersOnTwoCamerasFollowTheirOwn()
    {
        IReadOnlyList<Camera> list = Cameras.List();
        using (Watcher onA = new Watcher(list[0], Fast), onB = new Watcher(list[1], Fast))
        {
            Seen seenA = new Seen(onA), seenB = new Seen(onB);
            HarrowlensioSimPress(A, Snapshot);
            HarrowlensioSimPress(B, Gpio);
            onA.Start();
            onB.Start();
            seenA.WaitFor(1);
            seenB.WaitFor(1);
            HarrowlensioSimPress(A, Gpio);
            HarrowlensioSimPress(B, Snapshot);
            seenA.WaitFor(2);
            seenB.WaitFor(2);
            HarrowlensioSimLeave(A);
            seenA.WaitFor(3);
            HarrowlensioSimPress(B, Gpio);  // B is now first in the list
            seenB.WaitFor(3);
            HarrowlensioSimReturn(A);
            seenA.WaitFor(4);
            Thread.Sleep(50);
            Check("two watchers on two cameras: each reports its own",
                  seenA.ToString() == "snapshot 0, gpio 0, lost 0 no longer listed, back 0" &&
                  seenB.ToString() == "gpio 1, snapshot 1, gpio 0", seenA + " / " + seenB);
        }
    }

    static void StopEndsTheWatcherWithinOneInterval()
    {
        var watcher = new Watcher(Listed(B), TimeSpan.FromSeconds(30));
        var seen = new Seen(watcher);
        HarrowlensioSimPress(B, Gpio);
        watcher.Start();
        seen.WaitFor(1);
        Thread.Sleep(50);  // now in its 30 s wait
        var stopping = Stopwatch.StartNew();
        watcher.Stop();
        Check("Stop ends the watcher within one interval", stopping.Elapsed < TimeSpan.FromSeconds(1), stopping.Elapsed.ToString());
        HarrowlensioSimPress(B, Gpio);
        Thread.Sleep(50);
        Check("a stopped watcher raises nothing", seen.Count == 1, seen.ToString());
    }

    static void DisposeInsideItsHandler()
    {
        var watcher = new Watcher(Listed(B), Fast);
        var seen = new Seen(watcher);
        var disposed = new ManualResetEvent(false);
        watcher.SnapshotPressed += (sender, e) =>
        {
            watcher.Dispose();
            disposed.Set();
        };
        HarrowlensioSimPress(B, Snapshot | Gpio);  // one read, two events
        watcher.Start();
        Check("Dispose from inside a handler returns", disposed.WaitOne(5000));
        HarrowlensioSimPress(B, Snapshot);
        Thread.Sleep(50);
        Check("the event whose handler disposed the watcher is its last", seen.ToString() == "snapshot 1", seen.ToString());
    }

    static void DisposeFromAnotherThreadDuringAnEvent()
    {
        var watcher = new Watcher(Listed(B), Fast);
        var seen = new Seen(watcher);
        var inHandler = new ManualResetEvent(false);
        var release = new ManualResetEvent(false);
        watcher.SnapshotPressed += (sender, e) =>
        {
            inHandler.Set();
            release.WaitOne(5000);
        };
        HarrowlensioSimPress(B, Snapshot | Gpio);
        watcher.Start();
        inHandler.WaitOne(5000);
        var disposer = new Thread(watcher.Dispose);
        disposer.Start();
        bool waited = !disposer.Join(100);
        release.Set();
        bool returned = disposer.Join(5000);
        HarrowlensioSimPress(B, Snapshot);
        Thread.Sleep(50);
        Check("Dispose from another thread waits for the running handler, then returns", waited && returned);
        Check("no event after Dispose has returned", seen.ToString() == "snapshot 1", seen.ToString());
    }

    static void ArgumentsAreChecked()
    {
        Camera camera = Listed(B);
        var refused = new List<string>();
        foreach (TimeSpan interval in new[] { TimeSpan.Zero, TimeSpan.FromSeconds(-1), TimeSpan.FromDays(30) })
        {
            try { new Watcher(camera, interval); } catch (ArgumentOutOfRangeException) { refused.Add(interval.ToString()); }
        }
        Check("an interval that is not positive or is too long is refused", refused.Count == 3, string.Join(", ", refused));
        var watcher = new Watcher(camera, Fast);
        watcher.Start();
        string again = "";
        try { watcher.Start(); } catch (InvalidOperationException e) { again = e.Message; }
        watcher.Dispose();
        Check("a watcher starts once", again == "a Watcher starts once", again);
        Cameras.DetachAll();
        string stale = "";
        try { new Watcher(camera, Fast).Start(); } catch (HarrowlensioException e) { stale = e.Message; }
        Check("a watcher of a camera no longer listed does not start", stale.EndsWith("is no longer listed: call Cameras.List() again"), stale);
    }

    // The README's example as a user runs it: its first line, then Enter.
    sealed class Lines : TextWriter
    {
        readonly StringBuilder line = new StringBuilder();
        public readonly List<string> Written = new List<string>();
        public override Encoding Encoding { get { return Encoding.UTF8; } }
        public override void Write(char c)
        {
            lock (Written)
            {
                if (c == '\n')
                {
                    Written.Add(line.ToString().TrimEnd('\r'));
                    line.Clear();
                    Monitor.PulseAll(Written);
                }
                else line.Append(c);
            }
        }
    }

    sealed class Enter : TextReader
    {
        public readonly ManualResetEvent Pressed = new ManualResetEvent(false);
        public override string ReadLine()
        {
            Pressed.WaitOne();
            return "";
        }
    }

    static void TheReadmeExampleRunsUntilEnter()
    {
        TextWriter output = Console.Out;
        var lines = new Lines();
        var enter = new Enter();
        Console.SetOut(lines);
        Console.SetIn(enter);
        var main = new Thread(() => typeof(Program).GetMethod("Main", System.Reflection.BindingFlags.Static | System.Reflection.BindingFlags.NonPublic).Invoke(null, null));
        main.Start();
        string first;
        lock (lines.Written)
        {
            if (lines.Written.Count == 0) Monitor.Wait(lines.Written, 5000);
            first = lines.Written.FirstOrDefault();
        }
        var stopping = Stopwatch.StartNew();
        enter.Pressed.Set();
        bool ended = main.Join(5000);
        Console.SetOut(output);
        Check("dotnet/README.md's example reports the press", first == "camera 0 (\"Bridge Camera A\"): snapshot button pressed", first);
        Check("it ends on Enter within an interval", ended && stopping.Elapsed < TimeSpan.FromSeconds(1), stopping.Elapsed.ToString());
    }

    // The README's fragment is the example's, line by line.
    static void TheProjectsReadmeShowsTheExample(string readme, string bindingReadme)
    {
        Func<string, string[]> firstBlock = path =>
            Regex.Match(File.ReadAllText(path), "```csharp\n(.*?)```", RegexOptions.Singleline).Groups[1].Value
                .Split('\n').Select(l => l.Trim()).Where(l => l != "").ToArray();
        string[] fragment = firstBlock(readme), example = firstBlock(bindingReadme);
        int at = 0;
        foreach (string line in fragment) at = at < 0 ? -1 : Array.IndexOf(example, line, at);
        Check("README.md's .NET fragment is dotnet/README.md's example", fragment.Length > 5 && at >= 0, string.Join("\n", fragment));
    }

    static int Main(string[] args)
    {
        WatchedLists.Spacing = TimeSpan.FromMilliseconds(100);  // a camera comes back sooner
        TheReadmeExampleRunsUntilEnter();  // first: camera A's snapshot latch is still set
        TheProjectsReadmeShowsTheExample(args[0], args[1]);
        PressesComeOnceEachInOrder();
        WhileTheCameraIsThereNothingButItsLatchesIsAsked();
        ACameraThatLeavesAndReturnsIsLostAndBackOnceEach();
        TwoWatchersOnTwoCamerasFollowTheirOwn();
        StopEndsTheWatcherWithinOneInterval();
        DisposeInsideItsHandler();
        DisposeFromAnotherThreadDuringAnEvent();
        ArgumentsAreChecked();
        return failures == 0 ? 0 : 1;
    }
}
