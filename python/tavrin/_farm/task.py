"""The task a Dask worker runs: tavrin-blur on one range of frames.

A task is idempotent: tavrin-blur writes every file through a temporary and
renames it when complete, so a range that runs again (after its worker died)
writes the same bytes under the same names. The renderer is tied to the worker
process that started it: when that process dies, the kernel stops the renderer,
which removes its temporaries, so no orphan goes on writing beside the re-run.
"""

import os
import shutil
import signal
import socket
import subprocess
import threading
import time
from typing import Any, Dict, List, Optional

from tavrin._farm.errors import FarmError
from tavrin._farm.program import known_program_version, program_message, worker_program

_STOP_POLL_SECONDS = 0.5


class RangeFailed(Exception):
    """A range that failed for a reason of its own (tavrin-blur's message), on the
    worker `worker` (the job runs it again on another one, within its retries)."""

    def __init__(self, message: str, worker: Optional[str] = None) -> None:
        super().__init__(message, worker)
        self.worker = worker

    def __str__(self) -> str:
        return self.args[0]


def _program_here(client_program: str, own_first: bool, version: Optional[str],
                  label: str) -> str:
    """The worker's own tavrin-blur (program.worker_program), checked to be of the
    client's `version`: a worker that joined after the job checked the others
    is held to the same."""
    program, looked = worker_program(client_program, own_first)
    if program is None:
        raise RangeFailed("%s: no tavrin-blur to run on %s (%s)" % (label, _worker_name(), looked),
                          _worker_name())
    if version is not None:
        try:
            found = known_program_version(program)
        except (FarmError, OSError) as error:
            raise RangeFailed("%s: cannot run %s on %s: %s" % (label, program, _worker_name(),
                                                               error), _worker_name()) from None
        if found != version:
            raise RangeFailed("%s: worker %s runs %s (%s), not the client's %s"
                              % (label, _worker_name(), found, program, version), _worker_name())
    return program


def _tied_to_worker(command: List[str]) -> List[str]:
    """`command` started through util-linux's setpriv so that the kernel sends it
    SIGTERM when the worker process goes away (its parent-death signal), where
    setpriv is there."""
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        return command
    return [setpriv, "--pdeathsig", "TERM", "--"] + command


def _unless_worker_gone(parent_pid: int):
    """Runs in the child before exec: a worker that died before the child was
    started leaves no one to wait for it."""
    def check() -> None:
        if os.getppid() != parent_pid:
            os._exit(143)
    return check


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


def run_range(command: List[str], label: str, stop_event_name: Optional[str] = None,
              own_program: bool = True, version: Optional[str] = None) -> Dict[str, Any]:
    """Runs one tavrin-blur command (its first word the client's program, which
    the worker's own replaces where it has one, `own_program`; `version`: the
    version the program must report); returns what the client reports. Raises
    RangeFailed with the renderer's message when the range fails."""
    started = time.monotonic()
    command = [_program_here(command[0], own_program, version, label)] + list(command[1:])
    process = subprocess.Popen(_tied_to_worker(command), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=_unless_worker_gone(os.getpid()))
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
        raise RangeFailed("%s: tavrin-blur: %s" % (label, program_message(stderr_text)),
                          _worker_name())
    notes = [line.strip() for line in stderr_text.splitlines()
             if line.strip().startswith("tavrin-blur: note:")]
    return {"worker": _worker_name(), "seconds": time.monotonic() - started, "notes": notes}
