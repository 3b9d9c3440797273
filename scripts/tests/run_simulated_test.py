#!/usr/bin/env python3
"""scripts/run with the monitor fed by the recorder simulator, given as
--simulated or mirevo --simulated: the monitor starts pointed at the
simulator's device tree (without them, at none), and when the script is
ended (SIGTERM, or SIGHUP as a closed terminal sends it) the monitor and the
simulator end and nothing of either is left (without XDG_RUNTIME_DIR, not
the runtime folder the monitor makes as Qt does either). The script runs
from a copy of the kit's scripts whose set-up and build do nothing and
whose build lists the real simulator and a stand-in monitor that notes how
it was started.

Without a display, the real monitor is shown on an Xvfb server the script
starts in a session of its own: ended by a terminal's Ctrl+C (SIGINT to the
whole process group) or by SIGTERM, the monitor saves its settings while
the display still runs, and then the server goes too, leaving no process,
socket, lock or authority file.

    run_simulated_test.py RUN_SCRIPT SIMULATOR_TOOL MIREVO
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

RUN, SIMULATOR, MIREVO = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
# The monitor's single-instance channel: it acknowledges an activation once
# its window exists and its event loop runs.
ACTIVATION = "3F154732-CCDE-4BC7-9439-AFCD3BCFA84D"
fallos = []

MONITOR = """#!/bin/sh
# Makes its runtime folder as Qt does ($XDG_RUNTIME_DIR, else runtime-<user>
# in the temporary folder), notes it, its arguments and the simulator's
# variables, then waits to be ended.
runtime=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}/runtime-$(id -un)}
mkdir -p -m 700 "$runtime"
{ echo "args=$*"; echo "sysfs=${MIREVO_SYSFS_ROOT:-}"; echo "dev=${MIREVO_DEV_ROOT:-}"
  echo "xdg=${XDG_RUNTIME_DIR-unset}"; echo "runtime=$runtime"; } > "$NOTES.tmp"
mv "$NOTES.tmp" "$NOTES"
exec sleep 600
"""


def escribir(ruta, texto, modo=0o755):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, "w") as f:
        f.write(texto)
    os.chmod(ruta, modo)


def procesos(campo, valor):
    """The live processes whose stat field (2 = parent, 4 = session, counted
    after the name in parentheses) is valor."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                campos = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # A zombie has ended; its parent has yet to collect it.
        if int(campos[campo - 1]) == valor and campos[0] != "Z":
            pids.append(int(pid))
    return pids


def en_sesion(sid):
    return [f"{pid} ({nombre(pid)})" for pid in procesos(4, sid)]


