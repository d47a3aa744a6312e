#!/usr/bin/python3
"""The shipped farm-worker unit under the real systemd: its worker, killed in
the middle of a job, is started again by systemd, picked up by the job, and the
job's frames equal a single run's.

systemd runs as the first process of a private process and mount namespace, on
private /tmp, /run, /var/tmp and /var/log, with every unit masked that would
touch the machine (its sysinit units: temporary files, sysctl, modules, the
journal and the others), so that it starts the one worker and nothing else.
Exit 77 (a skip, with the reason) where that cannot be done: not root, no
systemd or unshare, or a systemd that does not bring the worker up.

Usage: systemd_unit_test.py UNIT_FILE TAVRIN_BLUR PYTHON_SOURCE_DIR WORK_DIR
"""
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import time

SYSTEMD = "/lib/systemd/system"
SYSTEMD_BINARY = "/lib/systemd/systemd"
UNIT_NAME = "tavrin-farm-worker@.service"
# Units masked beyond those that sysinit.target and multi-user.target want.
MASKED_TOO = """systemd-remount-fs.service systemd-fsck-root.service systemd-journald.socket
systemd-journald-dev-log.socket systemd-journald-audit.socket systemd-udevd.service
systemd-udevd-control.socket systemd-udevd-kernel.socket systemd-udev-trigger.service
systemd-tmpfiles-clean.timer systemd-networkd.service systemd-resolved.service swap.target
cryptsetup.target local-fs.target remote-fs.target getty.target console-getty.service
systemd-hwdb-update.service systemd-journal-catalog-update.service ldconfig.service
systemd-update-done.service systemd-timesyncd.service cron.service ssh.service
networking.service apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer
dpkg-db-backup.timer logrotate.timer man-db.timer""".split()


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def masked_units():
    names = set(MASKED_TOO)
    for target in ("sysinit.target.wants", "multi-user.target.wants"):
        folder = pathlib.Path(SYSTEMD) / target
        if folder.is_dir():
            names.update(entry.name for entry in folder.iterdir())
    return sorted(names)


def boot_script(unit_file, tavrin_blur, python_dir, port):
    """The shell that runs inside the namespace: private folders, the masks, the
    unit with a drop-in naming this build, then systemd itself."""
    masks = " ".join(masked_units())
    return f"""set -e
for d in /tmp /run /var/tmp /var/log; do mount -t tmpfs tmpfs $d; done
units=/run/systemd/system
mkdir -p $units/{UNIT_NAME}.d
for u in {masks}; do ln -sf /dev/null $units/$u; done
cp '{unit_file}' $units/
cat > $units/{UNIT_NAME}.d/this-build.conf <<'EOT'
[Service]
Environment=TAVRIN_BLUR={tavrin_blur}
Environment=PYTHONPATH={python_dir}
Environment=TAVRIN_THREADS=1
Environment="TAVRIN_FARM_WORKER_OPTIONS=--nthreads 1 --no-dashboard"
EOT
cat > $units/tavrin-check.target <<'EOT'
[Unit]
Description=One supervised farm worker
Wants=tavrin-farm-worker@127.0.0.1:{port}.service
EOT
exec {SYSTEMD_BINARY} --system --unit=tavrin-check.target
"""


def worker_pids(port):
    """The supervised `dask worker` processes (the unit's main processes)."""
    found = subprocess.run(["pgrep", "-f", f"dask_worker tcp://127.0.0.1:{port}"],
                           capture_output=True, text=True).stdout.split()
    return [int(pid) for pid in found]


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    return None


def end_namespace(namespace):
    """Kills the namespace's first process (systemd), which ends every process in
    it, then unshare itself."""
    children = pathlib.Path(f"/proc/{namespace.pid}/task/{namespace.pid}/children")
    try:
        firsts = [int(pid) for pid in children.read_text().split()]
    except OSError:
        firsts = []
    for pid in firsts:
        os.kill(pid, signal.SIGKILL)
    namespace.kill()


def make_shot(folder):
    folder.mkdir()
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc2=s=960x540:r=24:d=6", str(folder / "%04d.png")], check=True)


def same_frames(first, second):
    names = sorted(path.name for path in first.iterdir())
    return names == sorted(path.name for path in second.iterdir()) and all(
        (first / name).read_bytes() == (second / name).read_bytes() for name in names)


def main():
    unit_file, tavrin_blur, python_dir, work_dir = sys.argv[1:5]
    if os.geteuid() != 0:
        skip("systemd runs as root only")
    if not os.access(SYSTEMD_BINARY, os.X_OK) or not shutil.which("unshare"):
        skip("no systemd or no unshare here")
    work = pathlib.Path(work_dir)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)  # under the build tree: the namespace's /tmp is its own
    make_shot(work / "shot")
    subprocess.run([tavrin_blur, "--quiet", str(work / "shot/%04d.png"),
                    str(work / "single/%04d.png")], check=True)

    port = free_port()
    environment = dict(os.environ, PYTHONPATH=python_dir, TAVRIN_BLUR=tavrin_blur)
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", str(port), "--no-dashboard"],
        env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)  # the job runs the farm's checks on the scheduler too
    namespace = subprocess.Popen(
        ["unshare", "--pid", "--fork", "--kill-child", "--mount", "--propagation", "private", "--mount-proc",
         "sh", "-c", boot_script(unit_file, tavrin_blur, python_dir, port)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        first = wait_for(lambda: worker_pids(port), 60)
        if not first:
            skip("systemd did not bring the unit's worker up in a private namespace here")
        farm = subprocess.Popen(
            [sys.executable, "-m", "tavrin.farm", "--scheduler", f"tcp://127.0.0.1:{port}",
             "--chunk", "12", str(work / "shot/%04d.png"), str(work / "farm/%04d.png")],
            env=environment, stderr=subprocess.PIPE, text=True)
        lines = []
        for line in farm.stderr:  # kill the worker once its first range is done
            lines.append(line)
            if " done on " in line:
                os.kill(first[0], signal.SIGKILL)
                break
        lines.extend(farm.stderr)
        status = farm.wait(timeout=240)
        log = "".join(lines)
        assert status == 0, f"the job failed:\n{log}"
        assert same_frames(work / "single", work / "farm"), "the job's frames differ"
        later = worker_pids(port)
        assert later and first[0] not in later, f"systemd did not start the worker again:\n{log}"
        print(log, end="")
        print("the killed worker was started again by systemd and the job completed")
    finally:
        end_namespace(namespace)
        os.killpg(scheduler.pid, signal.SIGKILL)
        namespace.wait()
        scheduler.wait()


if __name__ == "__main__":
    main()
