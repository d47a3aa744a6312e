"""The Dask side of a job: the client (of a given scheduler or of a local
cluster) and the range tasks run through it."""

import asyncio
import collections
import concurrent.futures
import contextlib
import dataclasses
import importlib.util
import itertools
import logging
import os
import time
import uuid
from typing import Any, Callable, Dict, Iterator, List, Optional, Set, Tuple

from tavrin._farm.errors import FarmError, shown_name
from tavrin._farm.progress import FarmProgress
from tavrin._farm.ranges import FrameRange
from tavrin._farm.roster import ROSTER_POLL_SECONDS, WorkerRoster
from tavrin._farm.task import RangeFailed, run_range

# How often a range may lose its worker before the job gives up on it (Dask's
# "allowed-failures"; the local cluster sets it, a remote scheduler has its own).
ALLOWED_WORKER_DEATHS = 3

# A task: its frames, the command its worker runs and how the lines name it.
Task = Tuple[FrameRange, List[str], str]


def _first_line(error: BaseException) -> str:
    text = str(error).strip() or type(error).__name__
    return text.splitlines()[0]


def _not_an_address(scheduler: str) -> FarmError:
    return FarmError("--scheduler %s: not a scheduler address (e.g. tcp://render01:8786)"
                     % shown_name(scheduler), usage=True)


def check_scheduler_address(scheduler: Optional[str]) -> None:
    """An empty address (as an unset shell variable gives) is refused: it is not
    taken as asking for a local cluster, which only leaving it out asks for."""
    if scheduler is not None and not scheduler.strip():
        raise FarmError("--scheduler is empty: give a scheduler address (e.g. "
                        "tcp://render01:8786), or leave the option out for a local cluster",
                        usage=True)


def _connect(scheduler: str) -> Any:
    from distributed import Client
    if "://" not in scheduler and ":" not in scheduler:
        raise _not_an_address(scheduler)
    try:
        return Client(scheduler)
    except ValueError:  # an address Dask cannot take apart
        raise _not_an_address(scheduler) from None
    except Exception as error:  # refused, timed out, unknown host or protocol...
        raise FarmError("cannot reach the Dask scheduler at %s: %s"
                        % (shown_name(scheduler), _first_line(error))) from None


def quiet_dask_logs() -> None:
    """Holds back Dask's own log lines (tracebacks of a lost connection and the
    like) for the rest of the process: the farm's command line says what went
    wrong in its own words. Dask's loggers send their lines to the handlers of
    the "distributed" logger, which Dask sets up when it is first imported."""
    import distributed
    del distributed  # imported for its logging set-up only
    logger = logging.getLogger("distributed")
    for handler in logger.handlers:
        handler.setLevel(logging.CRITICAL + 1)
    logger.propagate = False
    # Dask also logs errors of its event loop under the name of whatever module
    # the loop was in; with no handler anywhere Python would print them.
    root = logging.getLogger()
    if not root.handlers:
        root.addHandler(logging.NullHandler())


@contextlib.contextmanager
def dask_client(scheduler: Optional[str], workers: Optional[int],
                progress: FarmProgress) -> Iterator[Any]:
    """A client of `scheduler`, or of a local cluster of `workers` processes (one
    per core by default) that lasts as long as the block."""
    if scheduler is not None:
        client = _connect(scheduler)
        try:
            yield client
        finally:
            with contextlib.suppress(Exception):
                client.close()
        return
    import dask
    from distributed import Client, LocalCluster
    count = workers or len(os.sched_getaffinity(0))
    if importlib.util.find_spec("bokeh") is not None:  # Dask's dashboard needs it
        dashboard = ":8787"  # Dask's own choice, another port when it is taken
    else:
        dashboard = ":0"  # only the scheduler's plain HTTP routes, on any free port
    with dask.config.set({"distributed.scheduler.allowed-failures": ALLOWED_WORKER_DEATHS}):
        cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                               dashboard_address=dashboard, silence_logs=logging.CRITICAL)
    try:
        client = Client(cluster)
        try:
            if dashboard != ":0":
                progress.line("dashboard: %s" % client.dashboard_link)
            yield client
        finally:
            client.close()
    finally:
        cluster.close()


def task_slots(client: Any) -> int:
    """How many ranges the cluster runs at once: the threads of the workers the
    scheduler reports (at least one, for a scheduler whose workers are still to
    come)."""
    try:
        workers = client.scheduler_info().get("workers", {})
    except (OSError, asyncio.TimeoutError):
        raise lost_scheduler(client) from None
    return max(1, sum(int(worker.get("nthreads", 1)) for worker in workers.values()))


def lost_scheduler(client: Any) -> FarmError:
    address = getattr(getattr(client, "scheduler", None), "address", None) or "its address"
    return FarmError("lost the Dask scheduler at %s; what the ranges finished is kept: run the "
                     "same command again to render what is missing" % address)


@dataclasses.dataclass(frozen=True)
class Placement:
    """Where and how the ranges run: `own_program`, each worker runs its own
    tavrin-blur (a remote cluster) rather than the client's path (the client's
    local cluster); `version`, the version that program must report (None: not
    checked); `roster`, the workers that may take ranges, followed while the job
    runs (None: any worker)."""

    own_program: bool = False
    version: Optional[str] = None
    roster: Optional[WorkerRoster] = None


