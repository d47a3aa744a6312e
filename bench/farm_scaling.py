#!/usr/bin/python3
"""How the farm scales: one machine standing for several.

Starts a Dask scheduler and N worker processes on this machine, each worker
pinned to CPUs of its own with taskset and told TAVRIN_THREADS (as N machines of
that many cores would be), and renders one shot through the farm on them, against
one tavrin-blur run pinned to one worker's CPUs, in rounds (the run and every
farm version in turn, so that the machine's load falls on all alike). Prints the
median wall time of each, its ratio to the single run and the load averages of
the rounds, and checks every farm video against the single run (decoded frame
count and frame times).

    /usr/bin/python3 bench/farm_scaling.py --tavrin-blur build/release/cli/tavrin-blur \\
        --farm after=python --farm before=/tmp/old/python --outputs png,mp4

Each --farm "LABEL=DIR [OPTIONS]" names a folder holding the tavrin package to
measure (its cluster is started with that folder on PYTHONPATH) and options for
its jobs (e.g. "exact=python --join exact"); the default is this tree's python/.
Not a test: it times things, and takes minutes.
"""

import argparse
import json
import os
import shlex
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"


def parse_arguments():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tavrin-blur", required=True, help="the program the runs and ranges use")
    parser.add_argument("--farm", action="append", metavar="LABEL=DIR [OPTIONS]",
                        help="a version of the farm: the folder holding its tavrin package "
                             "(repeatable; default: this tree's python/)")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--cpus-per-worker", type=int, default=3)
    parser.add_argument("--first-cpu", type=int, default=0, help="the first worker's first CPU")
    parser.add_argument("--frames", type=int, default=240)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--outputs", default="png,mp4", help="comma-separated: png, mp4, mov, mkv")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--farm-option", action="append", default=[], metavar="OPTION",
                        help="passed to every farm job, e.g. --farm-option=--chunk=60")
    parser.add_argument("--keep", help="make the shot and outputs in this folder and keep them")
    options = parser.parse_args()
    options.farm = options.farm or ["this=" + os.path.join(os.path.dirname(here), "python")]
    options.versions = []  # (label, package folder, farm options)
    for item in options.farm:
        label, rest = item.split("=", 1)
        words = shlex.split(rest)
        options.versions.append((label, words[0], words[1:]))
    return options


