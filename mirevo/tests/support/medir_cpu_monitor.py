#!/usr/bin/env python3
"""CPU of two builds of the monitor, run side by side in one session.

    medir_cpu_monitor.py MIREVO_A MIREVO_B SIMULATOR_TOOL [--seconds N] [--rounds N]

Three cases, each with both monitors running at the same time, each on a
device tree of its own:
  searching  no recorder: the monitor looks for one every search tick;
  silent     a bridge named as the recorder that never sends a byte: it
             answers no presence command, so the monitor takes it for a
             first-generation recorder and waits for its parameter frame;
  1kHz       the recorder simulator streaming a second-generation recorder
             at 1000 frames per second.
After a warm-up, the CPU time of each monitor (user + system, from
/proc/PID/stat) is sampled over `rounds` windows of `seconds`; the medians
are printed as a percentage of one core. DISPLAY is used when set (Xvfb),
else the offscreen platform.
"""
import argparse
import os
import pty
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        campos = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line; 12 and 13 after ")" and the state.
    return (int(campos[11]) + int(campos[12])) / TICKS


def empty_tree(root):
    """The folders of a device tree without any tty."""
    os.makedirs(os.path.join(root, "sys/bus/usb-serial/drivers/cp210x"))
    os.makedirs(os.path.join(root, "sys/class/tty"))
    os.makedirs(os.path.join(root, "dev"))


def silent_tree(root):
    """A cp210x tty whose product string names the recorder and whose other
    end nobody writes to. Returns the master descriptor (kept open)."""
    master, slave = pty.openpty()
    slave_path = os.ttyname(slave)
    usb = os.path.join(root, "sys/devices/pci0000:00/usb1/1-1")
    port = os.path.join(usb, "1-1:1.0/ttyUSB0")
    os.makedirs(os.path.join(port, "tty/ttyUSB0"))
    empty_tree(root)
    for name, text in (("product", "QV-450 Tarquen\n"), ("idVendor", "10c4\n"), ("idProduct", "ea60\n")):
        with open(os.path.join(usb, name), "w") as f:
            f.write(text)
    os.symlink(os.path.join(root, "sys/bus/usb-serial/drivers/cp210x"), os.path.join(port, "driver"))
    os.symlink(port, os.path.join(port, "tty/ttyUSB0/device"))
    os.symlink(os.path.join(port, "tty/ttyUSB0"), os.path.join(root, "sys/class/tty/ttyUSB0"))
    os.symlink(slave_path, os.path.join(root, "dev/ttyUSB0"))
    return master, slave


def start_monitor(exe, work, sysfs, dev):
    env = dict(os.environ)
    # Qt takes a runtime folder only when it is private (0700); else it
    # makes one of its own under TMPDIR and leaves it there.
    for d, mode in (("run", 0o700), ("public", 0o755)):
        os.makedirs(os.path.join(work, d), mode=mode, exist_ok=True)
    env.update(
        XDG_RUNTIME_DIR=os.path.join(work, "run"),
        PUBLIC=os.path.join(work, "public") + "/",
        MIREVO_SYSFS_ROOT=sysfs,
        MIREVO_DEV_ROOT=dev,
    )
    if not env.get("DISPLAY"):
        env["QT_QPA_PLATFORM"] = "offscreen"
    return subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def measure(procs, seconds, rounds):
    samples = [[] for _ in procs]
    for _ in range(rounds):
        before = [cpu_seconds(p.pid) for p in procs]
        t0 = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        for i, p in enumerate(procs):
            samples[i].append(100.0 * (cpu_seconds(p.pid) - before[i]) / elapsed)
    return samples


def stop(procs):
    for p in procs:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGTERM)
    for p in procs:
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()


def run_case(name, exes, tool, seconds, rounds, warmup):
    procs, extras, dirs = [], [], []
    try:
        for exe in exes:
            work = tempfile.mkdtemp(prefix="mirevo-cpu-")
            dirs.append(work)
            if name in ("searching", "silent"):
                if name == "silent":
                    extras.extend(silent_tree(work))
                else:
                    empty_tree(work)
                sysfs, dev = os.path.join(work, "sys"), os.path.join(work, "dev")
            else:
                sim = subprocess.Popen([tool, "--generation", "2", "--rate", "1000"], stdout=subprocess.PIPE,
                                       text=True, start_new_session=True)
                extras.append(sim)
                env = dict(line.strip().split("=", 1) for line in (sim.stdout.readline(), sim.stdout.readline()))
                sysfs, dev = env["MIREVO_SYSFS_ROOT"], env["MIREVO_DEV_ROOT"]
            procs.append(start_monitor(exe, work, sysfs, dev))
        time.sleep(warmup)
        for p in procs:
            if p.poll() is not None:
                sys.exit(f"{name}: a monitor ended early ({p.returncode})")
        return measure(procs, seconds, rounds)
    finally:
        stop(procs)
        for e in extras:
            if isinstance(e, int):
                os.close(e)
            else:
                stop([e])
        for d in dirs:
            shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mirevo_a")
    ap.add_argument("mirevo_b")
    ap.add_argument("simulator_tool")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--warmup", type=float, default=8)
    a = ap.parse_args()
    exes = [os.path.abspath(a.mirevo_a), os.path.abspath(a.mirevo_b)]
    print(f"{'case':10} {'A median %':>11} {'B median %':>11}   (A = {exes[0]}, B = {exes[1]})")
    for case in ("searching", "silent", "1kHz"):
        s = run_case(case, exes, a.simulator_tool, a.seconds, a.rounds, a.warmup)
        print(f"{case:10} {statistics.median(s[0]):11.2f} {statistics.median(s[1]):11.2f}   "
              f"A {['%.2f' % v for v in s[0]]}  B {['%.2f' % v for v in s[1]]}", flush=True)


if __name__ == "__main__":
    main()
