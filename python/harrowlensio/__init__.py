"""Harrowlensio from Python: the bridge cameras with their names, attach, the snapshot and GPIO
latches, GPIO9, the sensor's autofocus and the diagnostics log.

    import harrowlensio
    for camera in harrowlensio.cameras():
        print(camera.name, camera.read_latches())

The library is loaded at the first call (see load()). One caller thread at a time, as for the C
library: its state is process-wide.
"""
import contextlib
import ctypes
import os
from dataclasses import dataclass

from ._library import ENVIRONMENT_VARIABLE, TEXT_ENCODING, HarrowlensioError, LibraryNotFoundError
from ._library import load as _load

__version__ = "1.0.0"
__all__ = ["Camera", "Latches", "HarrowlensioError", "LibraryNotFoundError", "ENVIRONMENT_VARIABLE",
           "load", "cameras", "detach_all", "log"]

_library = None
# Which enumeration the listed cameras come from, and which of them is attached: a Camera acts
# on itself, attaching itself first when another one is attached.
_listing = 0
_attached = None


def load(path=None):
    """Loads the library from path (a file or a folder) or, without one, from the environment
    variable HARROWLENSIO_LIBRARY, beside this package or by name; later calls use it."""
    global _library, _listing, _attached
    _library = _load(path)
    _listing += 1
    _attached = None
    return _library


def _lib():
    return _library if _library is not None else load()


@dataclass(frozen=True)
class Latches:
    """The bridge's latches as one read found them; reading clears them."""
    snapshot: bool
    gpio: bool


@dataclass(frozen=True)
class Camera:
    """One listed bridge camera: its position in the list, its name, and the name decorated with
    its extension-unit node ("$PortID002")."""
    index: int
    name: str
    decorated_name: str
    listing: int

    def attach(self):
        """Makes this camera the one the library's camera functions act on; returns it."""
        global _attached
        if self.listing != _listing or _lib().AttachUVCDeviceByIndex(self.index) != 1:
            raise HarrowlensioError(f"camera {self.index} ({self.name}) is no longer listed: call cameras() again")
        _attached = self.index
        return self

    def _attached_library(self):
        if self.listing != _listing or _attached != self.index:
            self.attach()
        return _lib()

    def snapshot_pressed(self):
        """True when the snapshot button was pressed since the last read (clears the latch)."""
        return self._attached_library().GetSnapLevel() == 1

    def read_latches(self):
        """The snapshot and GPIO latches (clears both)."""
        status = self._attached_library().GetGPIOStatus()
        return Latches(snapshot=bool(status & 0x01), gpio=bool(status & 0x04))

    def set_gpio9(self, high):
        """Drives GPIO9 high or low."""
        if self._attached_library().SetGPIO9Level(1 if high else 0) != 1:
            raise HarrowlensioError(f"camera {self.index} ({self.name}) refused the GPIO9 write")

    def set_autofocus_mode(self, mode):
        """Autofocus mode 1 or 2."""
        if mode not in (1, 2):
            raise ValueError(f"autofocus mode must be 1 or 2, not {mode!r}")
        if self._attached_library().SetOV5640AFMode(mode) != 1:
            raise HarrowlensioError(f"camera {self.index} ({self.name}) is not attached")

    def trigger_autofocus(self):
        """Starts one focus run (the library reports no failure for it)."""
        self._attached_library().SetOV5640AFTrg()


def _name(library, index, decorated):
    function = library.GetDevFriendlyNameByIndex
    # The decorated name is asked for with the keyword in a buffer too small for the name.
    keyword = ctypes.create_string_buffer(b"PortID")
    size = function(index, keyword, ctypes.sizeof(keyword)) if decorated else function(index, None, 0)
    if size <= 0:
        raise HarrowlensioError(f"camera {index} is not listed")
    buffer = ctypes.create_string_buffer(size)
    function(index, buffer, size)
    return buffer.value.decode(TEXT_ENCODING, errors="replace")


def cameras():
    """Enumerates the bridge cameras afresh and returns them with their names; cameras from an
    earlier call are no longer listed. The first one is attached."""
    global _listing, _attached
    library = _lib()
    count = library.GetQRXUVCDevCount()
    _listing += 1
    _attached = 0 if count > 0 else None
    return [Camera(i, _name(library, i, False), _name(library, i, True), _listing) for i in range(count)]


def detach_all():
    """Releases every listed camera and empties the list."""
    global _listing, _attached
    _lib().DetachUVCDeviceALL()
    _listing += 1
    _attached = None


@contextlib.contextmanager
def log(path):
    """The diagnostics log, open for the block: lines are appended to the file at path."""
    path = os.fspath(path)
    encoded = path.encode(TEXT_ENCODING) if isinstance(path, str) else path
    library = _lib()
    library.LOG_Init(encoded)
    try:
        yield path
    finally:
        library.LOG_UNInit()
