"""tavrin-blur as the farm drives it: where it is, what a run would render
(`--describe`), the locks of a job's output (`--hold-lock`), and the options of
the program that the farm passes on to every range unchanged."""

import dataclasses
import glob
import json
import os
import shutil
import subprocess
from fractions import Fraction
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

from tavrin._farm.errors import FarmError

PROGRAM_NAME = "tavrin-blur"
# How many folders above this package a build tree or an install prefix may lie:
# <build>/python/tavrin/_farm and <prefix>/lib/python3/dist-packages/tavrin/_farm.
_FOLDERS_UP = 6


@dataclasses.dataclass(frozen=True)
class ProgramOption:
    """An option of tavrin-blur that the farm takes and passes on to every run."""

    flag: str                 # tavrin-blur's option
    keyword: str              # tavrin.farm.render's keyword argument
    help: str
    short: Optional[str] = None
    metavar: Optional[str] = None  # None: a flag without a value
    is_path: bool = False     # a file name, passed on as an absolute path


PROGRAM_OPTIONS = (
    ProgramOption("--amount", "amount", '"Amount of Blur", 0 to 10 (default 1)', "-a", "AMOUNT"),
    ProgramOption("--quality", "quality", "high or low (default high)", "-q", "QUALITY"),
    ProgramOption("--look", "look", "classic (the host module's, default) or refined "
                  "(docs/look.md)", metavar="LOOK"),
    ProgramOption("--linear", "linear", "blend in linear light (--look refined)"),
    ProgramOption("--motion-from", "motion_from",
                  '"Get Motion From Layer": take the motion from another clip', "-m", "CLIP",
                  is_path=True),
    ProgramOption("--motion-in", "motion_in",
                  "read each frame's motion from .flo or EXR files (--look refined)",
                  metavar="PATTERN", is_path=True),
    ProgramOption("--motion-channels", "motion_channels",
                  "EXR channels of --motion-in: R,G (default) or LAYER.R,LAYER.G", metavar="X,Y"),
    ProgramOption("--motion-scale", "motion_scale", "factor for the motion of --motion-in "
                  "(default 1)", metavar="NUMBER"),
    ProgramOption("--host-version", "host_version", "host interface major version (default 13)",
                  metavar="N"),
    ProgramOption("--shared-buffer", "shared_buffer",
                  "an older host that hands out one buffer for both check-outs"),
    ProgramOption("--fps", "fps", "frame rate of an image-sequence input (default 25)",
                  metavar="RATE"),
)


def _option_text(value: Any) -> str:
    return repr(value) if isinstance(value, float) else str(value)


def program_arguments(values: Mapping[str, Any]) -> List[str]:
    """tavrin-blur's options for `values` (keyword -> value; None or False: not
    given), in the order of PROGRAM_OPTIONS."""
    arguments = []
    for option in PROGRAM_OPTIONS:
        value = values.get(option.keyword)
        if value is None or value is False:
            continue
        if option.metavar is None:
            arguments.append(option.flag)
            continue
        text = _option_text(value)
        arguments += [option.flag, os.path.abspath(text) if option.is_path else text]
    return arguments


def range_arguments(start: int, count: Optional[int]) -> List[str]:
    return ["--start", str(start)] + ([] if count is None else ["--count", str(count)])


def program_message(stderr_text: str) -> str:
    """The program's error from its standard error (its notes left out), without
    its name in front and its pointer to its own --help behind."""
    lines = [line.strip() for line in stderr_text.replace("\r", "\n").splitlines()]
    lines = [line for line in lines if line and not line.startswith(PROGRAM_NAME + ": note:")]
    if not lines:
        return PROGRAM_NAME + " failed without a message"
    message = lines[-1]
    if message.startswith(PROGRAM_NAME + ": "):
        message = message[len(PROGRAM_NAME) + 2:]
    if message.endswith(" (see --help)"):
        message = message[:-len(" (see --help)")]
    return message


def _candidates_near_package() -> List[str]:
    """The program in a build tree or an install prefix above this package: the
    build tree of the package copy (<build>/cli), the build trees of a source tree
    (<source>/build*/cli, <source>/build/*/cli, newest first) and an install
    prefix's bin/."""
    found = []
    folder = os.path.dirname(os.path.abspath(__file__))
    for _ in range(_FOLDERS_UP):
        folder = os.path.dirname(folder)
        builds = [os.path.join(folder, "cli", PROGRAM_NAME)]
        for pattern in ("build*", os.path.join("build*", "*")):
            builds += sorted(glob.glob(os.path.join(folder, pattern, "cli", PROGRAM_NAME)),
                             key=os.path.getmtime, reverse=True)
        found += builds + [os.path.join(folder, "bin", PROGRAM_NAME)]
    return found


def _runnable(path: str) -> bool:
    return os.path.isfile(path) and os.access(path, os.X_OK)


