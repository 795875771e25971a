"""Watching one camera: its latches read at an interval, reported as events, and the camera
followed when it leaves and comes back.

Through the library a camera that is gone reads as one where nothing was pressed, so the
watcher asks the system, without a request to any device, whether the set of capture devices
may have changed, and enumerates only then and while its camera is missing, at most twice a
second over all watchers: an enumeration detaches every camera and probes them all."""
import ctypes
import math
import os
import sys
import threading
import time
from dataclasses import dataclass
from types import TracebackType
from typing import Callable, ClassVar, Iterator, List, Optional, Type, Union

from . import Camera, _lib, _lock, _name, _State, cameras

ENUMERATION_SPACING = 0.5  # seconds between two enumerations of the watchers


@dataclass(frozen=True)
class _CameraEvent:
    camera: Camera
    time: float  # seconds since the epoch
    _words: ClassVar[str] = ""

    def __str__(self) -> str:
        return f"{_label(self.camera)}: {self._words}"


@dataclass(frozen=True)
class SnapshotPressed(_CameraEvent):
    """The snapshot button was pressed since the last read."""
    _words: ClassVar[str] = "snapshot button pressed"


@dataclass(frozen=True)
class GpioLatched(_CameraEvent):
    """The GPIO latch was set since the last read."""
    _words: ClassVar[str] = "GPIO latch set"


@dataclass(frozen=True)
class CameraLost(_CameraEvent):
    """The camera is no longer listed (reason says how that was found); camera is the camera as
    it was last listed. Nothing is reported of it until CameraBack."""
    reason: str = ""

    def __str__(self) -> str:
        return f"{_label(self.camera)}: camera lost ({self.reason})"


@dataclass(frozen=True)
class CameraBack(_CameraEvent):
    """The camera is listed again, maybe at another position: camera is it as listed now."""
    _words: ClassVar[str] = "camera back"


Event = Union[SnapshotPressed, GpioLatched, CameraLost, CameraBack]


def _label(camera: Camera) -> str:
    return f'camera {camera.index} "{camera.name}"'


def _video_nodes() -> object:
    try:
        return frozenset(n for n in os.listdir("/dev") if n.startswith("video") and n[5:].isdigit())
    except OSError:
        return None


class _Guid(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                ("data4", ctypes.c_uint8 * 8)]


KSCATEGORY_CAPTURE = _Guid(0x65E8773D, 0x8F56, 0x11D0, (ctypes.c_uint8 * 8)(0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96))
CM_GET_DEVICE_INTERFACE_LIST_PRESENT = 0
CR_SUCCESS = 0
CR_BUFFER_SMALL = 0x1A


