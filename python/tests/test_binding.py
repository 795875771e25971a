"""The binding against the simulated library's default scenario: a plain webcam, then bridge
camera A (snapshot latch set, node 2) and bridge camera B (GPIO latch set, node 5)."""
import contextlib
import ctypes
import inspect
import os
import shutil
import signal
import sys
import threading
import typing
from pathlib import Path

import pytest

import harrowlensio
from harrowlensio import AutofocusMode, Camera, HarrowlensioError, Latches


def test_cameras_are_listed_with_their_names(hl):
    assert [(c.index, c.name, c.decorated_name) for c in hl.cameras()] == [
        (0, "Bridge Camera A", "Bridge Camera A$PortID002"),
        (1, "Bridge Camera B", "Bridge Camera B$PortID005"),
    ]


def test_repr_shows_what_a_user_knows_the_camera_by(hl):
    assert repr(hl.cameras()[1]) == "Camera(index=1, name='Bridge Camera B', decorated_name='Bridge Camera B$PortID005')"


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


def test_camera_functions_act_on_the_camera_they_are_called_on(hl, spy):
    a, b = hl.cameras()
    b.attach()
    # a attaches itself again before reading its latch
    assert a.read_latches() == Latches(snapshot=True, gpio=False)
    assert spy.arguments("AttachUVCDeviceByIndex") == [(1,), (0,)]


def test_the_first_camera_of_a_new_list_is_attached_already(hl, spy):
    a, _ = hl.cameras()
    assert a.read_latches() == Latches(snapshot=True, gpio=False)
    assert spy.arguments("AttachUVCDeviceByIndex") == []


def test_a_camera_made_by_hand_acts_on_its_position_in_the_current_list(hl):
    hl.cameras()
    assert Camera(1).read_latches() == Latches(snapshot=False, gpio=True)


@pytest.mark.parametrize("call, function, arguments", [
    (lambda c: c.set_gpio9(True), "SetGPIO9Level", (1,)),
    (lambda c: c.set_gpio9(1), "SetGPIO9Level", (1,)),
    (lambda c: c.set_gpio9(False), "SetGPIO9Level", (0,)),
    (lambda c: c.set_gpio9(0), "SetGPIO9Level", (0,)),
    (lambda c: c.set_autofocus_mode(AutofocusMode.SINGLE), "SetOV5640AFMode", (1,)),
    (lambda c: c.set_autofocus_mode(1), "SetOV5640AFMode", (1,)),
    (lambda c: c.set_autofocus_mode(AutofocusMode.CONTINUOUS), "SetOV5640AFMode", (2,)),
    (lambda c: c.set_autofocus_mode(2), "SetOV5640AFMode", (2,)),
    (lambda c: c.trigger_autofocus(), "SetOV5640AFTrg", ()),
], ids=["gpio9-True", "gpio9-1", "gpio9-False", "gpio9-0", "mode-SINGLE", "mode-1", "mode-CONTINUOUS",
        "mode-2", "trigger"])
def test_accepted_values_reach_the_library_as_its_arguments(hl, spy, call, function, arguments):
    camera = hl.cameras()[1]
    call(camera)
    assert spy.arguments(function) == [arguments]
    # Plain ints, not the bool or enum given.
    assert all(type(a) is int for a in arguments)


