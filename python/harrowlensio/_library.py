"""Finding and loading the Harrowlensio library, and the eleven functions' C prototypes."""
import ctypes
import os
import sys
from pathlib import Path



class HarrowlensioError(Exception):
    """A Harrowlensio function reported failure."""


class LibraryNotFoundError(HarrowlensioError, OSError):
    """The library could not be loaded; the message lists every place looked at."""

ENVIRONMENT_VARIABLE = "HARROWLENSIO_LIBRARY"

if sys.platform == "win32":
    # The exports are __stdcall: WinDLL, so that the callee removes the arguments.
    _LOADER = ctypes.WinDLL
    LIBRARY_NAMES = ("Harrowlensio.dll",)
    # Names cross the boundary in the system's ANSI code page.
    TEXT_ENCODING = "mbcs"
else:
    _LOADER = ctypes.CDLL
    LIBRARY_NAMES = ("libharrowlensio.so.1", "libharrowlensio.so")
    TEXT_ENCODING = "utf-8"

_c_int, _c_uint, _c_char_p = ctypes.c_int, ctypes.c_uint, ctypes.c_char_p

# name: (restype, argtypes), as in harrowlensio.h.
PROTOTYPES = {
    "GetQRXUVCDevCount": (_c_int, []),
    "GetDevFriendlyNameByIndex": (_c_int, [_c_uint, _c_char_p, _c_uint]),
    "AttachUVCDeviceByIndex": (_c_int, [_c_uint]),
    "DetachUVCDeviceALL": (None, []),
    "LOG_Init": (None, [_c_char_p]),
    "LOG_UNInit": (None, []),
    "GetSnapLevel": (_c_int, []),
    "SetGPIO9Level": (_c_int, [_c_int]),
    "SetOV5640AFMode": (_c_int, [_c_uint]),
    "SetOV5640AFTrg": (_c_int, []),
    "GetGPIOStatus": (_c_int, []),
}


def _declare(library):
    for name, (restype, argtypes) in PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


def _candidates_in(folder):
    return [folder / name for name in LIBRARY_NAMES]


def _load_first(candidates, looked):
    """Loads the first candidate file that exists; notes each one tried in looked."""
    for path in candidates:
        if not path.is_file():
            looked.append(f"{path} (no such file)")
            continue
        try:
            return _LOADER(str(path))
        except OSError as error:
            looked.append(f"{path} ({error})")
    return None


def load(path=None):
    """Loads the library and declares its functions.

    path (a file or a folder), else the environment variable HARROWLENSIO_LIBRARY, decides alone
    when given. Otherwise the library is looked for beside this package, then by name through
    the system's library search. Raises LibraryNotFoundError listing every place looked at.
    """
    looked = []
    explicit = path if path is not None else os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        where = Path(explicit)
        library = _load_first(_candidates_in(where) if where.is_dir() else [where], looked)
        origin = "the path given" if path is not None else ENVIRONMENT_VARIABLE
        if library is None:
            raise LibraryNotFoundError(f"Harrowlensio library not found at {origin}; looked at:\n  " + "\n  ".join(looked))
        return _declare(library)

    library = _load_first(_candidates_in(Path(__file__).resolve().parent), looked)
    if library is None:
        for name in LIBRARY_NAMES:
            try:
                library = _LOADER(name)
                break
            except OSError as error:
                looked.append(f"{name} through the system's library search ({error})")
    if library is None:
        raise LibraryNotFoundError(
            "Harrowlensio library not found; looked at:\n  " + "\n  ".join(looked)
            + f"\nSet {ENVIRONMENT_VARIABLE} to the library file or its folder.")
    return _declare(library)