def cpu_list(first, count):
    return "%d-%d" % (first, first + count - 1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Cluster:
    """A scheduler and pinned workers, the farm package of `package_dir` on their
    path."""

    def __init__(self, package_dir, options):
        self.address = "tcp://127.0.0.1:%d" % free_port()
        environment = dict(os.environ, PYTHONPATH=os.path.abspath(package_dir),
                           TAVRIN_THREADS=str(options.cpus_per_worker))
        spare = options.first_cpu + options.workers * options.cpus_per_worker
        others = os.sched_getaffinity(0) - set(range(options.first_cpu, spare))
        own = ["taskset", "-c", ",".join(str(cpu) for cpu in sorted(others))] if others else []
        self.processes = [subprocess.Popen(
            own + [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                   "--port", self.address.rsplit(":", 1)[1], "--no-dashboard"],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        for index in range(options.workers):
            cpus = cpu_list(options.first_cpu + index * options.cpus_per_worker,
                            options.cpus_per_worker)
            self.processes.append(subprocess.Popen(
                ["taskset", "-c", cpus, PYTHON, "-m", "distributed.cli.dask_worker",
                 self.address, "--nworkers", "1", "--nthreads", "1", "--no-dashboard",
                 "--name", "worker-%d" % index],
                env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self._wait_for(options.workers, environment)

    def _wait_for(self, workers, environment):
        script = ("from distributed import Client; c = Client(%r, timeout=60); "
                  "c.wait_for_workers(%d, timeout=120); c.close()" % (self.address, workers))
        subprocess.run([PYTHON, "-c", script], env=environment, check=True)

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def make_shot(folder, options):
    shot = os.path.join(folder, "shot")
    os.makedirs(shot, exist_ok=True)
    pattern = os.path.join(shot, "%04d.png")
    if not os.path.exists(pattern % options.frames):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=%s:rate=25" % options.size, "-frames:v",
                        str(options.frames), "-start_number", "1", pattern], check=True)
    return pattern


def output_path(folder, name, kind):
    if kind == "png":
        return os.path.join(folder, name, "%04d.png")
    return os.path.join(folder, name + "." + kind)


def clear(path):
    target = os.path.dirname(path) if "%" in path else path
    if os.path.isdir(target):
        shutil.rmtree(target)
    elif os.path.exists(target):
        os.remove(target)
    if "%" in path:
        os.makedirs(target)


def timed(command, environment=None):
    load = os.getloadavg()[0]
    started = time.monotonic()
    subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
    return time.monotonic() - started, load


def timed_at_once(commands, environment):
    """The wall time of the commands run at once, until the last has ended."""
    load = os.getloadavg()[0]
    started = time.monotonic()
    running = [subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL)
               for command in commands]
    for process in running:
        if process.wait() != 0:
            raise subprocess.CalledProcessError(process.returncode, process.args)
    return time.monotonic() - started, load


def plain_ranges_at_once(options, shot, folder, kind):
    """The ceiling of any farm on this machine: the shot cut into one range a
    worker, each range a plain tavrin-blur pinned to that worker's CPUs, all run
    at once, with no scheduler and no join. What this falls short of N times one
    run is the machine's shared memory and caches, not the farm."""
    per_range = -(-options.frames // options.workers)
    commands = []
    for worker in range(options.workers):
        target = output_path(folder, "range%d" % worker, kind)
        clear(target)
        cpus = cpu_list(options.first_cpu + worker * options.cpus_per_worker,
                        options.cpus_per_worker)
        commands.append(["taskset", "-c", cpus, options.tavrin_blur, "--quiet",
                         "--start", str(worker * per_range), "--count", str(per_range),
                         shot, target])
    return timed_at_once(commands, dict(os.environ, TAVRIN_THREADS=str(options.cpus_per_worker)))


def frame_times(path):
    """The video's decoded frames' times."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "frame=pts", "-of", "json", path], check=True,
                           capture_output=True, text=True)
    return [frame.get("pts") for frame in json.loads(probe.stdout).get("frames", [])]


def run_name(label, workers):
    if label == "single":
        return "one tavrin-blur"
    if label == "ranges":
        return "%d plain ranges at once (no farm)" % workers
    return "farm " + label


def main():
    options = parse_arguments()
    folder = options.keep or tempfile.mkdtemp(prefix="farm-scaling-")
    os.makedirs(folder, exist_ok=True)
    shot = make_shot(folder, options)
    kinds = options.outputs.split(",")
    single_cpus = cpu_list(options.first_cpu, options.cpus_per_worker)
    single_environment = dict(os.environ, TAVRIN_THREADS=str(options.cpus_per_worker))
    times = {}  # (label, kind) -> [(seconds, load)]
    try:
        for round_number in range(options.rounds):
            for kind in kinds:
                single = output_path(folder, "single", kind)
                clear(single)
                times.setdefault(("single", kind), []).append(timed(
                    ["taskset", "-c", single_cpus, options.tavrin_blur, "--quiet", shot, single],
                    single_environment))
            for kind in kinds:
                times.setdefault(("ranges", kind), []).append(
                    plain_ranges_at_once(options, shot, folder, kind))
            for label, package_dir, farm_options in options.versions:
                cluster = Cluster(package_dir, options)
                try:
                    for kind in kinds:
                        target = output_path(folder, "farm-" + label, kind)
                        clear(target)
                        command = [PYTHON, "-m", "tavrin.farm", "--scheduler", cluster.address,
                                   "--quiet", "--tavrin-blur", options.tavrin_blur]
                        command += options.farm_option + farm_options + [shot, target]
                        environment = dict(os.environ, PYTHONPATH=os.path.abspath(package_dir))
                        times.setdefault((label, kind), []).append(timed(command, environment))
                        if kind != "png" and round_number == 0:
                            same = frame_times(target) == frame_times(output_path(folder, "single", kind))
                            print("%s %s: decoded frames and times equal the single run's: %s"
                                  % (label, kind, "yes" if same else "NO"), flush=True)
                finally:
                    cluster.close()
            print("round %d done" % (round_number + 1), flush=True)
    finally:
        if not options.keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("\n%d workers of %d CPUs against one run on %d CPUs; %d frames of %s; medians of %d"
          % (options.workers, options.cpus_per_worker, options.cpus_per_worker, options.frames,
             options.size, options.rounds))
    print("| output | run | median wall time | ratio to one run | every run | load averages |")
    print("|---|---|---|---|---|---|")
    for kind in kinds:
        yardstick = statistics.median(seconds for seconds, _ in times[("single", kind)])
        for label in ["single", "ranges"] + [version[0] for version in options.versions]:
            runs = times[(label, kind)]
            median = statistics.median(seconds for seconds, _ in runs)
            loads = [load for _, load in runs]
            print("| %s | %s | %.2f s | %.2fx | %s | %.0f to %.0f |"
                  % (kind, run_name(label, options.workers), median,
                     yardstick / median, " ".join("%.2f" % seconds for seconds, _ in runs),
                     min(loads), max(loads)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
