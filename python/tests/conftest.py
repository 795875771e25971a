"""Each test runs on a fresh copy of the simulated library named by HARROWLENSIO_LIBRARY: a copy
is a separate instance, so the simulated cameras' latches start as the default scenario sets them.
The package is the one installed, or the source folder on PYTHONPATH."""
import ctypes
import os
import shutil
import tempfile
from pathlib import Path
from typing import Any, Callable, Dict, List, Set, Tuple

import pytest

import harrowlensio


@pytest.fixture
def tmp_path():
    """A folder of the test's own, removed after it: pytest's own are kept for its last three
    runs, each with a copy of the library for every test, on a disk that others share."""
    folder = Path(tempfile.mkdtemp(prefix="harrowlensio-test-"))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)  # on Windows a loaded copy stays until the process ends


@pytest.fixture
def simulated_library_file():
    path = os.environ.get(harrowlensio.ENVIRONMENT_VARIABLE)
    if not path:
        pytest.fail(f"set {harrowlensio.ENVIRONMENT_VARIABLE} to the simulated library")
    return Path(path)


@pytest.fixture
def library_copy(simulated_library_file, tmp_path):
    copy = tmp_path / simulated_library_file.name
    shutil.copyfile(simulated_library_file, copy)
    return copy


@pytest.fixture
def hl(library_copy):
    harrowlensio.load(library_copy)
    return harrowlensio


@pytest.fixture
def other_code(hl, library_copy):
    """The library the binding loaded, as code of the program outside the binding calls it (a C
    module, say): through ctypes directly."""
    return ctypes.CDLL(str(library_copy))


class Spy:
    """Stands in for the loaded library: forwards each call, records it with its arguments,
    then runs the hook named after the function, if any; a function named in hidden it has not."""

    def __init__(self, library: Any) -> None:
        self._library = library
        self.calls: List[Tuple[str, tuple]] = []
        self.after: Dict[str, Callable[..., None]] = {}
        self.hidden: Set[str] = set()

    def __getattr__(self, name: str) -> Callable[..., Any]:
        if name in self.hidden:
            raise AttributeError(name)
        function = getattr(self._library, name)

        def call(*args: Any) -> Any:
            result = function(*args)
            self.calls.append((name, args))
            if name in self.after:
                self.after[name](*args)
            return result
        return call

    def arguments(self, name: str) -> List[tuple]:
        return [args for called, args in self.calls if called == name]


@pytest.fixture
def spy(hl, monkeypatch):
    """The binding's calls into the library, watched: it reaches the library only through the
    record of the loaded library."""
    watched = Spy(hl._State.library)
    monkeypatch.setattr(hl._State, "library", watched)
    return watched
