"""Harrowlensio from Python: the bridge cameras with their names, attach, the snapshot and GPIO
latches, GPIO9, the sensor's autofocus and the diagnostics log.

    import harrowlensio
    for camera in harrowlensio.cameras():
        with camera:
            print(camera.name, camera.read_latches())
            camera.set_autofocus_mode(harrowlensio.AutofocusMode.CONTINUOUS)

The library is loaded at the first call (see load()).

Threads: any thread may call any function. The library runs its calls one at a time, and its
camera functions act on the camera attached last, so this binding takes one lock of its own
around a camera's attach and the call that acts on it: threads that each use their own Camera
each act on their own camera. A `with camera:` block holds that lock for the whole block, so
other threads' calls into the binding wait until it ends. cameras(), detach_all() and load()
replace the list for every thread: a Camera listed before then raises HarrowlensioError.
"""
import contextlib
import ctypes
import enum
import os
import threading
from dataclasses import dataclass, field
from types import TracebackType
from typing import Callable, Iterator, List, Literal, Optional, Type, Union

from ._library import ENVIRONMENT_VARIABLE, TEXT_ENCODING, HarrowlensioError, LibraryNotFoundError, PathArg
from ._library import encode_path as _encode_path
from ._library import load as _load
from ._library import opened_path as _opened_path

__version__ = "1.0.0"
__all__ = ["Camera", "Latches", "AutofocusMode", "HarrowlensioError", "LibraryNotFoundError",
           "ENVIRONMENT_VARIABLE", "load", "cameras", "detach_all", "log",
           "Events", "Event", "SnapshotPressed", "GpioLatched", "CameraLost", "CameraBack"]

# Held from a camera's attach to the end of the call that acts on it, and around everything that
# changes the records below. Reentrant, so that a `with camera:` block may call the camera.
_lock = threading.RLock()


class _State:
    """What the binding knows of the library: which list the listed cameras come from, how many
    it holds, whether an enumeration made it (or a detach emptied it), which of them is attached
    and whether a log is open."""
    library: Optional[ctypes.CDLL] = None
    listing = 0
    count = 0
    enumerated = False
    attached: Optional[int] = None
    log_open = False

    @classmethod
    def new_listing(cls, count: int, enumerated: bool) -> int:
        cls.listing += 1
        cls.count = count
        cls.enumerated = enumerated
        # The library attaches the first camera of a new list.
        cls.attached = 0 if count > 0 else None
        return cls.listing


def load(path: Optional[PathArg] = None) -> ctypes.CDLL:
    """Loads the library from path (a file or a folder) or, without one, from the environment
    variable HARROWLENSIO_LIBRARY, beside this package or by name; later calls use it. Raises
    LibraryNotFoundError when none loads or the file is not this library."""
    with _lock:
        _State.library = _load(path)
        _State.new_listing(0, enumerated=False)
        _State.log_open = False
        return _State.library


def _lib() -> ctypes.CDLL:
    return _State.library if _State.library is not None else load()


def _what(value: object) -> str:
    return f"{type(value).__name__} {value!r}"


@dataclass(frozen=True)
class Latches:
    """The bridge's latches as one read found them; reading clears them."""
    snapshot: bool
    gpio: bool


class AutofocusMode(enum.IntEnum):
    """The sensor's autofocus modes."""
    SINGLE = 1
    CONTINUOUS = 2


