"""Python threads on the binding: each acts on its own camera, and a camera's block keeps it."""
import threading

import pytest

from harrowlensio import Latches

# Long enough for another thread to run into the binding, short enough to keep the suite quick.
WINDOW = 0.2


def _run(target):
    result = {}
    thread = threading.Thread(target=lambda: result.setdefault("value", target()))
    thread.start()
    return thread, result


@pytest.mark.parametrize("read, of_a, of_b", [
    ("read_latches", Latches(snapshot=True, gpio=False), Latches(snapshot=False, gpio=True)),
    ("snapshot_pressed", True, False),
])
def test_two_threads_on_two_cameras_each_read_their_own(hl, spy, read, of_a, of_b):
    a, b = hl.cameras()
    b_attached, a_done = threading.Event(), threading.Event()

    # Camera B's attach lingers in the library's hands, so that thread A, which finds camera A
    # the binding's attached one, acts in the middle of B's attach-and-read unless it waits.
    def linger(index):
        if index == 1 and not b_attached.is_set():
            b_attached.set()
            a_done.wait(WINDOW)
    spy.after["AttachUVCDeviceByIndex"] = linger

    thread_b, read_b = _run(getattr(b, read))
    assert b_attached.wait(5)

    def read_a():
        try:
            return getattr(a, read)()
        finally:
            a_done.set()
    thread_a, read_a_result = _run(read_a)
    thread_b.join(5)
    thread_a.join(5)
    assert read_b["value"] == of_b
    assert read_a_result["value"] == of_a


@pytest.mark.parametrize("call, result", [
    (lambda hl, a: a.read_latches(), Latches(snapshot=True, gpio=False)),
    (lambda hl, a: [c.name for c in hl.cameras()], ["Bridge Camera A", "Bridge Camera B"]),
], ids=["read_latches", "cameras"])
def test_other_threads_wait_for_the_end_of_a_cameras_block(hl, call, result):
    a, b = hl.cameras()
    with b:
        thread, done = _run(lambda: call(hl, a))
        thread.join(WINDOW)
        assert thread.is_alive()
        assert b.read_latches() == Latches(snapshot=False, gpio=True)
    thread.join(5)
    assert done["value"] == result