# (call, what it raises, words of the message); ids name the call and the value.
WRONG_ARGUMENTS = {
    "gpio9-str-low": (lambda c: c.set_gpio9("low"), TypeError, "not str 'low'"),
    "gpio9-str-0": (lambda c: c.set_gpio9("0"), TypeError, "not str '0'"),
    "gpio9-str-yes": (lambda c: c.set_gpio9("yes"), TypeError, "not str 'yes'"),
    "gpio9-None": (lambda c: c.set_gpio9(None), TypeError, "not NoneType None"),
    "gpio9-int-2": (lambda c: c.set_gpio9(2), TypeError, "not int 2"),
    "gpio9-int--1": (lambda c: c.set_gpio9(-1), TypeError, "not int -1"),
    "gpio9-float-1.0": (lambda c: c.set_gpio9(1.0), TypeError, "not float 1.0"),
    "mode-True": (lambda c: c.set_autofocus_mode(True), TypeError, "not bool True"),
    "mode-False": (lambda c: c.set_autofocus_mode(False), TypeError, "not bool False"),
    "mode-float-1.0": (lambda c: c.set_autofocus_mode(1.0), TypeError, "not float 1.0"),
    "mode-str-1": (lambda c: c.set_autofocus_mode("1"), TypeError, "not str '1'"),
    "mode-None": (lambda c: c.set_autofocus_mode(None), TypeError, "not NoneType None"),
    "mode-int-0": (lambda c: c.set_autofocus_mode(0), ValueError, "1 or 2.*not 0"),
    "mode-int-3": (lambda c: c.set_autofocus_mode(3), ValueError, "1 or 2.*not 3"),
    # The library looks only at the low 8 bits: 257 would act as 1.
    "mode-int-257": (lambda c: c.set_autofocus_mode(257), ValueError, "1 or 2.*not 257"),
    "mode-int--1": (lambda c: c.set_autofocus_mode(-1), ValueError, "1 or 2.*not -1"),
    "index-bool": (lambda c: Camera(True), TypeError, "index is an int, not bool True"),
    "index-float": (lambda c: Camera(1.0), TypeError, "index is an int, not float 1.0"),
    "index-str": (lambda c: Camera("0"), TypeError, "index is an int, not str '0'"),
    "index-negative": (lambda c: Camera(-1), ValueError, "counts from 0, not -1"),
}


@pytest.mark.parametrize("call, error, message", WRONG_ARGUMENTS.values(), ids=WRONG_ARGUMENTS.keys())
def test_wrong_arguments_raise_and_reach_no_library_function(hl, spy, call, error, message):
    camera = hl.cameras()[1]
    spy.calls.clear()
    with pytest.raises(error, match=message):
        call(camera)
    assert spy.calls == []


@pytest.mark.parametrize("index, words", [
    (2, "camera 2 is not listed: the list holds 2 cameras$"),
    (5, "camera 5 is not listed: the list holds 2 cameras$"),
])
def test_a_position_past_the_end_says_how_many_are_listed(hl, spy, index, words):
    hl.cameras()
    with pytest.raises(IndexError, match=words):
        Camera(index).attach()
    assert spy.arguments("AttachUVCDeviceByIndex") == []


@pytest.mark.parametrize("call, words", [
    (lambda c: c.set_gpio9(True), "refused the GPIO9 write"),
    (lambda c: c.set_autofocus_mode(AutofocusMode.SINGLE), "is not attached"),
], ids=["set_gpio9", "set_autofocus_mode"])
def test_what_the_library_refuses_raises(hl, other_code, call, words):
    camera = hl.cameras()[1]
    camera.attach()
    # Code outside the binding detaches: the binding still takes camera 1 for the attached one.
    other_code.DetachUVCDeviceALL()
    with pytest.raises(HarrowlensioError, match=f"^camera 1 \\(Bridge Camera B\\) {words}$"):
        call(camera)


# When code outside the binding empties the list while cameras() reads it: right after the
# count, or between a name's size and its copy.
EMPTIED_AFTER = {
    "the-count": ("GetQRXUVCDevCount", lambda args: True),
    "the-name-size": ("GetDevFriendlyNameByIndex", lambda args: args[1] is None),
    "the-decorated-name-size": ("GetDevFriendlyNameByIndex", lambda args: args[1] is not None and args[1].value == b"PortID"),
}


@pytest.mark.parametrize("function, when", EMPTIED_AFTER.values(), ids=EMPTIED_AFTER.keys())
def test_a_list_emptied_while_it_is_read_raises(hl, spy, other_code, function, when):
    emptied = []

    def empty_once(*args):
        if not emptied and when(args):
            emptied.append(args)
            other_code.DetachUVCDeviceALL()
    spy.after[function] = empty_once
    with pytest.raises(HarrowlensioError, match="^camera 0 is not listed$"):
        hl.cameras()
    assert emptied