@dataclass(frozen=True)
class Camera:
    """One listed bridge camera: its position in the list, its name, and the name decorated with
    its extension-unit node ("$PortID002"). cameras() makes them; Camera(1) made by hand stands
    for position 1 of whichever list is current when it acts.

    Each call attaches the camera first when another one is attached. In a `with camera:` block
    it is attached for the whole block (the block holds the binding's lock). Leaving the block
    detaches nothing: detach_all() releases every camera."""
    index: int
    name: str = ""
    decorated_name: str = ""
    # The enumeration the camera comes from; None for one made by hand.
    _listing: Optional[int] = field(default=None, init=False, repr=False, compare=False)

    def __post_init__(self) -> None:
        if isinstance(self.index, bool) or not isinstance(self.index, int):
            raise TypeError(f"a camera index is an int, not {_what(self.index)}")
        if self.index < 0:
            raise ValueError(f"a camera index counts from 0, not {self.index}")

    def _label(self) -> str:
        return f"camera {self.index} ({self.name})" if self.name else f"camera {self.index}"

    def _attach(self) -> ctypes.CDLL:
        library = _lib()
        if self._listing is not None and self._listing != _State.listing:
            raise HarrowlensioError(f"{self._label()} is no longer listed: call cameras() again")
        if self.index >= _State.count:
            count = _State.count
            raise IndexError(f"{self._label()} is not listed: the list holds {count} camera"
                             + ("s" if count != 1 else "") + ("" if count else " (call cameras())"))
        if library.AttachUVCDeviceByIndex(self.index) != 1:
            raise HarrowlensioError(f"the library refused to attach {self._label()}")
        _State.attached = self.index
        return library

    def _attached_library(self) -> ctypes.CDLL:
        """The library with this camera attached; the caller holds the lock until it has acted."""
        if self._listing is not None and self._listing != _State.listing or _State.attached != self.index:
            return self._attach()
        return _lib()

    def attach(self) -> "Camera":
        """Makes this camera the one the library's camera functions act on; returns it. Raises
        HarrowlensioError when its list was replaced, IndexError when the list has no such
        position."""
        with _lock:
            self._attach()
        return self

    def __enter__(self) -> "Camera":
        _lock.acquire()
        try:
            self._attach()
        except BaseException:
            _lock.release()
            raise
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        _lock.release()

    def snapshot_pressed(self) -> bool:
        """True when the snapshot button was pressed since the last read (clears the latch)."""
        with _lock:
            return self._attached_library().GetSnapLevel() == 1

    def read_latches(self) -> Latches:
        """The snapshot and GPIO latches (clears both)."""
        with _lock:
            status = self._attached_library().GetGPIOStatus()
        return Latches(snapshot=bool(status & 0x01), gpio=bool(status & 0x04))

    def set_gpio9(self, high: Union[bool, Literal[0, 1]]) -> None:
        """Drives GPIO9 high (True or 1) or low (False or 0); anything else raises TypeError."""
        # bool is an int: True and False pass as 1 and 0.
        if not isinstance(high, int) or high not in (0, 1):
            raise TypeError(f"set_gpio9() takes a bool (or 0 or 1), not {_what(high)}")
        with _lock:
            if self._attached_library().SetGPIO9Level(int(high)) != 1:
                raise HarrowlensioError(f"{self._label()} refused the GPIO9 write")

    def set_autofocus_mode(self, mode: Union[AutofocusMode, Literal[1, 2]]) -> None:
        """Selects AutofocusMode.SINGLE (1) or CONTINUOUS (2): TypeError for a bool or a
        non-integer, ValueError for any other int."""
        if isinstance(mode, bool) or not isinstance(mode, int):
            raise TypeError(f"set_autofocus_mode() takes an AutofocusMode (or 1 or 2), not {_what(mode)}")
        if mode not in (1, 2):
            raise ValueError(f"autofocus mode must be 1 or 2 (AutofocusMode.SINGLE or CONTINUOUS), not {mode!r}")
        with _lock:
            if self._attached_library().SetOV5640AFMode(int(mode)) != 1:
                raise HarrowlensioError(f"{self._label()} is not attached")

    def trigger_autofocus(self) -> None:
        """Starts one focus run (the library reports no failure for it)."""
        with _lock:
            self._attached_library().SetOV5640AFTrg()

    def events(self, interval: float = 0.05) -> "Events":
        """The camera's events as they come, read every interval seconds until stop() or
        Ctrl+C: SnapshotPressed, GpioLatched, CameraLost and CameraBack (see Events)."""
        return Events(self, interval)

    def watch(self, callback: Callable[["Event"], object], interval: float = 0.05) -> "Events":
        """The camera's events passed to callback, one at a time, on a thread of their own,
        until stop(). A callback that raises ends that thread; the exception goes to
        threading.excepthook, which prints it."""
        return _watch.watch(self, callback, interval)


