#!/usr/bin/python3
"""SciPy's answer for the linear enlargement of a small grey picture.

scipy.ndimage.zoom with order=1 and grid_mode=True maps pixel centres the way
the stretch does ((o + 0.5) * in / out - 0.5) and, with mode='nearest',
repeats the edge pixels as the stretch's cut-off kernel does at the border.
Writes zoom_linear.txt: the input size and pixels, the output size and the
expected (unrounded) levels, one picture row per line.

    /usr/bin/python3 make_golden.py > zoom_linear.txt
"""
import numpy as np
from scipy import ndimage

rng = np.random.default_rng(19)
entrada = rng.integers(0, 256, size=(5, 6)).astype(float)
salida = ndimage.zoom(entrada, (13 / 5, 17 / 6), order=1, grid_mode=True, mode='nearest')
assert salida.shape == (13, 17)
print(entrada.shape[1], entrada.shape[0])
for fila in entrada:
    print(' '.join(str(int(v)) for v in fila))
print(salida.shape[1], salida.shape[0])
for fila in salida:
    print(' '.join(f'{v:.6f}' for v in fila))
