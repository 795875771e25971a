"""Python threads on the binding: each acts on its own camera, and a camera's block keeps it."""
import threading

from harrowlensio import Latches

# Long enough for another thread to run into the binding, short enough to keep the suite quick.
WINDOW = 0.2


def _run(target):
    result = {}
    thread = threading.Thread(target=lambda: result.setdefault("value", target()))
    thread.start()
    return thread, result


def test_two_threads_on_two_cameras_each_read_their_own(hl, spy):
    a, b = hl.cameras()
    b_attached, a_done = threading.Event(), threading.Event()

    # Camera B's attach lingers in the library's hands, so that thread A, which finds camera A
    # the binding's attached one, acts in the middle of B's attach-and-read unless it waits.
    def linger(index):
        if index == 1 and not b_attached.is_set():
            b_attached.set()
            a_done.wait(WINDOW)
    spy.after["AttachUVCDeviceByIndex"] = linger

    thread_b, read_b = _run(b.read_latches)
    assert b_attached.wait(5)

    def read_a():
        try:
            return a.read_latches()
        finally:
            a_done.set()
    thread_a, read_a_result = _run(read_a)
    thread_b.join(5)
    thread_a.join(5)
    assert read_b["value"] == Latches(snapshot=False, gpio=True)
    assert read_a_result["value"] == Latches(snapshot=True, gpio=False)


def test_other_threads_wait_for_the_end_of_a_cameras_block(hl):
    a, b = hl.cameras()
    with b:
        thread, read = _run(a.read_latches)
        thread.join(WINDOW)
        assert thread.is_alive()
        assert b.read_latches() == Latches(snapshot=False, gpio=True)
    thread.join(5)
    assert read["value"] == Latches(snapshot=True, gpio=False)