def _capture_interfaces() -> object:
    """The present capture-category device interfaces, as the Plug and Play manager lists them."""
    cfgmgr32 = ctypes.windll.cfgmgr32  # type: ignore[attr-defined]
    for _ in range(3):  # the list may grow between the size and the list
        size = ctypes.c_ulong(0)
        if cfgmgr32.CM_Get_Device_Interface_List_SizeW(ctypes.byref(size), ctypes.byref(KSCATEGORY_CAPTURE), None,
                                                        CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS:
            return None
        buffer = ctypes.create_unicode_buffer(size.value)
        result = cfgmgr32.CM_Get_Device_Interface_ListW(ctypes.byref(KSCATEGORY_CAPTURE), None, buffer, size.value,
                                                        CM_GET_DEVICE_INTERFACE_LIST_PRESENT)
        if result == CR_SUCCESS:
            return buffer[:size.value]
        if result != CR_BUFFER_SMALL:
            return None
    return None


def _device_changes(library: object) -> Callable[[], object]:
    """What changes when the set of capture devices may have changed: the simulated library's
    own count of its devices' changes, else the system's list of capture devices."""
    counter = getattr(library, "HarrowlensioSimDeviceChanges", None)
    if counter is not None:
        return counter
    return _capture_interfaces if sys.platform == "win32" else _video_nodes


class _Shared:
    """What the watchers share: the last enumeration one of them made, the list it made and the
    devices seen before it."""
    enumerated_at = -math.inf
    listing = -1
    library: Optional[object] = None
    changes: Callable[[], object] = _video_nodes
    devices: object = None


def _changes_now(library: object) -> object:
    if _Shared.library is not library:
        _Shared.library, _Shared.changes = library, _device_changes(library)
    return _Shared.changes()


def _listed() -> List[Camera]:
    """The cameras of the current list, with their names, read from the library's list (no
    device request); the caller holds the lock."""
    library = _lib()
    listed = []
    for i in range(_State.count):
        camera = Camera(i, _name(library, i, False), _name(library, i, True))
        object.__setattr__(camera, "_listing", _State.listing)
        listed.append(camera)
    return listed


def _wait(stopped: threading.Event, seconds: float) -> None:
    # A lock's wait takes no Ctrl+C on Windows before Python 3.14: wait there in short turns.
    if sys.platform != "win32" or threading.current_thread() is not threading.main_thread():
        stopped.wait(seconds)
        return
    end = time.monotonic() + seconds
    while not stopped.is_set() and time.monotonic() < end:
        stopped.wait(min(0.05, end - time.monotonic()))


class Events:
    """The events of one camera, from Camera.events(): iterate it to receive them as they come.

    Each turn reads the camera's latches once (the reads clear them) and waits interval
    seconds. When the camera is no longer listed, CameraLost comes once; while it is missing
    nothing is read and the list is made again at most twice a second, until the camera is
    listed again (the same decorated name and, among cameras of that name, the same place
    among them): then CameraBack, and its events go on. stop(), from any thread, ends the
    iteration at once, as does leaving a `with` block; Ctrl+C raises KeyboardInterrupt in the
    thread iterating, at once too.

    An enumeration the watcher makes replaces the list, as cameras() does: Camera objects
    listed before raise HarrowlensioError; list them again."""

    def __init__(self, camera: Camera, interval: float) -> None:
        if isinstance(interval, bool) or not isinstance(interval, (int, float)):
            raise TypeError(f"an interval is a number of seconds, not {type(interval).__name__} {interval!r}")
        if not 0 < interval < math.inf:
            raise ValueError(f"an interval is a positive number of seconds, not {interval!r}")
        self._interval = float(interval)
        self._stopped = threading.Event()
        self._thread: Optional[threading.Thread] = None
        with _lock:
            camera.attach()  # raises as every call does when the camera is not listed
            listed = _listed()
            self._camera = listed[camera.index]
            self._rank = [c.decorated_name for c in listed[:camera.index]].count(self._camera.decorated_name)
            self._listing = _State.listing
            if _Shared.listing != _State.listing:
                # A list the watchers did not make: taken as matching the devices there are now.
                _Shared.devices, _Shared.listing = _changes_now(_lib()), _State.listing
        self._present = True
        self._turns = self._run()

    def __iter__(self) -> "Events":
        return self

    def __next__(self) -> Event:
        return next(self._turns)

    def stop(self) -> None:
        """Ends the iteration: it yields no further event. From another thread than the one
        iterating, the iteration ends at once, or after the library call it is in; for the
        watcher of Camera.watch(), this waits until its thread has ended."""
        self._stopped.set()
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join()

    def __enter__(self) -> "Events":
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.stop()

    def _run(self) -> Iterator[Event]:
        while not self._stopped.is_set():
            for event in self._turn():
                if self._stopped.is_set():
                    return
                yield event
            _wait(self._stopped, self._interval)

    def _turn(self) -> List[Event]:
        """One turn: the list made again when it is due, the camera found again in a new list,
        then its latches read if it is there."""
        events: List[Event] = []
        with _lock:
            library = _lib()
            devices = _changes_now(library)
            if (not self._present or devices != _Shared.devices) and \
                    time.monotonic() - _Shared.enumerated_at >= ENUMERATION_SPACING:
                cameras()
                _Shared.devices, _Shared.listing, _Shared.enumerated_at = devices, _State.listing, time.monotonic()
            if self._listing != _State.listing:
                self._listing = _State.listing
                events += self._find_again()
            if self._present:
                if _State.attached != self._camera.index:
                    self._camera.attach()
                status = library.GetGPIOStatus()
                now = time.time()
                if status & 0x01:
                    events.append(SnapshotPressed(self._camera, now))
                if status & 0x04:
                    events.append(GpioLatched(self._camera, now))
        return events

    def _find_again(self) -> List[Event]:
        same = [c for c in _listed() if c.decorated_name == self._camera.decorated_name]
        now = time.time()
        if len(same) <= self._rank:
            if not self._present:
                return []
            self._present = False
            return [CameraLost(self._camera, now, "no longer listed")]
        self._camera = same[self._rank]
        if self._present:
            return []
        self._present = True
        return [CameraBack(self._camera, now)]


def watch(camera: Camera, callback: Callable[[Event], object], interval: float) -> Events:
    """Camera.watch(): the camera's events, each passed to callback on a thread of their own."""
    events = Events(camera, interval)

    def run() -> None:
        for event in events:
            callback(event)
    events._thread = threading.Thread(target=run, name=f"harrowlensio watcher of {_label(camera)}", daemon=True)
    events._thread.start()
    return events
