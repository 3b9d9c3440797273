#!/usr/bin/python3
"""The built library exports exactly the five lookups, as functions."""
import subprocess
import sys

biblioteca = sys.argv[1]
salida = subprocess.run(['nm', '-D', '--defined-only', biblioteca],
                        check=True, capture_output=True, text=True).stdout
simbolos = {}
for linea in salida.splitlines():
    partes = linea.split()
    if len(partes) == 3:
        simbolos[partes[2]] = partes[1]
esperados = {'traducir', 'traducir1', 'traducir2', 'traducir3', 'traducir4'}
errores = []
if set(simbolos) != esperados:
    errores.append('exports %s, expected %s' % (sorted(simbolos), sorted(esperados)))
for nombre, tipo in simbolos.items():
    if nombre in esperados and tipo != 'T':
        errores.append('%s is of type %s, not a text-section function' % (nombre, tipo))
if not biblioteca.endswith('/liblexavo.so'):
    errores.append('library file is %s, expected liblexavo.so' % biblioteca)
for e in errores:
    print(e)
sys.exit(1 if errores else 0)
