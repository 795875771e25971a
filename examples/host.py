#!/usr/bin/env python3
"""An example host in Python: lists the bridge cameras with their plain and decorated names and
reads each one's snapshot and GPIO latches; without a camera it says so and exits with status 1.
It loads the library that HARROWLENSIO_LIBRARY names (a file or a folder), else the installed one."""
import sys

import harrowlensio


def main() -> int:
    try:
        cameras = harrowlensio.cameras()
        if not cameras:
            print("no bridge camera found", file=sys.stderr)
            return 1
        print(f"found {len(cameras)} bridge camera(s)")
        for camera in cameras:
            print(f'camera {camera.index}: "{camera.name}" (decorated "{camera.decorated_name}")')
            latches = camera.read_latches()
            print(f"camera {camera.index}: snapshot latch {int(latches.snapshot)}, GPIO latch {int(latches.gpio)}")
        harrowlensio.detach_all()
        print("released every camera")
        return 0
    except harrowlensio.HarrowlensioError as error:
        print(error, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
