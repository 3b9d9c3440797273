#!/usr/bin/python3
"""cmake --install of a build into a temporary prefix puts the programs, the
translation library, the monitor's filters and the udev rules there, and the
programs work from there: the console programs answer --help, and the
monitor, fed by the recorder simulator, loads liblexavo.so from the prefix's
library folder and reads its filters from the prefix's data folder."""
import argparse
import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument('--build', required=True)
parser.add_argument('--bindir', required=True)
parser.add_argument('--libdir', required=True)
parser.add_argument('--udev', required=True)
parser.add_argument('--simulator', required=True)
args = parser.parse_args()

PROGRAMS = ['mirevo', 'quorvel', 'ravlune', 'tessmar']
fallos = []


class Inotify:
    """Opens of files in the watched folders, as the kernel reports them."""
    IN_OPEN = 0x20

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), 'inotify_init1')
        self.folders = {}

    def watch(self, folder):
        wd = self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_OPEN)
        if wd < 0:
            raise OSError(ctypes.get_errno(), 'inotify_add_watch ' + folder)
        self.folders[wd] = folder

    def opened(self, timeout):
        """Paths opened within `timeout` seconds (at least one, unless none was)."""
        found = []
        if select.select([self.fd], [], [], timeout)[0]:
            data = os.read(self.fd, 65536)
            i = 0
            while i + 16 <= len(data):
                wd, _mask, _cookie, length = struct.unpack_from('iIII', data, i)
                name = data[i + 16:i + 16 + length].rstrip(b'\0').decode()
                found.append(os.path.join(self.folders.get(wd, '?'), name))
                i += 16 + length
        return found

    def close(self):
        os.close(self.fd)


def monitor_start(prefix, work):
    """The installed monitor against the simulator: what it read and loaded."""
    filters = [os.path.join(r, '') for r, d, f in os.walk(prefix) if '50HZ.flt' in f]
    if not filters:
        fallos.append('no filter folder installed')
        return
    if any(f.startswith(os.path.join(prefix, args.bindir, '')) for f in filters):
        fallos.append('filters installed beside the programs: %s' % filters)
    watcher = Inotify()
    for folder in filters:
        watcher.watch(folder)
    sim = subprocess.Popen([args.simulator, '--generation', '2'], stdout=subprocess.PIPE, text=True)
    monitor = None
    try:
        env = {k: v for k, v in os.environ.items() if k not in ('LD_LIBRARY_PATH', 'DISPLAY', 'WAYLAND_DISPLAY')}
        for _ in range(2):
            name, value = sim.stdout.readline().strip().split('=', 1)
            env[name] = value
        os.makedirs(os.path.join(work, 'run'))
        env.update(QT_QPA_PLATFORM='offscreen', XDG_RUNTIME_DIR=os.path.join(work, 'run'),
                   PUBLIC=os.path.join(work, 'public', ''))
        monitor = subprocess.Popen([os.path.join(prefix, args.bindir, 'mirevo')], env=env, cwd=work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # The recorder is found, its rate set and the filters read: every
        # file of one rate folder is opened.
        read = set()
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and monitor.poll() is None:
            read.update(p for p in watcher.opened(0.5) if p.endswith('.flt'))
            rates = {os.path.dirname(p) for p in read}
            if any(len([p for p in read if os.path.dirname(p) == r]) >= 10 for r in rates):
                break
        if not any(p.endswith('50HZ.flt') for p in read) or not any(p.endswith('HP4.flt') for p in read):
            fallos.append('the installed monitor read no filters from %s (read: %s; ended: %s)' % (
                filters, sorted(read), monitor.poll()))
        library = os.path.join(prefix, args.libdir, 'liblexavo.so')
        try:
            with open('/proc/%d/maps' % monitor.pid) as f:
                maps = f.read()
        except OSError:
            maps = ''
        loaded = sorted({l.split()[-1] for l in maps.splitlines() if 'liblexavo' in l})
        if loaded != [library]:
            fallos.append('the installed monitor loaded %s, not %s' % (loaded, library))
    finally:
        for p in (monitor, sim):
            if p is not None and p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        sim.stdout.close()
        if monitor is not None:
            monitor.stderr.close()
        watcher.close()


work = tempfile.mkdtemp(prefix='kit-install-test-')
try:
    prefix = os.path.join(work, 'prefix')
    p = subprocess.run(['cmake', '--install', args.build, '--prefix', prefix], capture_output=True, text=True)
    if p.returncode != 0:
        fallos.append('cmake --install: rc=%d %s %s' % (p.returncode, p.stdout, p.stderr))
    else:
        # Only the kit's programs, no test or tool of the build.
        installed = sorted(os.listdir(os.path.join(prefix, args.bindir)))
        if installed != PROGRAMS:
            fallos.append('programs installed: %s' % installed)
        for path in [os.path.join(args.libdir, 'liblexavo.so'),
                     os.path.join(args.udev, '70-qv450.rules'),
                     os.path.join(args.udev, '70-faros.rules')]:
            if not os.path.isfile(os.path.join(prefix, path)):
                fallos.append('not installed: %s' % path)

        for program in ['ravlune', 'tessmar', 'quorvel']:
            run = subprocess.run([os.path.join(prefix, args.bindir, program), '--help'], cwd=work,
                                 capture_output=True, text=True, timeout=60)
            if run.returncode != 0 or 'Usage:' not in run.stdout:
                fallos.append('%s --help: rc=%d stdout=%r stderr=%r' % (
                    program, run.returncode, run.stdout, run.stderr))

        # Nothing of the build tree may stand in for the installation.
        monitor_start(prefix, work)
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
