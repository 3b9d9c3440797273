// A synthetic ECG for the chart's tests, benchmarks and screenshots and for
// the recorder simulator tool: a P-QRS-T complex of Gaussian waves at a
// steady heart rate, in raw counts.
#pragma once

#include "TiposArreglos.h"

#include <cmath>
#include <cstdint>

namespace prueba {

// Millivolts of lead `canal` (0..2) at time t seconds, 72 beats per minute.
inline double ECGmV(double t, int canal) {
    const double periodo = 60.0 / 72.0;
    const double fase = std::fmod(t, periodo);
    auto onda = [fase](double centro, double ancho, double alto) {
        const double z = (fase - centro) / ancho;
        return alto * std::exp(-0.5 * z * z);
    };
    const double ganancia[3] = {1.0, 1.4, 0.7};
    const double v = onda(0.16, 0.025, 0.15) - onda(0.255, 0.008, 0.12) + onda(0.28, 0.010, 1.1) -
                     onda(0.305, 0.010, 0.25) + onda(0.52, 0.045, 0.3);
    return ganancia[canal % 3] * v;
}

// `n` samples from sample `desde` at `fs` Hz, 3 channels, with
// `cuentasPormV` raw counts per millivolt.
inline TArrayOfTArrayOfSmallint BloqueECG(std::int64_t desde, int n, int fs, double cuentasPormV) {
    TArrayOfTArrayOfSmallint b(3, TArrayOfSmallint(static_cast<std::size_t>(n)));
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(desde + i) / fs;
            b[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(std::lround(ECGmV(t, c) * cuentasPormV));
        }
    }
    return b;
}

}  // namespace prueba
