"""What a job checks of its workers before they get a range: that the scheduler
can reach each of them back (it collects every range's result from its worker),
that each runs a tavrin-blur of the client's version, and that each can write
to the job's folder. A worker found wanting is named, with what to do about it:
at the start of a job it stops the job (but for one the scheduler cannot reach,
which is left out); joining later, it is left out.
"""

import contextlib
import grp
import os
import pwd
import stat
from typing import Any, Dict, Iterator, List, Optional, Tuple

from tavrin._farm.errors import FarmError, shown_name
from tavrin._farm.program import known_program_version, worker_program
from tavrin._farm.progress import FarmProgress

# How long the scheduler waits for a worker to take its connection.
REACH_SECONDS = 5.0

# The scheduler's event topic on which it names each worker it dropped because
# it could not collect a result from it.
UNCOLLECTED_TOPIC = "tavrin-farm-uncollected"


def _user_name(uid: int) -> str:
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return "uid %d" % uid


def _group_name(gid: int) -> str:
    try:
        return grp.getgrgid(gid).gr_name
    except KeyError:
        return "gid %d" % gid


def _folder_state(folder: str) -> str:
    """The job folder as this user finds it: "writable", "denied" (there, or
    behind a folder closed to this user) or "missing" (not on this storage)."""
    if os.access(folder, os.W_OK | os.X_OK):
        return "writable"
    path = folder
    while os.path.dirname(path) != path:
        path = os.path.dirname(path)
        if os.path.isdir(path) and not os.access(path, os.X_OK):
            return "denied"
    return "denied" if os.path.isdir(folder) else "missing"


def inspect_worker(client_program: str, own_first: bool, folder: str) -> Dict[str, Any]:
    """Runs on a worker: the program it would run and that program's version, the
    worker's user and groups, and whether it can write to the job's `folder`."""
    program, looked = worker_program(client_program, own_first)
    version = None
    if program is not None:
        try:
            version = known_program_version(program)
        except (FarmError, OSError) as error:
            looked = "%s (%s --version: %s)" % (looked, program, error)
            program = None
    return {"program": program, "looked": looked, "version": version,
            "uid": os.geteuid(), "user": _user_name(os.geteuid()),
            "groups": sorted(set(os.getgroups()) | {os.getegid()}),
            "folder": _folder_state(folder)}


async def _unreachable(dask_scheduler: Any, seconds: float,
                       addresses: Optional[List[str]] = None) -> List[Tuple[str, Optional[str]]]:
    """Runs on the scheduler: the workers (and their nannies) that do not take a
    connection from it, of `addresses` (None: of all it has)."""
    from distributed.comm import connect
    found = []
    for address, state in list(dask_scheduler.workers.items()):
        if addresses is not None and address not in addresses:
            continue
        try:
            comm = await connect(address, timeout=seconds)
            await comm.close()
        except Exception:
            found.append((address, state.nanny))
    return found


def _port(address: Optional[str]) -> str:
    return address.rsplit(":", 1)[-1] if address else "?"


def _unreachable_line(address: str, nanny: Optional[str], dropped: bool = True) -> str:
    """The line naming a worker the scheduler cannot connect to: `dropped`, it
    was dropped with results uncollected, else it was found so before any range."""
    if dropped:
        consequence = "so the results of its ranges could not be collected: the job goes on " \
                      "without it"
    else:
        consequence = "so it could not return a range's result: the job gives it none"
    return ("note: worker %s does not answer the scheduler's connections, %s; open its worker "
            "port %s and nanny port %s to the scheduler (fix them with dask worker "
            "--worker-port and --nanny-port, see docs/farm.md)"
            % (address, consequence, _port(address), _port(nanny)))


def reachable_workers(client: Any, progress: FarmProgress) -> Optional[List[str]]:
    """The workers the scheduler can reach back, each other one named in one line;
    None when every worker can be reached (the ranges may then go to any worker,
    late ones too). Refuses the job when no worker can be reached."""
    unreachable = client.run_on_scheduler(_unreachable, seconds=REACH_SECONDS)
    if not unreachable:
        return None
    for address, nanny in unreachable:
        progress.note(_unreachable_line(address, nanny, dropped=False))
    dropped = {address for address, _ in unreachable}
    reachable = [address for address in client.scheduler_info()["workers"]
                 if address not in dropped]
    if not reachable:
        raise FarmError("no worker answers the scheduler's connections (see the notes above): "
                        "open their worker and nanny ports to the scheduler")
    return reachable


def _watch_uncollected(dask_scheduler: Any) -> None:
    """Runs on the scheduler: wraps its "gather" handler (through which the client
    collects every result) so that each worker it drops there, because a result
    could not be fetched from it, is logged on UNCOLLECTED_TOPIC with its nanny.
    Once per scheduler: a later job finds the wrapper in place."""
    gather = dask_scheduler.handlers["gather"]
    if getattr(gather, "tavrin_watches_uncollected", False):
        return

    async def watched_gather(keys: Any, serializers: Any = None) -> Any:
        keys = list(keys)
        holders = {}
        for key in keys:
            task = dask_scheduler.tasks.get(key)
            for worker in (task.who_has if task is not None else ()):
                holders[worker.address] = worker.nanny
        result = await gather(keys=keys, serializers=serializers)
        if result.get("status") != "OK":
            for address, nanny in holders.items():
                if address not in dask_scheduler.workers:
                    dask_scheduler.log_event(UNCOLLECTED_TOPIC,
                                             {"worker": address, "nanny": nanny})
        return result

    watched_gather.tavrin_watches_uncollected = True  # type: ignore[attr-defined]
    dask_scheduler.handlers["gather"] = watched_gather


