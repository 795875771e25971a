"""The watcher on the simulated library's cameras, which a test unplugs, plugs in again and
presses through the entry points that only the simulated library has."""
import ctypes
import os
import re
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from harrowlensio import CameraBack, CameraLost, GpioLatched, SnapshotPressed

SNAPSHOT, GPIO = 0x01, 0x04
FAST = 0.01  # the tests' watchers' interval
A, B = "Bridge Camera A", "Bridge Camera B"


class Simulated:
    def __init__(self, library: ctypes.CDLL) -> None:
        self._library = library
        for name, argtypes in (("HarrowlensioSimLeave", [ctypes.c_char_p]), ("HarrowlensioSimReturn", [ctypes.c_char_p]),
                               ("HarrowlensioSimPress", [ctypes.c_char_p, ctypes.c_int])):
            getattr(library, name).argtypes = argtypes

    def leave(self, name: str) -> None:
        assert self._library.HarrowlensioSimLeave(name.encode()) == 1

    def come_back(self, name: str) -> None:
        assert self._library.HarrowlensioSimReturn(name.encode()) == 1

    def press(self, name: str, latches: int) -> int:
        return self._library.HarrowlensioSimPress(name.encode(), latches)


@pytest.fixture
def sim(hl):
    return Simulated(hl._State.library)


SPACING = 0.1


@pytest.fixture(autouse=True)
def quick_enumerations(monkeypatch):
    """Enumerations 0.1 s apart at least, not 0.5, so that a camera comes back sooner; none made
    in an earlier test delays the first."""
    from harrowlensio import _watch
    monkeypatch.setattr(_watch, "ENUMERATION_SPACING", SPACING)
    monkeypatch.setattr(_watch._Shared, "enumerated_at", float("-inf"))


class Seen:
    """A watcher's events as its thread receives them: the iteration's or the callback's."""

    def __init__(self) -> None:
        self.events = []
        self._changed = threading.Condition()

    def add(self, event) -> None:
        with self._changed:
            self.events.append(event)
            self._changed.notify_all()

    def wait_for(self, count: int) -> None:
        with self._changed:
            assert self._changed.wait_for(lambda: len(self.events) >= count, 5), self.events

    def kinds(self):
        return [type(e) for e in self.events]


def iterated(events) -> Seen:
    seen = Seen()
    threading.Thread(target=lambda: [seen.add(e) for e in events], daemon=True).start()
    return seen


def test_presses_come_once_each_in_order_from_their_own_camera(hl, sim):
    _, b = hl.cameras()  # camera A's snapshot latch stays set: not B's
    seen = Seen()
    with b.watch(seen.add, interval=FAST):
        seen.wait_for(1)
        for latches in (SNAPSHOT, GPIO, SNAPSHOT | GPIO, SNAPSHOT):
            expected = len(seen.events) + bin(latches).count("1")
            assert sim.press(B, latches) == 1
            seen.wait_for(expected)
        time.sleep(5 * FAST)
    assert seen.kinds() == [GpioLatched, SnapshotPressed, GpioLatched, SnapshotPressed, GpioLatched, SnapshotPressed]
    assert {e.camera.decorated_name for e in seen.events} == {"Bridge Camera B$PortID005"}
    times = [e.time for e in seen.events]
    assert times == sorted(times)
    assert str(seen.events[1]) == 'camera 1 "Bridge Camera B": snapshot button pressed'


def test_while_the_camera_is_there_a_turn_is_one_latch_read(hl, spy):
    a, _ = hl.cameras()
    events = a.events(FAST)
    spy.calls.clear()
    with events:
        iterated(events).wait_for(1)
        time.sleep(20 * FAST)
    # No attach, no enumeration, no name: the latch read and the question that costs no request.
    assert {name for name, _ in spy.calls} == {"GetGPIOStatus", "HarrowlensioSimDeviceChanges"}
    assert len(spy.arguments("GetGPIOStatus")) >= 5


