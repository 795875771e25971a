"""Each test runs on a fresh copy of the simulated library named by HARROWLENSIO_LIBRARY: a copy
is a separate instance, so the simulated cameras' latches start as the default scenario sets them."""
import os
import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import harrowlensio  # noqa: E402


@pytest.fixture
def simulated_library_file():
    path = os.environ.get(harrowlensio.ENVIRONMENT_VARIABLE)
    if not path:
        pytest.fail(f"set {harrowlensio.ENVIRONMENT_VARIABLE} to the simulated library")
    return Path(path)


@pytest.fixture
def hl(simulated_library_file, tmp_path):
    copy = tmp_path / simulated_library_file.name
    shutil.copyfile(simulated_library_file, copy)
    harrowlensio.load(copy)
    return harrowlensio
