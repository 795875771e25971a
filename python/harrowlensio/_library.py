"""Finding and loading the Harrowlensio library, and the eleven functions' C prototypes."""
import ctypes
import os
import sys
from pathlib import Path
from typing import List, Optional, Sequence, Tuple, Union

# A path as open() takes it.
PathArg = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]


class HarrowlensioError(Exception):
    """A Harrowlensio function reported failure."""
    __module__ = "harrowlensio"


class LibraryNotFoundError(HarrowlensioError, OSError):
    """The library could not be loaded, or the file loaded is not it; the message names every
    place looked at, or the file and the function it lacks."""
    __module__ = "harrowlensio"


ENVIRONMENT_VARIABLE = "HARROWLENSIO_LIBRARY"

if sys.platform == "win32":
    # The exports are __stdcall: WinDLL, so that the callee removes the arguments.
    _LOADER = ctypes.WinDLL
    LIBRARY_NAMES = ("Harrowlensio.dll",)
    # Names and paths cross the boundary in the system's ANSI code page.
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


def encode_path(path: PathArg) -> bytes:
    """path as the library's fopen receives it: the file system's bytes, on Windows the ANSI
    code page (a character outside it raises UnicodeEncodeError)."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        return path
    return path.encode(TEXT_ENCODING) if sys.platform == "win32" else os.fsencode(path)


def opened_path(encoded: bytes) -> Union[str, bytes]:
    """The file that the library's fopen of encoded opens, for Python's open()."""
    # Python reads a bytes path on Windows as UTF-8, the C runtime as the ANSI code page.
    return encoded.decode(TEXT_ENCODING) if sys.platform == "win32" else encoded


def _declare(library: ctypes.CDLL, where: str) -> ctypes.CDLL:
    for name, (restype, argtypes) in PROTOTYPES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise LibraryNotFoundError(
                f"{where} is not the Harrowlensio library: it has no function {name}") from None
        function.restype = restype
        function.argtypes = argtypes
    return library


def _candidates_in(folder: Path) -> List[Path]:
    return [folder / name for name in LIBRARY_NAMES]


def _load_first(candidates: Sequence[Path], looked: List[str]) -> Optional[Tuple[ctypes.CDLL, str]]:
    """Loads the first candidate file that exists; notes each one tried in looked."""
    for path in candidates:
        if not path.is_file():
            looked.append(f"{path} (no such file)")
            continue
        try:
            return _LOADER(str(path)), str(path)
        except OSError as error:
            looked.append(f"{path} ({error})")
    return None


def load(path: Optional[PathArg] = None) -> ctypes.CDLL:
    """Loads the library and declares its functions.

    path (a file or a folder), else the environment variable HARROWLENSIO_LIBRARY, decides alone
    when given. Otherwise the library is looked for beside this package, then by name through
    the system's library search. Raises LibraryNotFoundError listing every place looked at, or
    naming the file loaded and the first of the eleven functions that it lacks.
    """
    looked: List[str] = []
    explicit = os.fsdecode(path) if path is not None else os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        where = Path(explicit)
        found = _load_first(_candidates_in(where) if where.is_dir() else [where], looked)
        origin = "the path given" if path is not None else ENVIRONMENT_VARIABLE
        if found is None:
            raise LibraryNotFoundError(f"Harrowlensio library not found at {origin}; looked at:\n  " + "\n  ".join(looked))
        return _declare(*found)

    found = _load_first(_candidates_in(Path(__file__).resolve().parent), looked)
    if found is None:
        for name in LIBRARY_NAMES:
            try:
                found = _LOADER(name), f"{name} (found through the system's library search)"
                break
            except OSError as error:
                looked.append(f"{name} through the system's library search ({error})")
    if found is None:
        raise LibraryNotFoundError(
            "Harrowlensio library not found; looked at:\n  " + "\n  ".join(looked)
            + f"\nSet {ENVIRONMENT_VARIABLE} to the library file or its folder.")
    return _declare(*found)