@dataclasses.dataclass
class _Run:
    """A task on its way: the workers its runs failed on, and the workers its
    current run may go to (None: any)."""

    task: Task
    failed_on: Set[str]
    allowed: Optional[List[str]] = None


class _Submitter:
    """Submits the runs of a job's tasks, each under a key of its own."""

    def __init__(self, client: Any, stop_name: str, placement: Placement, token: str) -> None:
        self.client = client
        self.stop_name = stop_name
        self.placement = placement
        self.token = token
        self.runs = itertools.count()

    def submit(self, run: _Run) -> Any:
        """A run of `run`'s task on the roster's workers, those it failed on left
        out where others remain."""
        frames, command, label = run.task
        roster = self.placement.roster
        run.allowed = None
        if roster is not None:
            run.allowed = [address for address in roster.addresses()
                           if address not in run.failed_on] or roster.addresses()
        return self.client.submit(run_range, command, label, self.stop_name,
                                  self.placement.own_program, self.placement.version,
                                  pure=False, workers=run.allowed, allow_other_workers=False,
                                  key="tavrin-range-%s-%09d-%d" % (self.token, frames.start,
                                                                   next(self.runs)))


def _finished(futures: List[Any]) -> List[Any]:
    """The futures that finished within ROSTER_POLL_SECONDS (at least one unless
    the time ran out)."""
    from distributed import wait
    try:
        return list(wait(futures, timeout=ROSTER_POLL_SECONDS, return_when="FIRST_COMPLETED").done)
    except asyncio.TimeoutError:
        return []


def _follow_roster(placement: Placement, running: Dict[Any, _Run],
                   waiting: "collections.deque[_Run]") -> None:
    """Admits the workers that joined and drops those that left; a run whose
    every allowed worker left (a supervised worker comes back under a new
    address) goes back to the front of the queue, no failure of its own."""
    roster = placement.roster
    if roster is None:
        return
    roster.refresh()
    for future, run in list(running.items()):
        if run.allowed is not None and not roster.any_admitted(run.allowed):
            del running[future]
            future.cancel()
            waiting.appendleft(run)


def _capacity(placement: Placement, waiting: "collections.deque[_Run]",
              running: Dict[Any, _Run]) -> int:
    """How many runs may be on their way: as many as the roster's workers run at
    once, so that a worker that joins gets the next ones; all of them when any
    worker may take any."""
    if placement.roster is None:
        return len(waiting) + len(running)
    return placement.roster.slots()


def run_tasks(client: Any, tasks: List[Task], retries: int, progress: FarmProgress,
              done: Callable[[FrameRange, dict], None],
              placement: Placement = Placement()) -> None:
    """Runs the tasks, one Dask task each, and calls `done` with each task's frames
    and report as it finishes; a range that fails is run again on another worker
    up to `retries` times, and then stops the job with its message, as does
    losing the scheduler. With a roster, each task goes to a worker of the
    roster as it stands when a worker is free for it."""
    from distributed import Event
    from distributed.scheduler import KilledWorker
    if not tasks:
        return
    token = uuid.uuid4().hex[:12]
    stop_name = "tavrin-farm-stop-" + token
    submitter = _Submitter(client, stop_name, placement, token)
    waiting = collections.deque(_Run(task, set()) for task in tasks)
    running: Dict[Any, _Run] = {}
    # Every future stays referenced until the job's tasks are done: a future let go
    # is released from its finalizer, which may run where a deferred Ctrl-C is
    # handled, and an exception raised in a finalizer is lost.
    submitted = []
    try:
        progress.show()
        while waiting or running:
            _follow_roster(placement, running, waiting)
            while waiting and len(running) < _capacity(placement, waiting, running):
                run = waiting.popleft()
                submitted.append(submitter.submit(run))
                running[submitted[-1]] = run
            if not running:  # no worker admitted (yet): wait for one to join
                time.sleep(ROSTER_POLL_SECONDS)
                continue
            for future in _finished(list(running)):
                run = running.pop(future)
                frames, _, label = run.task
                try:
                    report = future.result()
                except RangeFailed as failure:
                    if len(run.failed_on) >= retries:
                        raise FarmError(str(failure)) from None
                    run.failed_on = run.failed_on | {failure.worker}
                    waiting.appendleft(run)
                    continue
                except KilledWorker:
                    raise FarmError("%s: every worker that took it died (more often than the "
                                    "scheduler's allowed-failures)" % label) from None
                for note in report["notes"]:
                    progress.note(note.replace("tavrin-blur: note: ", "note: "))
                done(frames, report)
    except (concurrent.futures.CancelledError, asyncio.CancelledError, OSError,
            asyncio.TimeoutError):
        # Futures are cancelled, and calls fail, when the client loses its scheduler.
        if client.status == "running":
            raise
        raise lost_scheduler(client) from None
    except BaseException:
        with contextlib.suppress(Exception):
            Event(stop_name, client=client).set()  # running ranges stop their renderers
        with contextlib.suppress(Exception):
            client.cancel(list(running))
        raise