def _name(library: ctypes.CDLL, index: int, decorated: bool) -> str:
    function = library.GetDevFriendlyNameByIndex
    # The decorated name is asked for with the keyword in a buffer too small for the name; the
    # caller holds the lock, so that the copy that follows delivers it to this call.
    keyword = ctypes.create_string_buffer(b"PortID")
    size = function(index, keyword, ctypes.sizeof(keyword)) if decorated else function(index, None, 0)
    if size <= 0:
        raise HarrowlensioError(f"camera {index} is not listed")
    buffer = ctypes.create_string_buffer(size)
    # The copy answers its string's length minus one. Code of the program outside this binding
    # may empty the list between the two calls: then the copy delivers nothing.
    if function(index, buffer, size) != size - 2 or len(buffer.value) != size - 1:
        raise HarrowlensioError(f"camera {index} is not listed")
    return buffer.value.decode(TEXT_ENCODING, errors="replace")


def cameras() -> List[Camera]:
    """Enumerates the bridge cameras afresh and returns them with their names; cameras from an
    earlier call are no longer listed. The first one is attached."""
    with _lock:
        library = _lib()
        count = library.GetQRXUVCDevCount()
        listing = _State.new_listing(count, enumerated=True)
        listed = []
        for i in range(count):
            camera = Camera(i, _name(library, i, False), _name(library, i, True))
            object.__setattr__(camera, "_listing", listing)
            listed.append(camera)
        return listed


def detach_all() -> None:
    """Releases every listed camera and empties the list."""
    with _lock:
        _lib().DetachUVCDeviceALL()
        _State.new_listing(0, enumerated=False)


def _open_as_the_log(path: Union[str, bytes]) -> int:
    """The library's own opens of a log file, in its order: for reading and appending; without
    read access, for appending only (without waiting for a FIFO's reader where the system has
    O_NONBLOCK). Raises the last one's OSError."""
    flags = os.O_APPEND | os.O_CREAT | getattr(os, "O_BINARY", 0) | getattr(os, "O_CLOEXEC", 0)
    try:
        return os.open(path, os.O_RDWR | flags, 0o666)
    except PermissionError:
        return os.open(path, os.O_WRONLY | flags | getattr(os, "O_NONBLOCK", 0), 0o666)


@contextlib.contextmanager
def log(path: PathArg) -> Iterator[PathArg]:
    """The diagnostics log, open for the block: lines are appended to the file at path, which
    is created when missing and needs no read access. Raises OSError with the reason when the
    file cannot be opened for appending, HarrowlensioError when a log is already open."""
    encoded = _encode_path(path)
    with _lock:
        library = _lib()
        if _State.log_open:
            raise HarrowlensioError("a diagnostics log is already open: the library keeps one at a time")
        # The library says nothing when it cannot open the file: its own opens first, to say why.
        try:
            os.close(_open_as_the_log(_opened_path(encoded)))
        except OSError as error:
            raise OSError(error.errno, f"cannot open the log for appending: {error.strerror}", os.fspath(path)) from None
        library.LOG_Init(encoded)
        _State.log_open = True
    try:
        yield path
    finally:
        with _lock:
            library.LOG_UNInit()
            _State.log_open = False


# Last: the watcher is built on the records above.
from . import _watch  # noqa: E402
from ._watch import CameraBack, CameraLost, Event, Events, GpioLatched, SnapshotPressed  # noqa: E402
