"""The binding against the simulated library's default scenario: a plain webcam, then bridge
camera A (snapshot latch set, node 2) and bridge camera B (GPIO latch set, node 5)."""
from pathlib import Path

import pytest

from harrowlensio import HarrowlensioError, Latches, LibraryNotFoundError


def test_cameras_are_listed_with_their_names(hl):
    assert [(c.index, c.name, c.decorated_name) for c in hl.cameras()] == [
        (0, "Bridge Camera A", "Bridge Camera A$PortID002"),
        (1, "Bridge Camera B", "Bridge Camera B$PortID005"),
    ]


@pytest.mark.parametrize("index, first, second", [
    (0, Latches(snapshot=True, gpio=False), Latches(snapshot=False, gpio=False)),
    (1, Latches(snapshot=False, gpio=True), Latches(snapshot=False, gpio=False)),
])
def test_latches_are_read_from_their_camera_and_cleared(hl, index, first, second):
    camera = hl.cameras()[index]
    assert camera.read_latches() == first
    assert camera.read_latches() == second


def test_snapshot_latch_alone(hl):
    a, b = hl.cameras()
    assert b.snapshot_pressed() is False
    assert a.snapshot_pressed() is True
    assert a.snapshot_pressed() is False


def test_camera_functions_act_on_the_camera_they_are_called_on(hl):
    a, b = hl.cameras()
    b.attach()
    # a attaches itself again before reading its latch
    assert a.read_latches() == Latches(snapshot=True, gpio=False)


def test_gpio9_and_autofocus_succeed_on_a_listed_camera(hl):
    camera = hl.cameras()[1]
    camera.set_gpio9(True)
    camera.set_gpio9(False)
    camera.set_autofocus_mode(1)
    camera.set_autofocus_mode(2)
    camera.trigger_autofocus()


@pytest.mark.parametrize("mode", [0, 3, 257, -1])
def test_autofocus_mode_other_than_1_or_2_is_refused(hl, mode):
    with pytest.raises(ValueError, match="1 or 2"):
        hl.cameras()[0].set_autofocus_mode(mode)


@pytest.mark.parametrize("call", [
    lambda c: c.attach(),
    lambda c: c.read_latches(),
    lambda c: c.set_gpio9(True),
    lambda c: c.set_autofocus_mode(1),
])
def test_cameras_of_an_emptied_list_raise(hl, call):
    camera = hl.cameras()[0]
    hl.detach_all()
    with pytest.raises(HarrowlensioError, match="no longer listed"):
        call(camera)


def test_cameras_of_an_earlier_listing_raise(hl):
    stale = hl.cameras()[1]
    fresh = hl.cameras()[1]
    with pytest.raises(HarrowlensioError, match="call cameras"):
        stale.read_latches()
    assert fresh.read_latches() == Latches(snapshot=False, gpio=True)


def test_log_is_open_for_the_block_only(hl, tmp_path):
    path = tmp_path / "harrowlensio.log"
    with hl.log(path):
        hl.cameras()
    written = path.read_bytes()
    # The plain webcam fails the probe; the line names the source file relative to the tree.
    assert b"src/devices/probe.cpp(" in written and written.endswith(b"\r\n")
    hl.cameras()
    assert path.read_bytes() == written


def test_a_folder_without_the_library_says_where_it_looked(hl, tmp_path):
    with pytest.raises(LibraryNotFoundError) as raised:
        hl.load(tmp_path / "empty")
    message = str(raised.value)
    assert "the path given" in message and str(tmp_path / "empty") in message


def test_the_environment_variable_is_used_and_named(hl, tmp_path, monkeypatch, simulated_library_file):
    monkeypatch.setenv(hl.ENVIRONMENT_VARIABLE, str(tmp_path / "missing.so"))
    with pytest.raises(LibraryNotFoundError, match=f"{hl.ENVIRONMENT_VARIABLE}.*\n.*missing.so \\(no such file\\)"):
        hl.load()
    monkeypatch.setenv(hl.ENVIRONMENT_VARIABLE, str(simulated_library_file.parent))
    hl.load()
    assert len(hl.cameras()) == 2


def test_without_a_path_the_package_folder_and_the_system_search_are_named(hl, monkeypatch):
    monkeypatch.delenv(hl.ENVIRONMENT_VARIABLE, raising=False)
    try:
        hl.load()
    except LibraryNotFoundError as error:
        message = str(error)
        assert str(Path(hl.__file__).resolve().parent) in message
        assert "system's library search" in message and hl.ENVIRONMENT_VARIABLE in message
    else:
        pytest.skip("a Harrowlensio library is installed where the system finds it")
