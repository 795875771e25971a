"""Each test runs on a fresh copy of the simulated library named by HARROWLENSIO_LIBRARY: a copy
is a separate instance, so the simulated cameras' latches start as the default scenario sets them.
The copy is unloaded and removed after the test, and a run's temporary folders after the run.
The package is the one installed, or the source folder on PYTHONPATH."""
import _ctypes
import contextlib
import ctypes
import os
import shutil
import sys
import tempfile
import threading
from pathlib import Path
from typing import Any, Callable, Dict, List, Set, Tuple

import pytest

import harrowlensio


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    """Without --basetemp, the run's temporary folders go in one of its own, removed when the run
    ends (pytest would keep the last three runs' under the system's temporary folder)."""
    if config.option.basetemp is None:
        config.option.basetemp = tempfile.mkdtemp(prefix="harrowlensio-pytest-")
        config.add_cleanup(lambda: shutil.rmtree(config.option.basetemp, ignore_errors=True))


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
    yield copy
    with contextlib.suppress(OSError):
        copy.unlink()


@pytest.fixture
def hl(library_copy):
    library = harrowlensio.load(library_copy)
    yield harrowlensio
    # A copy is some MB: unloaded, so that its space is given back when it is removed, unless a
    # thread the test left (a watcher of a failed test) may still call it.
    if harrowlensio._State.library is library:
        harrowlensio._State.library = None
    if threading.active_count() == 1:
        if sys.platform == "win32":
            _ctypes.FreeLibrary(library._handle)
        else:
            _ctypes.dlclose(library._handle)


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
