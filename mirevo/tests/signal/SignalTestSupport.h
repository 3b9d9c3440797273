// Helpers of the signal tests: reference vectors, coefficient files written
// from numbers, frequency responses of loaded filters.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "TiposArreglos.h"
#include "signal/UFiltros.h"

namespace signal_test {

// "name v0 v1 ..." per line, as make_golden.py writes them.
inline std::map<std::string, TArrayOfDouble> LeerReferencia(const std::filesystem::path& archivo) {
    std::map<std::string, TArrayOfDouble> tabla;
    std::ifstream in(archivo);
    std::string linea;
    while (std::getline(in, linea)) {
        std::istringstream partes(linea);
        std::string nombre, texto;
        partes >> nombre;
        TArrayOfDouble valores;
        while (partes >> texto) {
            double v = 0;
            std::from_chars(texto.data(), texto.data() + texto.size(), v);
            valores.push_back(v);
        }
        tabla[nombre] = valores;
    }
    return tabla;
}

// Shortest text that reads back as the same double.
inline std::string Texto(double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

inline std::string ArchivoNumerador(const TArrayOfDouble& b, const TArrayOfDouble& a) {
    std::string t = "Numerator:\n";
    for (double v : b) t += Texto(v) + "\n";
    t += "\nDenominator:\n";
    for (double v : a) t += Texto(v) + "\n";
    return t;
}

// Rows of six values (b0 b1 b2 a0 a1 a2) and the overall gain.
inline std::string ArchivoSOS(const TArrayOfDouble& filas, double ganancia) {
    std::string t = "SOS matrix:\n";
    for (std::size_t i = 0; i + 6 <= filas.size(); i += 6) {
        for (std::size_t k = 0; k < 6; ++k) t += (k ? " " : "") + Texto(filas[i + k]);
        t += "\n";
    }
    return t + "\nGain:\n" + Texto(ganancia) + "\n";
}

inline std::complex<double> Respuesta(const TArrayOfDouble& b, const TArrayOfDouble& a, double f,
                                      double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    std::complex<double> num = 0, den = 0, p = 1;
    for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k, p *= z1) {
        if (k < b.size()) num += b[k] * p;
        if (k < a.size()) den += a[k] * p;
    }
    return num / den;
}

// |H(f)| of a loaded member of a bank (one filter or a cascade).
inline double Magnitud(const TFiltro& filtro, double f, double fs) {
    if (const auto* cascada = dynamic_cast<const TCascadaDeFiltros*>(&filtro)) {
        std::complex<double> h = static_cast<double>(cascada->Ganancia());
        for (const auto& s : cascada->Secciones()) h *= Respuesta(s->Numerador(), s->Denominador(), f, fs);
        return std::abs(h);
    }
    return std::abs(Respuesta(filtro.Numerador(), filtro.Denominador(), f, fs));
}

inline double MaxDiferencia(const TArrayOfDouble& x, const TArrayOfDouble& y) {
    if (x.size() != y.size()) return INFINITY;
    double m = 0;
    for (std::size_t i = 0; i < x.size(); ++i) m = std::max(m, std::abs(x[i] - y[i]));
    return m;
}

}  // namespace signal_test