def test_a_camera_that_leaves_and_returns_is_lost_and_back_once_each(hl, sim, spy):
    a, _ = hl.cameras()
    enumerations = []
    spy.after["GetQRXUVCDevCount"] = lambda: enumerations.append(time.monotonic())
    with a.events(FAST) as events:
        seen = iterated(events)
        seen.wait_for(1)  # pressed before the watch began
        sim.leave(A)
        seen.wait_for(2)
        assert sim.press(A, SNAPSHOT) == 0  # a camera that is gone takes no press
        time.sleep(2.5 * SPACING)  # enumerations that find it missing
        sim.come_back(A)
        seen.wait_for(3)
        assert sim.press(A, SNAPSHOT) == 1
        seen.wait_for(4)
        time.sleep(5 * FAST)
    assert seen.kinds() == [SnapshotPressed, CameraLost, CameraBack, SnapshotPressed]
    lost, back = seen.events[1:3]
    assert lost.reason == "no longer listed by the enumeration" and lost.camera.decorated_name == "Bridge Camera A$PortID002"
    assert back.camera.decorated_name == "Bridge Camera A$PortID002"
    assert str(lost) == 'camera 0 "Bridge Camera A": camera lost (no longer listed by the enumeration)'
    # One when it left, then one a spacing apart while it was missing.
    assert 3 <= len(enumerations) <= 5, enumerations
    assert all(later - earlier >= SPACING for earlier, later in zip(enumerations, enumerations[1:])), enumerations


def test_without_the_simulated_count_the_video_nodes_tell_of_a_camera_leaving_and_returning(hl, sim, spy, tmp_path, monkeypatch):
    from harrowlensio import _watch
    dev = tmp_path / "dev"
    dev.mkdir()
    for name in ("video0", "video1", "video2", "video3", "null"):
        (dev / name).touch()
    monkeypatch.setattr(_watch, "DEVICE_FOLDER", str(dev))
    spy.hidden.add("HarrowlensioSimDeviceChanges")  # the library as a system's shipped one
    a, _ = hl.cameras()
    enumerations = []
    spy.after["GetQRXUVCDevCount"] = lambda: enumerations.append(time.monotonic())
    with a.events(FAST) as events:
        seen = iterated(events)
        seen.wait_for(1)
        sim.leave(A)  # unplugged, and no node has gone yet: it reads as a camera nobody presses
        time.sleep(10 * FAST)
        assert (enumerations, seen.kinds()) == ([], [SnapshotPressed])
        (dev / "video0").unlink()
        seen.wait_for(2)
        (dev / "video0").touch()
        sim.come_back(A)
        seen.wait_for(3)
        settled = len(enumerations)
        time.sleep(2 * SPACING)
        assert len(enumerations) == settled  # nothing changed since the one that found it
        assert sim.press(A, SNAPSHOT) == 1
        seen.wait_for(4)
        time.sleep(5 * FAST)
    assert seen.kinds() == [SnapshotPressed, CameraLost, CameraBack, SnapshotPressed]


# A list emptied under a watcher of camera B (its GPIO latch set) while camera A is attached:
# by the binding, or by code of the program outside it, which the attach at the next turn finds.
EMPTIED_BY = {
    "detach_all": lambda hl, other_code: hl.detach_all(),
    "another-module": lambda hl, other_code: other_code.DetachUVCDeviceALL(),
}


@pytest.mark.parametrize("empty", EMPTIED_BY.values(), ids=EMPTIED_BY.keys())
def test_a_list_emptied_under_the_watcher_is_made_again_and_the_camera_never_lost(hl, sim, other_code, empty):
    a, b = hl.cameras()
    with b.events(FAST) as events:
        seen = iterated(events)
        seen.wait_for(1)
        with a:
            empty(hl, other_code)
        assert sim.press(B, GPIO) == 1
        seen.wait_for(2)
        time.sleep(5 * FAST)
    assert seen.kinds() == [GpioLatched, GpioLatched]


def test_two_watchers_on_two_cameras_each_follow_their_own(hl, sim):
    a, b = hl.cameras()
    on_a = Seen()
    with a.watch(on_a.add, interval=FAST), b.events(FAST) as b_events:
        on_b = iterated(b_events)
        on_a.wait_for(1)
        on_b.wait_for(1)
        sim.press(A, GPIO)
        sim.press(B, SNAPSHOT)
        on_a.wait_for(2)
        on_b.wait_for(2)
        sim.leave(A)
        on_a.wait_for(3)
        sim.press(B, GPIO)  # B is now first in the list
        on_b.wait_for(3)
        sim.come_back(A)
        on_a.wait_for(4)
        time.sleep(5 * FAST)
    assert on_a.kinds() == [SnapshotPressed, GpioLatched, CameraLost, CameraBack]
    assert on_b.kinds() == [GpioLatched, SnapshotPressed, GpioLatched]
    assert [e.camera.index for e in on_b.events] == [1, 1, 0]


