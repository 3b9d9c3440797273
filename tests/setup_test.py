#!/usr/bin/python3
"""scripts/setup run by an ordinary user: with packages missing it names them
and the one command that installs them, calls no sudo and fails; with none
missing it says nothing and succeeds. Run as root (CI), the user is nobody;
run as anyone else, that user. dpkg-query is a stand-in that reports the
chosen packages missing; PATH holds only the tools the script may use, so
that no sudo of the machine is in reach unless a case puts a fake one there."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SETUP = sys.argv[1]
fallos = []

trabajo = tempfile.mkdtemp(prefix='kit-setup-test-')
try:
    os.chmod(trabajo, 0o755)
    # The script, where nobody can read it whatever the checkout's modes.
    script = os.path.join(trabajo, 'setup')
    shutil.copy(SETUP, script)
    os.chmod(script, 0o755)

    def carpeta(nombre, faltan, con_sudo):
        bin_ = os.path.join(trabajo, nombre)
        os.mkdir(bin_)
        for herramienta in ('bash', 'id', 'env', 'grep'):
            os.symlink(shutil.which(herramienta), os.path.join(bin_, herramienta))
        # Where a fake sudo notes that it was called; the user may write there.
        notas = os.path.join(trabajo, nombre + '-notes')
        os.mkdir(notas)
        os.chmod(notas, 0o777)
        llamadas = os.path.join(notas, 'sudo-called')
        programas = {
            'dpkg-query': '#!/bin/sh\n'
                          'for p in "$@"; do case "$p" in %s) exit 1;; esac; done\n'
                          'exec /usr/bin/dpkg-query "$@"\n' % ('|'.join(faltan) or 'NONE-MISSING'),
        }
        if con_sudo:
            programas['sudo'] = '#!/bin/sh\necho "$@" >> %s\nexit 0\n' % llamadas
        for nombre_programa, texto in programas.items():
            ruta = os.path.join(bin_, nombre_programa)
            with open(ruta, 'w') as f:
                f.write(texto)
            os.chmod(ruta, 0o755)
        return bin_, llamadas

    como_usuario = []
    if os.getuid() == 0:
        como_usuario = [shutil.which('setpriv'), '--reuid=nobody', '--regid=nogroup', '--clear-groups', '--']

    # (name, missing packages in the script's order, a sudo on PATH, the
    # install command's start)
    CASOS = [
        ('no sudo', ['libgtest-dev', 'xvfb'], False, "su -c 'apt-get update && apt-get install"),
        ('with sudo', ['qt6-base-dev'], True, 'sudo apt-get update && sudo apt-get install'),
        ('nothing missing', [], False, None),
    ]
    for nombre, faltan, con_sudo, orden in CASOS:
        bin_, llamadas = carpeta(nombre.replace(' ', '-'), faltan, con_sudo)
        entorno = {'PATH': bin_, 'HOME': trabajo, 'LANG': 'C'}
        p = subprocess.run(como_usuario + ['/usr/bin/env', 'bash', script], env=entorno, cwd=trabajo,
                           capture_output=True, text=True, timeout=60)
        salida = p.stdout + p.stderr
        if orden is None:
            if p.returncode != 0 or salida:
                fallos.append('%s: rc=%d output=%r' % (nombre, p.returncode, salida))
            continue
        lineas = [l for l in p.stderr.splitlines() if orden in l]
        # The one command names exactly the missing packages, in order.
        esperado = 'apt-get install -y --no-install-recommends ' + ' '.join(faltan)
        if p.returncode == 0 or len(lineas) != 1 or not lineas[0].rstrip("'").endswith(esperado) \
                or 'missing Debian packages: ' + ' '.join(faltan) not in p.stderr \
                or 'not found' in salida or os.path.exists(llamadas):
            fallos.append('%s: rc=%d stdout=%r stderr=%r sudo called=%s' % (
                nombre, p.returncode, p.stdout, p.stderr, os.path.exists(llamadas)))
finally:
    shutil.rmtree(trabajo, ignore_errors=True)

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
