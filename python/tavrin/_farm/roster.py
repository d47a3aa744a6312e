"""The workers of a remote cluster that a job gives ranges to: those that passed
the checks when the job began, and every worker that joins later once it passes
the same checks -- a new machine, or one whose supervisor started it again (it
comes back as a new worker). A worker that leaves the scheduler leaves the
roster; should it come back under the same address, it is checked again."""

import time
from typing import Any, Callable, Dict, Iterable, List, Optional, Set, Tuple

# How often the roster asks the scheduler for its workers while a job runs.
ROSTER_POLL_SECONDS = 0.5

# Checks workers that joined: returns those that pass and those that left before
# they answered (workers.admit_newcomers).
Admit = Callable[[List[str]], Tuple[List[str], List[str]]]


def _worker_threads(client: Any) -> Dict[str, int]:
    workers = client.scheduler_info().get("workers", {})
    return {address: int(state.get("nthreads", 1)) for address, state in workers.items()}


class WorkerRoster:
    def __init__(self, client: Any, admitted: Iterable[str], checked: Iterable[str],
                 admit: Admit) -> None:
        """`admitted`: the workers that passed the checks at the start, of those
        `checked` then (the others were named); any other worker is a newcomer."""
        self._client = client
        self._admit = admit
        self._present = _worker_threads(client)
        self._seen: Set[str] = set(checked) & set(self._present)
        self._admitted = {address: self._present.get(address, 1) for address in admitted
                          if address in self._present}
        self._checked_at = time.monotonic()

    def refresh(self, now: Optional[float] = None) -> None:
        """Follows the scheduler's workers (at most every ROSTER_POLL_SECONDS):
        those that left are dropped, those that joined are checked."""
        now = time.monotonic() if now is None else now
        if now - self._checked_at < ROSTER_POLL_SECONDS:
            return
        self._checked_at = now
        self._present = _worker_threads(self._client)
        for address in list(self._admitted):
            if address not in self._present:
                del self._admitted[address]
        self._seen &= set(self._present)
        newcomers = sorted(address for address in self._present if address not in self._seen)
        if not newcomers:
            return
        passed, unanswered = self._admit(newcomers)
        self._seen |= set(newcomers) - set(unanswered)  # a worker that left: checked on return
        for address in passed:
            if address in self._present:
                self._admitted[address] = self._present[address]

    def addresses(self) -> List[str]:
        return sorted(self._admitted)

    def slots(self) -> int:
        """How many ranges the admitted workers run at once."""
        return sum(self._admitted.values())

    def any_admitted(self, addresses: Iterable[str]) -> bool:
        return any(address in self._admitted for address in addresses)
