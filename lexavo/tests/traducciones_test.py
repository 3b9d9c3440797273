#!/usr/bin/python3
"""Whole-table checks on the translations of tabla.tsv.

The lookup fills "%s" left to right, so a translation of a formatted row may
drop arguments but never holds more "%s" than the row takes, nor any other
"%". Every English text of the four formatted tables is a translation, so it
is there and differs from its Spanish text.
"""
import sys

TABLAS = {'traducir': 0, 'traducir1': 1, 'traducir2': 2, 'traducir3': 3, 'traducir4': 4}

ruta = sys.argv[1]
lineas = open(ruta, encoding='utf-8').read().split('\n')[1:-1]
fallos = []
for numero, linea in enumerate(lineas, start=2):
    tabla, clave, es, en, pt, cl = linea.split('\t')
    n = TABLAS[tabla]
    es = es or clave
    if n:
        for idioma, texto in (('English', en), ('Portuguese', pt), ('Chilean', cl)):
            if texto and (texto.count('%s') > n or texto.count('%') != texto.count('%s')):
                fallos.append('%d: %s text %r breaks the %d-argument rule' % (numero, idioma, texto, n))
        if not en or en == es:
            fallos.append('%d: formatted row %r has no English text of its own' % (numero, clave))

for f in fallos:
    print(f)
print('%d rows checked, %d faults' % (len(lineas), len(fallos)))
sys.exit(1 if fallos else 0)
