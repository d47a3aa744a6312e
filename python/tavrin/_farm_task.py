"""The task a Dask worker runs: tavrin-blur on one range of frames.

A task is idempotent: tavrin-blur writes every file through a temporary and
renames it when complete, so a range that runs again (after its worker died)
writes the same bytes under the same names. The renderer is tied to the worker
process that started it: when that process dies, the kernel stops the renderer,
which removes its temporaries, so no orphan goes on writing beside the re-run.
"""

import ctypes
import os
import signal
import socket
import subprocess
import threading
import time

_PR_SET_PDEATHSIG = 1
_STOP_POLL_SECONDS = 0.5


class RangeFailed(Exception):
    """A range that failed for a reason of its own (tavrin-blur's message)."""


def _die_with_parent(parent_pid):
    """Runs in the child before exec: stop it when the worker process goes away.
    The C function is looked up here, in the parent, so the child between fork
    and exec only calls it (a dlopen there could wait for a lock another thread
    of the worker held at the fork)."""
    try:
        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (OSError, AttributeError):
        return None

    def set_up():
        prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
        if os.getppid() != parent_pid:  # the parent died before the line above
            os._exit(143)
    return set_up


def _stop_requested(stop_event_name):
    if not stop_event_name:
        return False
    try:
        from distributed import Event
        return Event(stop_event_name).is_set()
    except Exception:  # no scheduler to ask: keep rendering
        return False


def _worker_name():
    try:
        from distributed import get_worker
        return get_worker().address
    except Exception:
        return socket.gethostname()


def _message_of(stderr_text):
    lines = [line.strip() for line in stderr_text.replace("\r", "\n").splitlines()]
    lines = [line for line in lines if line and not line.startswith("tavrin-blur: note:")]
    return lines[-1] if lines else "tavrin-blur failed without a message"


def run_range(command, label, stop_event_name=None):
    """Runs one tavrin-blur command; returns what the client reports. Raises
    RangeFailed with the renderer's message when the range fails."""
    started = time.monotonic()
    if not os.access(command[0], os.X_OK):
        raise RangeFailed("%s: cannot run %s on %s" % (label, command[0], _worker_name()))
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=_die_with_parent(os.getpid()))
    stderr_chunks = []
    try:
        # Read standard error beside the wait so a chatty renderer never blocks.
        reader = threading.Thread(target=lambda: stderr_chunks.append(process.stderr.read()),
                                  daemon=True)
        reader.start()
        while True:
            try:
                process.wait(timeout=_STOP_POLL_SECONDS)
                break
            except subprocess.TimeoutExpired:
                if _stop_requested(stop_event_name):
                    process.terminate()  # tavrin-blur removes its temporaries
        reader.join()
    finally:
        if process.poll() is None:
            process.terminate()
            process.wait()
    stderr_text = b"".join(stderr_chunks).decode("utf-8", "replace")
    if process.returncode != 0:
        if process.returncode in (-signal.SIGTERM, 143) and _stop_requested(stop_event_name):
            raise RangeFailed("%s: stopped" % label)
        raise RangeFailed("%s: %s" % (label, _message_of(stderr_text)))
    notes = [line.strip() for line in stderr_text.splitlines()
             if line.strip().startswith("tavrin-blur: note:")]
    return {"worker": _worker_name(), "seconds": time.monotonic() - started, "notes": notes}
