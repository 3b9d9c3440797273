#!/usr/bin/python3
"""The table generator refuses malformed data with the line at fault and
leaves no output behind; well-formed data keeps every byte of every text."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

GENERADOR = sys.argv[1]
CABECERA = 'table\tkey\tspanish\tenglish\tportuguese\tchilean\n'

fallos = []

# Every case writes into a folder of its own under one work folder, removed
# when the test ends however it ends.
TRABAJO = tempfile.mkdtemp(prefix='lexavo-generador-')
atexit.register(shutil.rmtree, TRABAJO, ignore_errors=True)


def correr(contenido, binario=False):
    d = tempfile.mkdtemp(dir=TRABAJO)
    tsv = os.path.join(d, 't.tsv')
    cpp = os.path.join(d, 'out.cpp')
    with open(tsv, 'wb') as f:
        f.write(contenido if binario else contenido.encode('utf-8'))
    p = subprocess.run([sys.executable, GENERADOR, tsv, cpp], capture_output=True, text=True)
    return p.returncode, p.stderr, cpp


MALOS = [
    ('wrong header', 'table\tkey\n', ':1:'),
    ('too few fields', CABECERA + 'traducir\tA\t\t\t\n', ':2: 5 fields'),
    ('too many fields', CABECERA + 'traducir\tA\t\t\t\t\t\n', ':2: 7 fields'),
    ('unknown table', CABECERA + 'traducir5\tA\t\t\t\t\n', "unknown table 'traducir5'"),
    ('empty key', CABECERA + 'traducir\tA\t\t\t\t\n' + 'traducir\t\tB\t\t\t\n', ':3: empty key'),
    ('control character', CABECERA + 'traducir\tA\t\tx\x01\t\t\n', 'control character'),
    ('outside Windows-1252', CABECERA + 'traducir\tA\t\t\u4e2d\t\t\n', 'Windows-1252'),
    ('key with two placeholders in table 1', CABECERA + 'traducir1\t%s %s\t\t\t\t\n', 'exactly 1'),
    ('key without placeholder in table 2', CABECERA + 'traducir2\tA %s\t\t\t\t\n', 'exactly 2'),
    ('text with more placeholders than arguments', CABECERA + 'traducir1\tA %s\t\t%s %s\t\t\n',
     'more than the 1'),
    ('other percent use', CABECERA + 'traducir1\tA %s\t\tB %d %s\t\t\n', '"%" that is not'),
    ('percent in a key', CABECERA + 'traducir2\t%s 100% %s\t\t\t\t\n', '"%" that is not'),
    ('formatted Spanish differs from key', CABECERA + 'traducir1\tA %s\tB %s\t\t\t\n', 'answers its key'),
    ('carriage return', CABECERA + 'traducir\tA\t\t\t\t\r\n', 'carriage return'),
    ('no final line end', CABECERA + 'traducir\tA\t\t\t\t', 'no line end'),
]
for nombre, contenido, mensaje in MALOS:
    rc, err, cpp = correr(contenido)
    if rc == 0 or mensaje not in err or os.path.exists(cpp) or os.path.exists(cpp + '.tmp'):
        fallos.append('%s: rc=%d stderr=%r output left=%s' % (nombre, rc, err, os.path.exists(cpp)))

rc, err, cpp = correr(CABECERA.encode() + b'traducir\tA\xf1o\t\t\t\t\n', binario=True)
if rc == 0 or ':2: not UTF-8' not in err:
    fallos.append('bytes that are not UTF-8: rc=%d stderr=%r' % (rc, err))

rc, err, cpp = correr('no such file', binario=False)
rc, err, _ = subprocess.run([sys.executable, GENERADOR, '/nonexistent/t.tsv', cpp],
                            capture_output=True, text=True).returncode, '', None
if rc == 0:
    fallos.append('missing input accepted')

# Blanks, quotes, backslashes, "?" sequences and non-ASCII survive as literals
# of the right length.
bueno = CABECERA + ''.join([
    'traducir\t  dos blancos  \t\t\t\t\n',
    'traducir\t"comillas" y \\barra\\\t\t\t\t\n',
    'traducir\t??= ??/ ñ … ´\t\t\t\t\n',
    'traducir\tA\t\t\t\t\n',
    'traducir\tA\tsegunda\t\t\t\n',
    'traducir1\t%s\t\t%s en\t\t\n',
])
rc, err, cpp = correr(bueno)
if rc != 0:
    fallos.append('good data refused: %r' % err)
else:
    codigo = open(cpp, encoding='utf-8').read()
    for lit in ['{"  dos blancos  ", 15}', '{"\\042comillas\\042 y \\134barra\\134", 20}',
                '{"??= ??/ \\303\\261 \\342\\200\\246 \\302\\264", 17}', '{"segunda", 7}']:
        if lit not in codigo:
            fallos.append('literal %s missing from the generated source' % lit)
    if codigo.count('{"A", 1}') != 3:
        fallos.append('a repeated key must stay as two rows (first one wins at lookup)')

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