@pytest.mark.skipif(sys.platform == "win32", reason="the Windows library's names are in the ANSI code page")
def test_names_are_the_library_s_utf8(hl, spy):
    # The library delivers a name of the same length with an accented letter in UTF-8.
    def accented(index, buffer, size):
        if buffer is not None and b"Camera" in buffer.raw:
            buffer.raw = buffer.raw.replace(b"Camera", "Kamér".encode("utf-8"))
    spy.after["GetDevFriendlyNameByIndex"] = accented
    assert [(c.name, c.decorated_name) for c in hl.cameras()] == [
        ("Bridge Kamér A", "Bridge Kamér A$PortID002"),
        ("Bridge Kamér B", "Bridge Kamér B$PortID005"),
    ]


def test_before_any_listing_a_camera_made_by_hand_is_told_to_list(hl):
    with pytest.raises(IndexError, match=r"camera 0 is not listed: the list holds 0 cameras \(call cameras\(\)\)"):
        Camera(0).read_latches()


@pytest.mark.parametrize("call", [
    lambda c: c.attach(),
    lambda c: c.read_latches(),
    lambda c: c.set_gpio9(True),
    lambda c: c.set_autofocus_mode(1),
], ids=["attach", "read_latches", "set_gpio9", "set_autofocus_mode"])
def test_cameras_of_an_emptied_list_raise(hl, call):
    camera = hl.cameras()[0]
    hl.detach_all()
    with pytest.raises(HarrowlensioError, match="camera 0 \\(Bridge Camera A\\) is no longer listed"):
        call(camera)


def test_cameras_of_an_earlier_listing_raise(hl):
    stale = hl.cameras()[1]
    fresh = hl.cameras()[1]
    with pytest.raises(HarrowlensioError, match="call cameras"):
        stale.read_latches()
    assert fresh.read_latches() == Latches(snapshot=False, gpio=True)


def test_a_camera_is_attached_inside_its_block(hl, spy):
    a, b = hl.cameras()
    with b as entered:
        assert entered is b
        assert spy.arguments("AttachUVCDeviceByIndex") == [(1,)]
        assert b.read_latches() == Latches(snapshot=False, gpio=True)
    assert spy.arguments("AttachUVCDeviceByIndex") == [(1,)]


def test_a_block_whose_camera_cannot_attach_raises_and_leaves_the_binding_usable(hl):
    hl.cameras()
    with pytest.raises(IndexError):
        with Camera(3):
            pytest.fail("the block ran")
    # Another thread may take the binding's lock again (see test_threads for the lock itself).
    listed = []
    worker = threading.Thread(target=lambda: listed.extend(hl.cameras()))
    worker.start()
    worker.join(timeout=5)
    assert len(listed) == 2


def test_log_is_open_for_the_block_only(hl, tmp_path):
    path = tmp_path / "harrowlensio.log"
    with hl.log(path):
        hl.cameras()
    written = path.read_bytes()
    # The plain webcam fails the probe; the line names the source file relative to the tree.
    assert b"src/devices/enumerate.cpp(" in written and written.endswith(b"\r\n")
    hl.cameras()
    assert path.read_bytes() == written
    # Closed, so a log may open again.
    with hl.log(path):
        hl.cameras()
    assert path.read_bytes().startswith(written) and len(path.read_bytes()) > len(written)


def test_a_library_loaded_anew_inside_a_log_block_has_no_log_open(hl, tmp_path, simulated_library_file):
    with hl.log(tmp_path / "first.log"):
        (tmp_path / "again").mkdir()
        again = tmp_path / "again" / simulated_library_file.name
        shutil.copyfile(simulated_library_file, again)
        hl.load(again)
        with hl.log(tmp_path / "second.log"):
            hl.cameras()
    assert b"enumerate.cpp" in (tmp_path / "second.log").read_bytes()


@pytest.mark.parametrize("where, error, reason", [
    ("missing/harrowlensio.log", FileNotFoundError, "No such file or directory"),
    (".", IsADirectoryError, "Is a directory"),
], ids=["folder-missing", "a-folder"])
def test_a_log_that_cannot_be_opened_for_appending_raises_with_the_reason(hl, spy, tmp_path, where, error, reason):
    path = tmp_path / where
    with pytest.raises(error, match=f"cannot open the log for appending: {reason}") as raised:
        with hl.log(path):
            pytest.fail("the block ran")
    assert raised.value.filename == str(path)
    assert spy.arguments("LOG_Init") == []
    # No log was left open: a log block works afterwards.
    with hl.log(tmp_path / "good.log"):
        hl.cameras()
    assert (tmp_path / "good.log").read_bytes()