def nombre(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def vive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# A simulator slow to tell its tree, as a loaded machine makes the real one:
# the device root's line comes in two writes a second apart, so a reader
# that takes a line before it is whole points the monitor at the wrong
# folder.
SLOW_SIMULATOR = """#!/bin/bash
d=$(mktemp -d)
mkdir -p "$d/sys" "$d/dev" && : > "$d/dev/ttyUSB0"
trap 'kill $! 2>/dev/null; rm -rf "$d"; exit 0' TERM INT HUP
sleep 0.5
printf 'MIREVO_SYSFS_ROOT=%s/sys\\nMIREVO_DEV_ROOT=%s' "$d" "$d"
sleep 1
printf '/dev\\n'
sleep 600 &
wait
"""


def kit(work, monitor, simulator=SIMULATOR):
    """A copy of the kit's run script whose set-up, configure and build do
    nothing, and whose build lists monitor and the simulator."""
    raiz = os.path.join(work, "kit")
    escribir(os.path.join(raiz, "scripts", "run"), open(RUN).read())
    for nada in ("setup", "build"):
        escribir(os.path.join(raiz, "scripts", nada), "#!/bin/sh\nexit 0\n")
    escribir(os.path.join(raiz, "CMakeLists.txt"), "add_executable(mirevo mirevo.cpp)\n", 0o644)
    bin_ = os.path.join(work, "bin")
    escribir(os.path.join(bin_, "cmake"), "#!/bin/sh\nexit 0\n")
    escribir(os.path.join(raiz, "build", "kit_programs.tsv"),
             f"mirevo\t{monitor}\nmirevo_recorder_simulator_tool\t{simulator}\n", 0o644)
    return os.path.join(raiz, "scripts", "run"), bin_


def matar_restos(caso, sid, otros=()):
    """Fails the case for whatever the script left running, and ends it."""
    vivos = en_sesion(sid) + [f"{pid} ({nombre(pid)})" for pid in otros if vive(pid)]
    if vivos:
        fallos.append(f"{caso}: still running after the script: {vivos}")
        for pid in vivos:
            try:
                os.kill(int(pid.split()[0]), signal.SIGKILL)
            except ProcessLookupError:
                pass


# (arguments, the simulator expected, the signal that ends the script, its
# exit, the slow stand-in simulator in place of the real one, an
# XDG_RUNTIME_DIR set: without one the monitor's runtime folder must go with
# the run, and either way the variable reaches the monitor as it was, since
# the single-instance guard lies there)
CASOS = [
    (["mirevo", "--simulated"], True, signal.SIGHUP, 129, False, False),
    (["--simulated", "--otro"], True, signal.SIGTERM, 143, False, True),
    (["mirevo", "--otro"], False, signal.SIGTERM, -signal.SIGTERM, False, True),
    (["--simulated"], True, signal.SIGTERM, 143, True, False),
]

for args, simulado, senal, salida, lento, con_runtime in CASOS:
    caso = " ".join(args) + " / " + senal.name + (" / slow simulator" if lento else "") + \
        ("" if con_runtime else " / no XDG_RUNTIME_DIR")
    with tempfile.TemporaryDirectory(prefix="kit-run-test-") as work:
        monitor = os.path.join(work, "monitor")
        escribir(monitor, MONITOR)
        simulador = SIMULATOR
        if lento:
            simulador = os.path.join(work, "slow-simulator")
            escribir(simulador, SLOW_SIMULATOR)
        run, bin_ = kit(work, monitor, simulador)
        tmp = os.path.join(work, "tmp")
        os.mkdir(tmp)
        notas = os.path.join(work, "notes")
        # A display named (never reached by the stand-in) keeps Xvfb out.
        env = dict(os.environ, PATH=bin_ + os.pathsep + os.environ["PATH"], TMPDIR=tmp, NOTES=notas,
                   DISPLAY=":999")
        env.pop("XDG_RUNTIME_DIR", None)
        corre = os.path.join(work, "run")
        if con_runtime:
            os.mkdir(corre, 0o700)
            env["XDG_RUNTIME_DIR"] = corre
        # Standard error to a file: a process the script wrongly leaves
        # running would hold a pipe open.
        errores = open(os.path.join(work, "stderr"), "w+")
        p = subprocess.Popen([run] + args, env=env, start_new_session=True,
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
            if not visto or visto["args"] != " ".join(otros) or arbol != simulado or \
                    visto["xdg"] != (corre if con_runtime else "unset"):
                fallos.append(f"{caso}: the monitor saw {visto}, device tree there: {arbol}")
            p.send_signal(senal)
            rc = p.wait(timeout=60)
            errores.seek(0)
            err = errores.read()
            quedan = os.listdir(tmp)
            runtime = visto.get("runtime", "")
            if not con_runtime and os.path.dirname(runtime) != tmp and os.path.exists(runtime):
                quedan.append(runtime)
            # Any word from the script itself is a fault: it reads the
            # simulator's file only once the simulator has written it.
            if rc != salida or quedan or err:
                fallos.append(f"{caso}: exit {rc}, left in TMPDIR: {quedan}, stderr: {err!r}")
        finally:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
            # Whatever the script left running in its session.
            matar_restos(caso, p.pid)
            errores.close()


def activado(carpeta):
    """True once the monitor acknowledges an activation."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(2)
            s.connect(os.path.join(carpeta, ACTIVATION))
            s.sendall(ACTIVATION.encode() + b"\n")
            return s.recv(16).startswith(b"ok\n")
    except OSError:
        return False


def entorno_de(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return dict(v.decode(errors="replace").split("=", 1)
                        for v in f.read().split(b"\0") if b"=" in v)
    except OSError:
        return {}


# (how the script is ended, as a terminal or a session manager does, its exit)
SIN_PANTALLA = [
    ("Ctrl+C", lambda p: os.killpg(p.pid, signal.SIGINT), 130),
    ("SIGTERM", lambda p: p.send_signal(signal.SIGTERM), 143),
]

for caso, terminar, salida in SIN_PANTALLA:
    caso = "--simulated without a display / " + caso
    with tempfile.TemporaryDirectory(prefix="kit-run-test-") as work:
        run, bin_ = kit(work, MIREVO)
        tmp, corre = os.path.join(work, "tmp"), os.path.join(work, "run")
        os.mkdir(tmp)
        os.mkdir(corre, 0o700)
        ini = os.path.join(work, "data", "Corvane", "SYLVAR", "Monitoreo Sylvar.INI")
        os.makedirs(os.path.dirname(ini))
        # A stored BuscarSI of 7 is written back as 1 only by the monitor's save.
        with open(ini, "w") as f:
            f.write("[Puerto]\r\nBuscarSI=7\r\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "PUBLIC")}
        env.update(PATH=bin_ + os.pathsep + os.environ["PATH"], TMPDIR=tmp, HOME=work,
                   XDG_DATA_HOME=os.path.join(work, "data"), XDG_RUNTIME_DIR=corre)
        # On X the keyboard library's bounded copies trip strict_string_checks
        # (see docs/tests.md): a sanitizer build runs there without it.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] = ":".join(o for o in env["ASAN_OPTIONS"].split(":")
                                           if not o.startswith("strict_string_checks"))
        errores = open(os.path.join(work, "stderr"), "w+")
        p = subprocess.Popen([run, "--simulated"], env=env, start_new_session=True,
                             stdout=subprocess.DEVNULL, stderr=errores,
                             preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL)
                                                 for s in (signal.SIGHUP, signal.SIGINT)])
        xvfb, pantalla = [], ""
        try:
            # A hang guard only: the window comes up within seconds.
            limite = time.monotonic() + 120
            listo = False
            while not listo and p.poll() is None and time.monotonic() < limite:
                time.sleep(0.2)
                listo = activado(corre)
            # The server is the script's child in a session of its own.
            xvfb = [pid for pid in procesos(2, p.pid) if nombre(pid) == "Xvfb"]
            monitores = [pid for pid in procesos(2, p.pid) if nombre(pid) == "mirevo"]
            pantalla = entorno_de(monitores[0]).get("DISPLAY", "") if monitores else ""
            sesion_propia = all(os.getsid(pid) == pid for pid in xvfb)
            if not listo or len(xvfb) != 1 or not sesion_propia or not pantalla.startswith(":"):
                errores.seek(0)
                fallos.append(f"{caso}: ready {listo}, Xvfb {xvfb} in its own session {sesion_propia},"
                              f" the monitor's display {pantalla!r}, stderr: {errores.read()!r}")
            with open(ini, newline="") as f:
                if f.read() != "[Puerto]\r\nBuscarSI=7\r\n":
                    fallos.append(f"{caso}: the settings were saved before the end")
            if p.poll() is None:
                terminar(p)
            rc = p.wait(timeout=60)
            errores.seek(0)
            err = errores.read()
            with open(ini, newline="") as f:
                guardado = f.read()
            numero = pantalla[1:].split(".")[0]
            restos = os.listdir(tmp) + [r for r in (f"/tmp/.X{numero}-lock", f"/tmp/.X11-unix/X{numero}")
                                        if numero and os.path.exists(r)]
            if rc != salida or restos or not guardado.startswith("[Puerto]\r\nBuscarSI=1\r\n") or \
                    "X11 connection" in err:
                fallos.append(f"{caso}: exit {rc}, left: {restos}, settings {guardado[:40]!r},"
                              f" stderr: {err!r}")
        finally:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
            matar_restos(caso, p.pid, xvfb)
            errores.close()

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
