#!/usr/bin/env python3
"""The helper scripts' command lines: --help prints the usage on standard
output and ends with 0; a bad command line is refused with exit 2 and the
usage on standard error before anything is installed, configured or built
(nothing appears in the folder it ran in, nor the build folder it named).

    scripts_usage_test.py SCRIPTS_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile

SCRIPTS = sys.argv[1]
fallos = []


def correr(args, cwd, env=None):
    """Runs a script in its own session, so that a script that wrongly goes
    on to build is ended with everything it started."""
    p = subprocess.Popen([os.path.join(SCRIPTS, args[0])] + args[1:], cwd=cwd, text=True,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                         env=dict(os.environ, **(env or {})), start_new_session=True)
    try:
        out, err = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        return None, out, err
    return p.returncode, out, err


# (command line, what the usage must name)
HELP = [
    (["build", "--help"], ["usage: scripts/build DIR", "--target", "KIT_JOBS"]),
    (["build", "-h"], ["usage: scripts/build DIR"]),
    (["run", "--help"], ["usage: scripts/run", "--simulated", "KIT_JOBS"]),
    (["setup", "--help"], ["usage: scripts/setup"]),
    (["test", "--help"], ["usage: scripts/test", "KIT_JOBS"]),
    (["check_layers.py", "--help"], ["usage: check_layers.py", "--links"]),
    (["check_readme_tests.py", "--help"], ["usage: check_readme_tests.py", "BUILD_DIR"]),
]

# (command line, KIT_JOBS or None, what standard error must name); OUT is
# the build folder named, which must not appear.
REFUSED = [
    (["build"], None, "no build folder"),
    (["build", "--bogus"], None, "'--bogus' is not a build folder"),
    (["build", "OUT", "--target"], None, "--target needs a target name"),
    (["build", "OUT", "--target", "-DX=1"], None, "--target needs a target name"),
    (["build", "OUT", "-DX=1", "--target", "mirevo"], None, "--target must come right after"),
    (["build", "OUT"], "many", "KIT_JOBS='many'"),
    (["run", "--bogus"], None, "unknown option '--bogus'"),
    (["run", ""], None, "an empty program name"),
    (["run", "bogus"], None, "no program named 'bogus'"),
    (["setup", "extra"], None, "unexpected argument 'extra'"),
    (["test", "--bogus"], None, "unexpected argument '--bogus'"),
    (["check_layers.py", "--bogus"], None, "unrecognized arguments: --bogus"),
    (["check_layers.py", "/nonexistent-kit-tree"], None, "not a folder"),
    (["check_readme_tests.py", "README.md"], None, "BUILD_DIR"),
]

with tempfile.TemporaryDirectory(prefix="kit-scripts-usage-") as work:
    for args, palabras in HELP:
        rc, out, err = correr(args, work)
        if rc != 0 or not all(p in out for p in palabras):
            fallos.append(f"{args}: rc={rc} stdout={out!r} stderr={err!r}")
    for args, jobs, nombre in REFUSED:
        carpeta = os.path.join(work, "here")
        os.mkdir(carpeta)
        salida = os.path.join(work, "out")
        args = [salida if a == "OUT" else a for a in args]
        rc, out, err = correr(args, carpeta, {"KIT_JOBS": jobs} if jobs else None)
        dejado = os.listdir(carpeta) + (["out"] if os.path.exists(salida) else [])
        if rc != 2 or nombre not in err or "usage:" not in err or out or dejado:
            fallos.append(f"{args}: rc={rc} stdout={out!r} stderr={err!r} left={dejado}")
        subprocess.run(["rm", "-rf", carpeta, salida], check=True)

# scripts/run refuses a bad word before it installs or configures anything:
# run from a copy of the kit whose set-up and cmake note that they ran.
# (arguments, KIT_JOBS or None, what standard error must name)
RUN_REFUSED = [
    (["bogus"], None, "no program named 'bogus'"),
    (["bogus", "--simulated"], None, "no program named 'bogus'"),
    (["../../bin/sh"], None, "no program named '../../bin/sh'"),
    (["mirevo"], "0", "KIT_JOBS='0'"),
    (["--simulated"], "many", "KIT_JOBS='many'"),
]
with tempfile.TemporaryDirectory(prefix="kit-scripts-usage-") as work:
    raiz = os.path.join(work, "kit")
    os.makedirs(os.path.join(raiz, "scripts"))
    os.makedirs(os.path.join(work, "bin"))
    marca = os.path.join(work, "ran")
    with open(os.path.join(SCRIPTS, "run")) as f:
        copias = {os.path.join(raiz, "scripts", "run"): f.read()}
    nota = f"#!/bin/sh\necho \"$0 $*\" >> {marca}\nexit 0\n"
    copias[os.path.join(raiz, "scripts", "setup")] = nota
    copias[os.path.join(work, "bin", "cmake")] = nota
    copias[os.path.join(raiz, "CMakeLists.txt")] = "add_executable(mirevo mirevo.cpp)\n"
    for ruta, texto in copias.items():
        with open(ruta, "w") as f:
            f.write(texto)
        os.chmod(ruta, 0o755)
    for args, jobs, nombre in RUN_REFUSED:
        env = {"PATH": os.path.join(work, "bin") + os.pathsep + os.environ["PATH"]}
        if jobs is not None:
            env["KIT_JOBS"] = jobs
        p = subprocess.run([os.path.join(raiz, "scripts", "run")] + args, cwd=work, text=True,
                           capture_output=True, stdin=subprocess.DEVNULL, env=dict(os.environ, **env),
                           timeout=120)
        corrio = open(marca).read() if os.path.exists(marca) else ""
        if p.returncode != 2 or nombre not in p.stderr or "usage:" not in p.stderr or corrio:
            fallos.append(f"run {args}: rc={p.returncode} stderr={p.stderr!r} ran first: {corrio!r}")
        if os.path.exists(marca):
            os.remove(marca)

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