@contextlib.contextmanager
def _file_modes_apply():
    """While it lasts, this thread is held to a file's mode as any user is, also as root, who
    would read a file of mode 0222 anyway: it gives up CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH
    (Linux keeps capabilities per thread) and takes them back afterwards."""
    if os.geteuid() != 0:
        yield
        return
    libc = ctypes.CDLL(None, use_errno=True)
    header = (ctypes.c_uint32 * 2)(0x20080522, 0)  # _LINUX_CAPABILITY_VERSION_3, this thread
    kept = (ctypes.c_uint32 * 6)()  # effective, permitted, inheritable; capabilities 0-31, then 32-63
    if libc.capget(header, kept) != 0:
        pytest.skip("running as root, this thread could not read its capabilities")
    without = (ctypes.c_uint32 * 6)(*kept)
    without[0] &= ~((1 << 1) | (1 << 2))
    if libc.capset(header, without) != 0:
        pytest.skip("running as root, this thread could not give up CAP_DAC_OVERRIDE")
    try:
        yield
    finally:
        libc.capset(header, kept)


@pytest.mark.skipif(sys.platform != "linux", reason="the file modes are Linux's")
@pytest.mark.parametrize("made, mode, reason", [
    ("file", 0o222, None),
    ("file", 0o444, "Permission denied"),
    ("fifo", 0o222, "No such device or address"),
], ids=["write-only-file", "read-only-file", "write-only-fifo-without-reader"])
def test_log_raises_exactly_where_the_library_cannot_open(hl, spy, tmp_path, made, mode, reason):
    path = tmp_path / "harrowlensio.log"
    if made == "file":
        path.write_bytes(b"")
    else:
        os.mkfifo(path, 0o600)
    path.chmod(mode)
    signal.alarm(10)  # an open that waits for a FIFO's reader would wait for ever: ends the run
    try:
        with _file_modes_apply():
            if reason is None:
                with hl.log(path):
                    hl.cameras()
            else:
                with pytest.raises(OSError, match=f"cannot open the log for appending: {reason}"):
                    with hl.log(path):
                        pytest.fail("the block ran")
                # The library's own open fails too: what it would log goes nowhere.
                spy.LOG_Init(bytes(path))
                hl.cameras()
                spy.LOG_UNInit()
    finally:
        signal.alarm(0)
    path.chmod(0o600)
    if made == "file":
        assert (b"src/devices/enumerate.cpp(" in path.read_bytes()) == (reason is None)


def test_a_second_log_inside_a_log_block_raises_and_the_first_keeps_logging(hl, tmp_path):
    first, second = tmp_path / "first.log", tmp_path / "second.log"
    with hl.log(first):
        with pytest.raises(HarrowlensioError, match="already open"):
            with hl.log(second):
                pytest.fail("the block ran")
        hl.cameras()
    assert b"enumerate.cpp" in first.read_bytes()
    assert not second.exists()


def _public_callables():
    for name in harrowlensio.__all__:
        value = getattr(harrowlensio, name)
        if inspect.isfunction(value):
            yield name, value
    for name, value in vars(Camera).items():
        if inspect.isfunction(value) and (not name.startswith("_") or name in ("__init__", "__enter__", "__exit__")):
            yield f"Camera.{name}", value


@pytest.mark.parametrize("name, function", list(_public_callables()), ids=lambda v: v if isinstance(v, str) else "")
def test_every_public_function_is_typed_whole(name, function):
    hints = typing.get_type_hints(function)
    parameters = [p for p in inspect.signature(function).parameters if p != "self"]
    assert "return" in hints and set(parameters) <= set(hints), f"{name} lacks hints for {set(parameters) - set(hints)}"


def test_the_package_carries_its_type_marker():
    assert (Path(harrowlensio.__file__).parent / "py.typed").is_file()
