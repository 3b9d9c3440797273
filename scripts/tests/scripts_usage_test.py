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
    (["build", "OUT"], "", "KIT_JOBS=''"),
    (["build", "OUT"], "00", "KIT_JOBS='00'"),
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
        rc, out, err = correr(args, carpeta, {"KIT_JOBS": jobs} if jobs is not None else None)
        dejado = os.listdir(carpeta) + (["out"] if os.path.exists(salida) else [])
        if rc != 2 or nombre not in err or "usage:" not in err or out or dejado:
            fallos.append(f"{args}: rc={rc} stdout={out!r} stderr={err!r} left={dejado}")
        subprocess.run(["rm", "-rf", carpeta, salida], check=True)

# scripts/run and scripts/test refuse a bad word or a bad KIT_JOBS before
# they install, configure or build anything: run from a copy of the kit whose
# set-up, build script and cmake note that they ran.
# (script and arguments, KIT_JOBS or None, what standard error must name)
KIT_REFUSED = [
    (["run", "bogus"], None, "no program named 'bogus'"),
    (["run", "bogus", "--simulated"], None, "no program named 'bogus'"),
    (["run", "../../bin/sh"], None, "no program named '../../bin/sh'"),
    (["run", "mirevo"], "0", "KIT_JOBS='0'"),
    (["run", "--simulated"], "many", "KIT_JOBS='many'"),
    (["run", "mirevo"], "", "KIT_JOBS=''"),
    (["run", "mirevo"], "00", "KIT_JOBS='00'"),
    (["test"], "abc", "KIT_JOBS='abc'"),
    (["test"], "", "KIT_JOBS=''"),
    (["test"], "0", "KIT_JOBS='0'"),
    (["test"], "00", "KIT_JOBS='00'"),
    (["test"], "-2", "KIT_JOBS='-2'"),
    (["test"], " 2", "KIT_JOBS=' 2'"),
    (["test"], "2\n", "KIT_JOBS='2\n'"),
]
with tempfile.TemporaryDirectory(prefix="kit-scripts-usage-") as work:
    raiz = os.path.join(work, "kit")
    os.makedirs(os.path.join(raiz, "scripts"))
    os.makedirs(os.path.join(work, "bin"))
    marca = os.path.join(work, "ran")
    copias = {}
    for nombre in ("run", "test"):
        with open(os.path.join(SCRIPTS, nombre)) as f:
            copias[os.path.join(raiz, "scripts", nombre)] = f.read()
    nota = f"#!/bin/sh\necho \"$0 $*\" >> {marca}\nexit 0\n"
    for hecho in (os.path.join(raiz, "scripts", "setup"), os.path.join(raiz, "scripts", "build"),
                  os.path.join(work, "bin", "cmake"), os.path.join(work, "bin", "ctest")):
        copias[hecho] = nota
    copias[os.path.join(raiz, "CMakeLists.txt")] = "add_executable(mirevo mirevo.cpp)\n"
    for ruta, texto in copias.items():
        with open(ruta, "w") as f:
            f.write(texto)
        os.chmod(ruta, 0o755)
    for args, jobs, nombre in KIT_REFUSED:
        env = dict(os.environ, PATH=os.path.join(work, "bin") + os.pathsep + os.environ["PATH"])
        env.pop("KIT_JOBS", None)
        if jobs is not None:
            env["KIT_JOBS"] = jobs
        p = subprocess.run([os.path.join(raiz, "scripts", args[0])] + args[1:], cwd=work, text=True,
                           capture_output=True, stdin=subprocess.DEVNULL, env=env, timeout=120)
        corrio = open(marca).read() if os.path.exists(marca) else ""
        if (p.returncode != 2 or nombre not in p.stderr or f"usage: scripts/{args[0]}" not in p.stderr
                or p.stdout or corrio):
            fallos.append(f"{args} KIT_JOBS={jobs!r}: rc={p.returncode} stdout={p.stdout!r}"
                          f" stderr={p.stderr!r} ran first: {corrio!r}")
        if os.path.exists(marca):
            os.remove(marca)

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
