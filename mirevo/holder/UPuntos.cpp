/*
 * Turns computed pixel positions into integers and cuts long polylines into bounded pieces. The
 * rounding functions settle the fraction first and then share one saturating conversion. The list
 * version cuts through the single-polyline one; neither keeps state.
 */
#include "holder/UPuntos.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

template <typename T>
T Saturar(double r) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    // The largest double strictly below 2^63 (or exactly 2^31 - 1) is safe.
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(r)) {
        return 0;
    }
    if (r <= lo) {
        return std::numeric_limits<T>::min();
    }
    // On 64 bits hi rounds up to 2^63, which the type cannot hold, so equality must saturate too.
    if (r >= hi) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(r);
}

}  // namespace

std::int32_t Redondear(double v) { return Saturar<std::int32_t>(std::nearbyint(v)); }

std::int64_t Redondear64(double v) { return Saturar<std::int64_t>(std::nearbyint(v)); }

std::int32_t Truncar(double v) { return Saturar<std::int32_t>(std::trunc(v)); }

TArrayOfTArrayOfTpoint PartirPolilinea(const TArrayOfTPoint& puntos, std::int32_t n) {
    const std::size_t largo = puntos.size();
    if (n >= 0 && largo <= static_cast<std::size_t>(n)) {
        return {puntos};
    }
    if (n < 2) {
        return {TArrayOfTPoint{}};
    }
    const std::size_t paso = static_cast<std::size_t>(n) - 1;
    std::size_t piezas = largo / paso;
    // With n = 4 and 10 points the pieces cover 0-3, 3-6 and 6-9; the remainder of 1 is the last
    // shared point and adds no piece. With 11 points a fourth piece covers 9-10.
    if (largo % paso > 1) {
        ++piezas;
    }
    TArrayOfTArrayOfTpoint out;
    out.reserve(piezas);
    for (std::size_t m = 0; m < piezas; ++m) {
        const std::size_t desde = m * paso;
        const std::size_t hasta = std::min(desde + static_cast<std::size_t>(n), largo);
        out.emplace_back(puntos.begin() + static_cast<std::ptrdiff_t>(desde),
                         puntos.begin() + static_cast<std::ptrdiff_t>(hasta));
    }
    return out;
}

void PartirPolilineas(TArrayOfTArrayOfTpoint& lista, std::int32_t n) {
    if (lista.empty() || n < 2) {
        return;
    }
    // Counted before anything is appended, so the new pieces are not visited again.
    const std::size_t presentes = lista.size();
    for (std::size_t i = 0; i < presentes; ++i) {
        if (lista[i].size() <= static_cast<std::size_t>(n)) {
            continue;
        }
        TArrayOfTArrayOfTpoint piezas = PartirPolilinea(lista[i], n);
        lista[i] = std::move(piezas[0]);
        for (std::size_t m = 1; m < piezas.size(); ++m) {
            lista.push_back(std::move(piezas[m]));
        }
    }
}
