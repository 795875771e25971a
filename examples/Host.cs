// An example host in C# over Harrowlensio.cs: lists the bridge cameras with their plain and
// decorated names and reads each one's latches; without a camera it says so and exits with status
// 1. Build: mcs Host.cs Harrowlensio.cs; run: mono Host.exe (the library that HARROWLENSIO_LIBRARY
// names, a file or a folder, else the one beside the program, else the system's).
using System;
using System.Collections.Generic;
using Harrowlensio;

static class Host
{
    static int Main()
    {
        try
        {
            IReadOnlyList<Camera> cameras = Cameras.List();
            if (cameras.Count == 0)
            {
                Console.Error.WriteLine("no bridge camera found");
                return 1;
            }
            Console.WriteLine("found " + cameras.Count + " bridge camera(s)");
            foreach (Camera camera in cameras)
            {
                Console.WriteLine("camera " + camera.Index + ": \"" + camera.Name + "\" (decorated \"" + camera.DecoratedName + "\")");
                Latches latches = camera.ReadLatches();  // attaches this camera first when needed
                Console.WriteLine("camera " + camera.Index + ": snapshot latch " + (latches.Snapshot ? 1 : 0) + ", GPIO latch " + (latches.Gpio ? 1 : 0));
            }
            Cameras.DetachAll();
            Console.WriteLine("released every camera");
            return 0;
        }
        catch (HarrowlensioException e)
        {
            Console.Error.WriteLine(e.Message);
            return 1;
        }
    }
}