def test_stop_from_another_thread_ends_the_iteration_within_the_interval(hl):
    a, _ = hl.cameras()
    events = a.events(interval=30)
    assert isinstance(next(events), SnapshotPressed)
    rest = []
    consumer = threading.Thread(target=lambda: rest.extend(events))
    consumer.start()
    consumer.join(0.1)  # now inside its 30 s wait
    stopped = time.monotonic()
    events.stop()
    consumer.join(5)
    assert not consumer.is_alive() and rest == []
    assert time.monotonic() - stopped < 0.5


def test_a_callbacks_watcher_stopped_from_its_callback_reports_nothing_more(hl, sim):
    _, b = hl.cameras()
    seen, started = Seen(), threading.Event()

    def on_event(event) -> None:
        started.wait(5)
        watcher.stop()
        seen.add(event)
    assert sim.press(B, SNAPSHOT) == 1  # B's latches: snapshot and GPIO, in one read
    watcher = b.watch(on_event, interval=FAST)
    started.set()
    seen.wait_for(1)
    watcher.stop()  # waits for its thread to end
    assert seen.kinds() == [SnapshotPressed]


@pytest.mark.parametrize("call, error", [
    (lambda c: c.events(0), ValueError),
    (lambda c: c.events(-1), ValueError),
    (lambda c: c.events(float("inf")), ValueError),
    (lambda c: c.events(float("nan")), ValueError),
    (lambda c: c.events(True), TypeError),
    (lambda c: c.events("0.05"), TypeError),
], ids=["zero", "negative", "infinite", "nan", "bool", "str"])
def test_an_interval_is_a_positive_number_of_seconds(hl, spy, call, error):
    camera = hl.cameras()[0]
    spy.calls.clear()
    with pytest.raises(error, match="interval"):
        call(camera)
    assert spy.calls == []


def _watcher_examples():
    """The watcher's example as each README shows it first: the binding's, and the project's
    beside the binding's folder (the package check copies it there too)."""
    here = Path(__file__).resolve().parents[1]
    for name, readme in (("python/README.md", here / "README.md"), ("README.md", here.parent / "README.md")):
        blocks = re.findall(r"```python\n(.*?)```", readme.read_text(), re.S)
        assert blocks and ".events()" in blocks[0], readme
        yield name, blocks[0]


READMES = dict(_watcher_examples())
EXAMPLES = dict(READMES, **{"a 30 s interval": READMES["README.md"].replace(".events()", ".events(interval=30)")})


def _example(hl, code: str) -> subprocess.Popen:
    """code in a child, with this test's copy of the simulated library and this package."""
    env = dict(os.environ, PYTHONUNBUFFERED="1", **{hl.ENVIRONMENT_VARIABLE: str(hl._State.library._name)})
    env["PYTHONPATH"] = str(Path(hl.__file__).resolve().parent.parent)
    # Ctrl+C as at a terminal, also when this run was started with SIGINT ignored (a shell's
    # background job), which the child inherits and Python then leaves ignored.
    terminal = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
    return subprocess.Popen([sys.executable, "-c", terminal + code], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


@pytest.mark.skipif(sys.platform == "win32", reason="SIGINT to a child is POSIX")
@pytest.mark.parametrize("code", EXAMPLES.values(), ids=EXAMPLES.keys())
def test_ctrl_c_ends_the_example_at_once(hl, code):
    child = _example(hl, code)
    try:
        assert child.stdout.readline() == 'camera 0 "Bridge Camera A": snapshot button pressed\n'
        interrupted = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
    finally:
        child.kill()
        child.wait()
    assert (child.returncode, out, err) == (0, "", "")
    assert time.monotonic() - interrupted < 2


# Both simulated cameras unplugged before the example begins.
WITHOUT_CAMERAS = """import harrowlensio
for name in (b"Bridge Camera A", b"Bridge Camera B"):
    harrowlensio.load().HarrowlensioSimLeave(name)
"""


@pytest.mark.parametrize("code", READMES.values(), ids=READMES.keys())
def test_the_example_without_a_camera_says_so_and_exits_1(hl, code):
    child = _example(hl, WITHOUT_CAMERAS + code)
    try:
        out, err = child.communicate(timeout=10)
    finally:
        child.kill()
        child.wait()
    assert (child.returncode, out, err) == (1, "", "no bridge camera found\n")
