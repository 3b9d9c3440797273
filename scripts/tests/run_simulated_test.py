#!/usr/bin/env python3
"""scripts/run with the monitor fed by the recorder simulator, given as
--simulated or mirevo --simulated: the monitor starts pointed at the
simulator's device tree (without them, at none), and when the script is ended (SIGTERM, or SIGHUP as
a closed terminal sends it) the monitor and the simulator end and nothing of
either is left. The script runs from a copy of the kit's scripts whose
set-up and build do nothing and whose build lists the real simulator and a
stand-in monitor that notes how it was started.

    run_simulated_test.py RUN_SCRIPT SIMULATOR_TOOL
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RUN, SIMULATOR = sys.argv[1], os.path.abspath(sys.argv[2])
fallos = []

MONITOR = """#!/bin/sh
# Notes its arguments and the simulator's variables, then waits to be ended.
{ echo "args=$*"; echo "sysfs=${MIREVO_SYSFS_ROOT:-}"; echo "dev=${MIREVO_DEV_ROOT:-}"; } > "$NOTES.tmp"
mv "$NOTES.tmp" "$NOTES"
exec sleep 600
"""


def escribir(ruta, texto, modo=0o755):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, "w") as f:
        f.write(texto)
    os.chmod(ruta, modo)


def en_sesion(sid):
    """The processes of a session, from /proc (field 6 of stat, after the
    name in parentheses)."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                campos = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # A zombie has ended; its parent has yet to collect it.
        if int(campos[3]) == sid and campos[0] != "Z":
            pids.append(f"{pid} ({campos[0]})")
    return pids


# (arguments, the simulator expected, the signal that ends the script, its exit)
CASOS = [
    (["mirevo", "--simulated"], True, signal.SIGHUP, 129),
    (["--simulated", "--otro"], True, signal.SIGTERM, 143),
    (["mirevo", "--otro"], False, signal.SIGTERM, -signal.SIGTERM),
]

for args, simulado, senal, salida in CASOS:
    caso = " ".join(args) + " / " + senal.name
    with tempfile.TemporaryDirectory(prefix="kit-run-test-") as work:
        raiz = os.path.join(work, "kit")
        escribir(os.path.join(raiz, "scripts", "run"), open(RUN).read())
        for nada in ("setup", "build"):
            escribir(os.path.join(raiz, "scripts", nada), "#!/bin/sh\nexit 0\n")
        bin_ = os.path.join(work, "bin")
        escribir(os.path.join(bin_, "cmake"), "#!/bin/sh\nexit 0\n")
        monitor = os.path.join(work, "monitor")
        escribir(monitor, MONITOR)
        escribir(os.path.join(raiz, "build", "kit_programs.tsv"),
                 f"mirevo\t{monitor}\nmirevo_recorder_simulator_tool\t{SIMULATOR}\n", 0o644)
        tmp = os.path.join(work, "tmp")
        os.mkdir(tmp)
        notas = os.path.join(work, "notes")
        env = dict(os.environ, PATH=bin_ + os.pathsep + os.environ["PATH"], TMPDIR=tmp, NOTES=notas)
        # Standard error to a file: a process the script wrongly leaves
        # running would hold a pipe open.
        errores = open(os.path.join(work, "stderr"), "w+")
        p = subprocess.Popen([os.path.join(raiz, "scripts", "run")] + args, env=env, start_new_session=True,
                             stdout=subprocess.DEVNULL, stderr=errores,
                             preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL)
                                                 for s in (signal.SIGHUP, signal.SIGINT)])
        try:
            # A hang guard only: the monitor notes its start at once.
            limite = time.monotonic() + 60
            while not os.path.exists(notas) and p.poll() is None and time.monotonic() < limite:
                time.sleep(0.1)
            visto = {}
            if os.path.exists(notas):
                with open(notas) as f:
                    visto = dict(l.rstrip("\n").split("=", 1) for l in f if "=" in l)
            otros = [a for a in args if a not in ("mirevo", "--simulated")]
            arbol = bool(visto.get("sysfs")) and os.path.isdir(visto["sysfs"]) and \
                os.path.exists(os.path.join(visto.get("dev", ""), "ttyUSB0"))
            if not visto or visto["args"] != " ".join(otros) or arbol != simulado:
                fallos.append(f"{caso}: the monitor saw {visto}, device tree there: {arbol}")
            p.send_signal(senal)
            rc = p.wait(timeout=60)
            errores.seek(0)
            err = errores.read()
            quedan = os.listdir(tmp)
            if rc != salida or quedan:
                fallos.append(f"{caso}: exit {rc}, left in TMPDIR: {quedan}, stderr: {err!r}")
        finally:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
            # Whatever the script left running in its session.
            vivos = en_sesion(p.pid)
            if vivos:
                fallos.append(f"{caso}: still running after the script: {vivos}")
                for pid in vivos:
                    try:
                        os.kill(int(pid.split()[0]), signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            errores.close()

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