@contextlib.contextmanager
def uncollected_named(client: Any, progress: FarmProgress) -> Iterator[None]:
    """For the block: a worker the scheduler drops because it cannot collect a
    result from it (it cannot connect to the worker: closed ports) is named in
    one line as soon as the scheduler drops it; its ranges run again elsewhere."""
    client.run_on_scheduler(_watch_uncollected)

    def named(event: Tuple[float, Dict[str, Any]]) -> None:
        progress.note(_unreachable_line(event[1]["worker"], event[1].get("nanny")))

    client.subscribe_topic(UNCOLLECTED_TOPIC, named)
    try:
        yield
    finally:
        with contextlib.suppress(Exception):
            client.unsubscribe_topic(UNCOLLECTED_TOPIC)


def _version_refusal(address: str, report: Dict[str, Any], program: str,
                     version: str) -> Optional[str]:
    if report["program"] is None:
        return "worker %s has no tavrin-blur to run (%s): install %s there" % (
            address, report["looked"], version)
    if report["version"] != version:
        return "worker %s runs %s (%s), not the client's %s (%s): install the same build " \
               "on every worker" % (address, report["version"], report["program"], version,
                                    program)
    return None


def _folder_refusal(address: str, report: Dict[str, Any], folder: str) -> Optional[str]:
    if report["folder"] == "missing":
        return "worker %s does not see the job folder %s: input and output must be on " \
               "storage that every machine sees under the same path" % (address,
                                                                         shown_name(folder))
    if report["folder"] == "denied":
        return "worker %s runs as user %s, who cannot write to the job folder %s: make it " \
               "writable for that user (a group both share, see docs/farm.md), or run the " \
               "workers as the client's user" % (address, report["user"], shown_name(folder))
    return None


def _share_with_group(folder: str, reports: Dict[str, Dict[str, Any]]) -> bool:
    """Gives the folder's group write access when a worker that cannot write
    there is in that group (the client made the folder, so it may). Returns
    whether it changed anything."""
    status = os.stat(folder)
    wanting = [report for report in reports.values() if report["folder"] == "denied"]
    if not wanting or status.st_uid != os.geteuid():
        return False
    if not all(status.st_gid in report["groups"] for report in wanting):
        return False
    wanted = stat.S_IMODE(status.st_mode) | stat.S_IRWXG
    if wanted == stat.S_IMODE(status.st_mode):
        return False
    os.chmod(folder, wanted)
    return True


def _refusals(client: Any, program: str, version: str, own_first: bool, folder: str,
              workers: Optional[List[str]], progress: FarmProgress,
              on_error: str = "raise") -> Tuple[List[Tuple[str, str]], List[str]]:
    """The workers of `workers` (None: all the scheduler has) that run no
    tavrin-blur or another version than the client's `program` (which reports
    `version`), then those that cannot write to the job `folder` (which is first
    shared with the folder's group when that lets every such worker write there),
    each with why; and, with `on_error` "return", the workers that did not
    answer (they left meanwhile)."""

    def ask() -> Dict[str, Any]:
        return client.run(inspect_worker, program, own_first, folder, workers=workers,
                          on_error=on_error)

    reports = ask()
    unanswered = sorted(address for address, report in reports.items()
                        if isinstance(report, BaseException))
    reports = {address: report for address, report in reports.items()
               if address not in unanswered}
    refusals = []
    for address, report in sorted(reports.items()):
        refusal = _version_refusal(address, report, program, version)
        if refusal:
            refusals.append((address, refusal))
    if refusals:
        return refusals, unanswered
    if _share_with_group(folder, reports):
        progress.line("made %s writable for its group %s, the workers' group"
                      % (shown_name(folder), _group_name(os.stat(folder).st_gid)))
        return _refusals(client, program, version, own_first, folder, sorted(reports),
                         progress, on_error)
    for address, report in sorted(reports.items()):
        refusal = _folder_refusal(address, report, folder)
        if refusal:
            refusals.append((address, refusal))
    return refusals, unanswered


def check_workers(client: Any, program: str, version: str, own_first: bool, folder: str,
                  workers: Optional[List[str]], progress: FarmProgress) -> None:
    """Refuses the job, naming the worker, when one of `workers` (None: all the
    scheduler has) runs no tavrin-blur or another version than the client's
    `program` (which reports `version`), or cannot write to the job `folder`
    (which is first shared with the folder's group when that lets every worker
    write there)."""
    refusals, _ = _refusals(client, program, version, own_first, folder, workers, progress)
    if refusals:
        raise FarmError(refusals[0][1])


def admit_newcomers(client: Any, addresses: List[str], program: str, version: str,
                    folder: str, progress: FarmProgress) -> Tuple[List[str], List[str]]:
    """The checks of check_workers and reachable_workers for workers of a remote
    cluster that joined during the job: returns those that pass, and those that
    left before they answered. Each other one is named in one line, and gets no
    range."""
    unreachable = client.run_on_scheduler(_unreachable, seconds=REACH_SECONDS,
                                          addresses=addresses)
    for address, nanny in unreachable:
        progress.note(_unreachable_line(address, nanny, dropped=False))
    left_out = {address for address, _ in unreachable}
    rest = [address for address in addresses if address not in left_out]
    if not rest:
        return [], []
    refusals, unanswered = _refusals(client, program, version, True, folder, rest, progress,
                                     on_error="return")
    for address, refusal in refusals:
        progress.note("note: %s; it gets no range of this job" % refusal)
    left_out |= {address for address, _ in refusals} | set(unanswered)
    return [address for address in rest if address not in left_out], unanswered
