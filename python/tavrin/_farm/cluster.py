"""The Dask side of a job: the client (of a given scheduler or of a local
cluster) and the range tasks run through it."""

import asyncio
import concurrent.futures
import contextlib
import dataclasses
import importlib.util
import logging
import os
import uuid
from typing import Any, Callable, Iterator, List, Optional, Set, Tuple

from tavrin._farm.errors import FarmError, shown_name
from tavrin._farm.progress import FarmProgress
from tavrin._farm.ranges import FrameRange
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
    checked); `workers`, the only workers that may take ranges (None: any)."""

    own_program: bool = False
    version: Optional[str] = None
    workers: Optional[List[str]] = None


def _submit(client: Any, task: Task, stop_name: str, placement: Placement, token: str,
            attempt: int, avoid: Set[str]) -> Any:
    """One run of a task; a run again (`attempt` > 0) goes to a worker other than
    those in `avoid` where there is one."""
    frames, command, label = task
    workers = placement.workers
    if avoid:
        pool = workers if workers is not None else list(client.scheduler_info()["workers"])
        others = [address for address in pool if address not in avoid]
        workers = others or workers
    return client.submit(run_range, command, label, stop_name, placement.own_program,
                         placement.version, pure=False, workers=workers,
                         allow_other_workers=False,
                         key="tavrin-range-%s-%09d-%d" % (token, frames.start, attempt))


def run_tasks(client: Any, tasks: List[Task], retries: int, progress: FarmProgress,
              done: Callable[[FrameRange, dict], None],
              placement: Placement = Placement()) -> None:
    """Runs the tasks, one Dask task each, and calls `done` with each task's frames
    and report as it finishes; a range that fails is run again on another worker
    up to `retries` times, and then stops the job with its message, as does
    losing the scheduler."""
    from distributed import Event, as_completed
    from distributed.scheduler import KilledWorker
    if not tasks:
        return
    token = uuid.uuid4().hex[:12]
    stop_name = "tavrin-farm-stop-" + token
    futures = {}
    try:
        for task in tasks:
            futures[_submit(client, task, stop_name, placement, token, 0, set())] = (task, set())
        progress.show()
        running = as_completed(list(futures))
        for future in running:
            task, failed_on = futures[future]
            frames, _, label = task
            try:
                report = future.result()
            except RangeFailed as failure:
                if len(failed_on) >= retries:
                    raise FarmError(str(failure)) from None
                failed_on = failed_on | {failure.worker}
                again = _submit(client, task, stop_name, placement, token, len(failed_on),
                                failed_on)
                futures[again] = (task, failed_on)
                running.add(again)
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
            client.cancel(list(futures))
        raise
