"""Where the binding finds the library, and what it says when it cannot or finds another one."""
import ctypes
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import harrowlensio
from harrowlensio import LibraryNotFoundError


def test_a_folder_without_the_library_says_where_it_looked(hl, tmp_path):
    with pytest.raises(LibraryNotFoundError) as raised:
        hl.load(tmp_path / "empty")
    message = str(raised.value)
    assert "the path given" in message and str(tmp_path / "empty") in message


def test_folders_under_the_library_s_names_are_no_library(hl, tmp_path):
    folder = tmp_path / "folder"
    for name in hl._library.LIBRARY_NAMES:
        (folder / name).mkdir(parents=True)
    with pytest.raises(LibraryNotFoundError) as raised:
        hl.load(folder)
    for name in hl._library.LIBRARY_NAMES:
        assert f"{folder / name} (no such file)" in str(raised.value)


def test_the_environment_variable_is_used_and_named(hl, tmp_path, monkeypatch, simulated_library_file):
    monkeypatch.setenv(hl.ENVIRONMENT_VARIABLE, str(tmp_path / "missing.so"))
    with pytest.raises(LibraryNotFoundError, match=f"{hl.ENVIRONMENT_VARIABLE}.*\n.*missing.so \\(no such file\\)"):
        hl.load()
    monkeypatch.setenv(hl.ENVIRONMENT_VARIABLE, str(simulated_library_file.parent))
    hl.load()
    assert len(hl.cameras()) == 2


def _loaded_file(soname):
    """The path of a library the process has loaded, from the process's own memory map."""
    ctypes.CDLL(soname)
    for line in Path("/proc/self/maps").read_text().splitlines():
        if line.endswith("/" + soname):
            return line.split(maxsplit=5)[5]
    pytest.skip(f"{soname} is not mapped from a file")


def test_a_library_that_is_not_this_one_is_named_with_the_function_it_lacks(hl, monkeypatch):
    libm = _loaded_file("libm.so.6")
    monkeypatch.setenv(hl.ENVIRONMENT_VARIABLE, libm)
    with pytest.raises(LibraryNotFoundError, match=f"^{libm} is not the Harrowlensio library: it has no function GetQRXUVCDevCount$"):
        hl.load()


# Runs in a fresh interpreter, where no copy of the library is loaded yet that a load by name
# would find instead; prints what load() did as JSON.
LOAD_BY_NAME = """
import json, harrowlensio
try:
    harrowlensio.load()
except harrowlensio.LibraryNotFoundError as error:
    print(json.dumps({"error": str(error)}))
else:
    print(json.dumps({"cameras": [c.name for c in harrowlensio.cameras()]}))
"""


def _load_by_name(**environment):
    env = {k: v for k, v in os.environ.items() if k not in (harrowlensio.ENVIRONMENT_VARIABLE, "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(Path(harrowlensio.__file__).resolve().parent.parent)
    env.update(environment)
    done = subprocess.run([sys.executable, "-c", LOAD_BY_NAME], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.skipif(sys.platform != "linux", reason="the loader's search path is LD_LIBRARY_PATH on Linux")
def test_without_a_path_the_library_is_found_by_name(simulated_library_file):
    assert _load_by_name(LD_LIBRARY_PATH=str(simulated_library_file.parent)) == {
        "cameras": ["Bridge Camera A", "Bridge Camera B"]}


def test_without_a_path_the_package_folder_and_the_system_search_are_named():
    loaded = _load_by_name()
    if "error" not in loaded:
        pytest.skip("a Harrowlensio library is installed where the system finds it")
    message = loaded["error"]
    assert str(Path(harrowlensio.__file__).resolve().parent) in message
    assert "through the system's library search" in message
    assert harrowlensio.ENVIRONMENT_VARIABLE in message
