#!/usr/bin/python3
"""The recorder simulator tool's command line: --help prints the usage and
ends, a command line it does not understand is refused before anything is
simulated, a good one plays until SIGTERM, SIGINT or SIGHUP (its terminal
closed) and leaves no device tree behind."""
import os
import signal
import subprocess
import sys

TOOL = sys.argv[1]
fallos = []


def correr(args):
    try:
        p = subprocess.run([TOOL] + args, capture_output=True, text=True, timeout=20)
    except subprocess.TimeoutExpired:
        return None
    return p


for args in (['--help'], ['-h']):
    p = correr(args)
    if p is None:
        fallos.append('%s: still running after 20 s' % args)
    elif p.returncode != 0 or 'Usage:' not in p.stdout or '--generation <n>' not in p.stdout \
            or 'MIREVO_SYSFS_ROOT=/' in p.stdout:
        fallos.append('%s: rc=%d stdout=%r' % (args, p.returncode, p.stdout))

# (arguments, what standard error must name)
REFUSED = [
    (['--bogus'], 'Usage:'),
    (['--help-me'], 'Usage:'),
    (['extra'], 'Usage:'),
    (['--generation'], '--generation'),
    (['--generation', '3'], '--generation 3'),
    (['--generation', '2x'], '--generation 2x'),
    (['--rate', 'abc'], '--rate abc'),
    (['--rate', '0'], '--rate 0'),
    (['--rate', '700'], '--rate 700'),
    (['--rate', '500', '--parameter', '0x60'], 'disagree'),
    (['--parameter', '0x100'], '--parameter 0x100'),
    (['--status', '0x10000', '--generation', '2'], '--status 0x10000'),
    (['--counts', '0'], '--counts 0'),
    (['--counts', '40000'], '--counts 40000'),
]
for args, nombre in REFUSED:
    p = correr(args)
    if p is None:
        fallos.append('%s: not refused, still running after 20 s' % args)
    elif p.returncode == 0 or nombre not in p.stderr or 'MIREVO_SYSFS_ROOT' in p.stdout:
        fallos.append('%s: rc=%d stdout=%r stderr=%r' % (args, p.returncode, p.stdout, p.stderr))

# (arguments, the recorder's product string in its device tree, the signal
# that ends it)
STARTS = [
    ([], 'QV-450 Tarquen', signal.SIGTERM),
    (['--generation', '2', '--rate', '1000', '--status', '0x0021'], 'QV-450 Tarquen', signal.SIGHUP),
    (['--rate', '500', '--parameter', '0x62', '--product', 'Holter SYLVAR'], 'Holter SYLVAR', signal.SIGINT),
    (['--ecg', '--generation', '2', '--counts', '200'], 'QV-450 Tarquen', signal.SIGTERM),
]
for args, producto, senal in STARTS:
    # The hang-up as a terminal sends it, even where this test runs under
    # nohup (which the simulator honours).
    p = subprocess.Popen([TOOL] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_DFL))
    try:
        lineas = [p.stdout.readline().strip(), p.stdout.readline().strip()]
        raices = dict(l.split('=', 1) for l in lineas if '=' in l)
        sysfs = raices.get('MIREVO_SYSFS_ROOT', '')
        dev = raices.get('MIREVO_DEV_ROOT', '')
        leido = ''
        try:
            with open(os.path.join(sysfs, 'class/tty/ttyUSB0/device/../../product')) as f:
                leido = f.read().strip()
        except OSError as e:
            leido = str(e)
        if leido != producto or not os.path.exists(os.path.join(dev, 'ttyUSB0')):
            fallos.append('%s: printed %r, product %r' % (args, lineas, leido))
        p.send_signal(senal)
        rc = p.wait(timeout=20)
        if rc != 0 or (sysfs and os.path.exists(sysfs)) or (dev and os.path.exists(dev)):
            fallos.append('%s: after %s rc=%d, trees left: %s %s' % (
                args, senal.name, rc, sysfs and os.path.exists(sysfs), dev and os.path.exists(dev)))
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        p.stdout.close()
        p.stderr.close()

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