def find_program(explicit: Optional[str] = None) -> str:
    """tavrin-blur: `explicit`, else $TAVRIN_BLUR, else the one of the build tree or
    install this package lies in, else the one on PATH."""
    named = explicit or os.environ.get("TAVRIN_BLUR")
    if named:
        if _runnable(named):
            return os.path.abspath(named)
        origin = "--tavrin-blur" if explicit else "$TAVRIN_BLUR"
        raise FarmError("cannot run %s (from %s)" % (named, origin), usage=True)
    for candidate in _candidates_near_package():
        if _runnable(candidate):
            return candidate
    on_path = shutil.which(PROGRAM_NAME)
    if on_path:
        return os.path.abspath(on_path)
    raise FarmError("cannot find tavrin-blur: build it, install it, put it on PATH, or name it "
                    "with --tavrin-blur or $TAVRIN_BLUR", usage=True)


def worker_program(client_program: str, own_first: bool = True) -> Tuple[Optional[str], str]:
    """The tavrin-blur a worker runs, found on the worker itself: its own
    $TAVRIN_BLUR, else the one on its PATH, else the client's `client_program`
    where that path exists on the worker too (`own_first` False: the client's
    program, as a local cluster's workers, the client's own processes, run it).
    Returns the program (None: none) and where it was looked for, for messages."""
    if not own_first:
        return (client_program if _runnable(client_program) else None), client_program
    named = os.environ.get("TAVRIN_BLUR")
    if named:
        return (os.path.abspath(named) if _runnable(named) else None), \
            "%s (its $TAVRIN_BLUR)" % named
    on_path = shutil.which(PROGRAM_NAME)
    if on_path:
        return os.path.abspath(on_path), on_path
    if _runnable(client_program):
        return client_program, client_program
    return None, "no $TAVRIN_BLUR, none on its PATH, no %s" % client_program


def program_version(program: str) -> str:
    done = subprocess.run([program, "--version"], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise FarmError("%s --version: %s" % (program, program_message(done.stderr)))
    return done.stdout.strip()


# The version of each program this process ran, by path, size and time.
_versions: Dict[Tuple[str, int, int], str] = {}


def known_program_version(program: str) -> str:
    """program_version, run once per program file (its path, size and time) in
    this process: a worker asked by the job's checks does not ask again for its
    first range."""
    status = os.stat(program)
    key = (program, status.st_size, status.st_mtime_ns)
    if key not in _versions:
        _versions[key] = program_version(program)
    return _versions[key]


@dataclasses.dataclass(frozen=True)
class Description:
    """What a run of tavrin-blur would render, as it tells with --describe."""

    frames: int
    first_number: int
    input_kind: str   # "video", "sequence" or "demo"
    output_kind: str  # "video" or "sequence"
    alpha: bool
    audio: bool
    rate: Fraction
    width: int
    height: int


def _fail(done: subprocess.CompletedProcess) -> FarmError:
    return FarmError(program_message(done.stderr), usage=done.returncode == 2)


def describe(program: str, arguments: Sequence[str]) -> Description:
    """tavrin-blur --describe with `arguments` (options, INPUT and OUTPUT); the
    program's own message for options it refuses."""
    done = subprocess.run([program, "--describe"] + list(arguments), capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, check=False)
    if done.returncode != 0:
        raise _fail(done)
    try:
        told = json.loads(done.stdout)
        return Description(int(told["frames"]), int(told["first_number"]), told["input_kind"],
                           told["output_kind"], bool(told["alpha"]), bool(told["audio"]),
                           Fraction(told["rate"]), int(told["width"]), int(told["height"]))
    except (ValueError, KeyError, TypeError, ZeroDivisionError):
        raise FarmError("%s --describe gave what this farm cannot read (another version?): %r"
                        % (program, done.stdout.strip()[:200])) from None


class OutputHold:
    """tavrin-blur holding the locks that a run with `arguments` takes, for as long
    as the job runs: a second job, or a plain run, on the same output is refused
    meanwhile. The holder ends when the job lets go, or when the job's process
    ends however it ends (its standard input closes); it runs in a session of its
    own, so a Ctrl-C at the terminal reaches the job, which then lets go itself."""

    def __init__(self, program: str, arguments: Sequence[str]) -> None:
        self._process = subprocess.Popen([program, "--hold-lock"] + list(arguments),
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, start_new_session=True)
        said = self._process.stdout.readline()
        if said != b"locked\n":
            self._process.stdin.close()
            stderr_text = self._process.stderr.read().decode("utf-8", "replace")
            status = self._process.wait()
            raise FarmError(program_message(stderr_text), usage=status == 2)

    def holding(self) -> bool:
        return self._process.poll() is None

    def release(self) -> None:
        if self._process.stdin.closed:
            return
        self._process.stdin.close()
        self._process.wait()
        self._process.stdout.close()
        self._process.stderr.close()

    def __enter__(self) -> "OutputHold":
        return self

    def __exit__(self, *exception) -> None:
        self.release()
