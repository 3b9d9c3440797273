/*
 * Free functions for sample vectors: conversion, slicing, statistics, a linear solver, and causal
 * and zero-phase digital filters. They share no state; results are returned or written to the
 * arguments. For zero-phase filtering, CalcularZi supplies a start state for a unit input,
 * ExtenderBordes pads the signal by reflection, FaseCeroEnSitio filters it forwards and backwards,
 * and the padding is cut off again. Mismatched or empty input generally gives an empty or zero
 * result, while division by zero and values that cannot be rounded throw.
 */
#include "signal/UMatricesyVectores.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Both ends are inclusive and are clamped to the vector: from five elements, -2 to 2 gives the
// first three and 3 to 9 the last two. An empty vector turns the last index into -1 and so gives
// an empty result.
template <typename T>
std::vector<T> Tramo(const std::vector<T>& x, std::int64_t primero, std::int64_t ultimo) {
    primero = std::max<std::int64_t>(primero, 0);
    ultimo = std::min<std::int64_t>(ultimo, static_cast<std::int64_t>(x.size()) - 1);
    if (ultimo < primero) return {};
    return std::vector<T>(x.begin() + primero, x.begin() + ultimo + 1);
}

// The two arguments must be different vectors, since growing the destination would invalidate
// iterators into itself.
template <typename T>
void Anexar(std::vector<T>& destino, const std::vector<T>& fuente) {
    destino.insert(destino.end(), fuente.begin(), fuente.end());
}

// Normalises b and a so that a[0] = 1; a zero a[0] is a division by zero.
void Normalizar(TArrayOfDouble& b, TArrayOfDouble& a) {
    // Coefficients that already start with 1 are left bit for bit as they are. Otherwise both
    // vectors are scaled: b = {4}, a = {2, 1} becomes {2} and {1, 0.5}. The caller must have
    // checked that a is not empty.
    if (a[0] == 1.0) return;
    if (a[0] == 0.0) throw EZeroDivide("Division by zero: the denominator starts with 0");
    const double r = 1.0 / a[0];
    for (double& v : b) v *= r;
    for (double& v : a) v *= r;
}

}  // namespace

TArrayOfDouble SmallintADouble(const TArrayOfSmallint& x) {
    return TArrayOfDouble(x.begin(), x.end());
}

TArrayOfSmallint DoubleASmallint(const TArrayOfDouble& x) {
    TArrayOfSmallint y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Round, as the arithmetic does it: halves to the even neighbour.
        const double r = std::nearbyint(x[i]);
        // The range is tested before the cast, because converting an out-of-range double to an
        // integer is undefined. The bounds are -2^63, which fits, and 2^63, which does not.
        if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) {
            throw EInvalidOp("Invalid floating point operation: value cannot be rounded");
        }
        const auto entero = static_cast<std::int64_t>(r);
        // Only the low 16 bits are kept, so values wrap instead of saturating: 40000 becomes
        // -25536.
        y[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(entero & 0xFFFF));
    }
    return y;
}

TArrayOfTArrayOfDouble CanalesSmallintADouble(const TArrayOfTArrayOfSmallint& X) {
    TArrayOfTArrayOfDouble Y;
    Y.reserve(X.size());
    for (const auto& canal : X) Y.push_back(SmallintADouble(canal));
    return Y;
}

TArrayOfDouble IntegerADouble(const TArrayOfInteger& x) {
    return TArrayOfDouble(x.begin(), x.end());
}

TArrayOfDouble Copiar(const TArrayOfDouble& x) { return x; }
TArrayOfSmallint CopiarSmallint(const TArrayOfSmallint& x) { return x; }
TArrayOfTArrayOfDouble CopiarCanales(const TArrayOfTArrayOfDouble& X) { return X; }
TArrayOfTArrayOfSmallint CopiarCanalesSmallint(const TArrayOfTArrayOfSmallint& X) { return X; }

TArrayOfDouble SubVector(const TArrayOfDouble& x, std::int64_t primero, std::int64_t ultimo) {
    return Tramo(x, primero, ultimo);
}
TArrayOfSmallint SubVectorSmallint(const TArrayOfSmallint& x, std::int64_t primero,
                                   std::int64_t ultimo) {
    return Tramo(x, primero, ultimo);
}
TArrayOfBoolean SubVectorBoolean(const TArrayOfBoolean& x, std::int64_t primero,
                                 std::int64_t ultimo) {
    return Tramo(x, primero, ultimo);
}

void Concatenar(TArrayOfDouble& destino, const TArrayOfDouble& fuente) { Anexar(destino, fuente); }
void ConcatenarSmallint(TArrayOfSmallint& destino, const TArrayOfSmallint& fuente) {
    Anexar(destino, fuente);
}
void ConcatenarInteger(TArrayOfInteger& destino, const TArrayOfInteger& fuente) {
    Anexar(destino, fuente);
}

void AgregarValor(TArrayOfDouble& x, double valor) { x.push_back(valor); }

// A negative count gives an empty vector; passed on unclamped it would turn into a huge size.
TArrayOfInteger Unos(std::int32_t n) { return TArrayOfInteger(std::max(n, 0), 1); }

// The direction comes from the end points, not from the sign of the step, and a step of 0 counts
// as 1. From 1 to 6 by 2 gives 1, 3, 5; from 6 to 1 by 2 gives 6, 4, 2.
TArrayOfInteger Rango(std::int32_t primero, std::int32_t ultimo, std::int32_t paso) {
    // Done in 64 bits so that neither the absolute value of the smallest step nor the last
    // addition near the integer limit can overflow.
    std::int64_t p = paso == 0 ? 1 : std::abs(static_cast<std::int64_t>(paso));
    TArrayOfInteger r;
    if (primero <= ultimo) {
        for (std::int64_t v = primero; v <= ultimo; v += p) r.push_back(static_cast<std::int32_t>(v));
    } else {
        for (std::int64_t v = primero; v >= ultimo; v -= p) r.push_back(static_cast<std::int32_t>(v));
    }
    return r;
}

// Only ever lengthens; a vector already longer than n is not cut.
void CompletarConCeros(TArrayOfDouble& x, std::int64_t n) {
    if (n > static_cast<std::int64_t>(x.size())) x.resize(static_cast<std::size_t>(n), 0.0);
}

TArrayOfDouble Invertir(const TArrayOfDouble& x) { return TArrayOfDouble(x.rbegin(), x.rend()); }

// Keeps a history with the newest value at index 0; the oldest, at the end, drops out. The move
// runs from the back because the source and destination overlap.
void DesplazarEInsertar(TArrayOfDouble& x, double valor) {
    if (x.empty()) return;
    std::move_backward(x.begin(), x.end() - 1, x.end());
    x[0] = valor;
}

void CerosCanales(TArrayOfTArrayOfDouble& X, std::int64_t n, std::int64_t m) {
    X.assign(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)),
             TArrayOfDouble(static_cast<std::size_t>(std::max<std::int64_t>(m, 0)), 0.0));
}

TArrayOfDouble Escalar(const TArrayOfDouble& x, double k) {
    TArrayOfDouble y(x);
    for (double& v : y) v *= k;
    return y;
}

TArrayOfDouble SumarConstante(const TArrayOfDouble& x, double k) {
    TArrayOfDouble y(x);
    for (double& v : y) v += k;
    return y;
}

// Vectors of different lengths give 0 and no error.
double ProductoEscalar(const TArrayOfDouble& x, const TArrayOfDouble& y) {
    if (x.size() != y.size()) return 0.0;
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
    return s;
}

// When the lengths differ the result is all zeros, as long as x.
TArrayOfDouble Diferencia(const TArrayOfDouble& x, const TArrayOfDouble& y) {
    TArrayOfDouble r(x.size(), 0.0);
    if (y.size() == x.size()) {
        for (std::size_t i = 0; i < x.size(); ++i) r[i] = x[i] - y[i];
    }
    return r;
}

// One channel of unequal length is enough to leave every output channel empty; the number of
// channels still matches X.
TArrayOfTArrayOfDouble DiferenciaCanales(const TArrayOfTArrayOfDouble& X,
                                         const TArrayOfTArrayOfDouble& Y) {
    TArrayOfTArrayOfDouble R(X.size());
    bool iguales = !X.empty() && X.size() == Y.size();
    for (std::size_t c = 0; iguales && c < X.size(); ++c) iguales = X[c].size() == Y[c].size();
    if (iguales) {
        for (std::size_t c = 0; c < X.size(); ++c) R[c] = Diferencia(X[c], Y[c]);
    }
    return R;
}

double Media(const TArrayOfDouble& x) {
    if (x.empty()) return 0.0;
    double s = 0.0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
}

// For an even length this is the upper of the two middle values and not their average: 1, 2, 3, 4
// gives 3.
double Mediana(const TArrayOfDouble& x) {
    if (x.empty()) return 0.0;
    // The element a full sort would put at len div 2, found in linear time:
    // a flat lead-off channel must not cost a quadratic sort.
    TArrayOfDouble copia(x);
    const auto medio = copia.begin() + static_cast<std::ptrdiff_t>(copia.size() / 2);
    std::nth_element(copia.begin(), medio, copia.end());
    return *medio;
}

TArrayOfDouble QuitarMedia(const TArrayOfDouble& x) {
    if (x.empty()) return {};
    return SumarConstante(x, -Media(x));
}

TArrayOfDouble QuitarMediana(const TArrayOfDouble& x) {
    if (x.empty()) return {};
    return SumarConstante(x, -Mediana(x));
}

namespace {

// Every channel through `quitar`; nothing at all when the first channel is empty.
template <typename F>
TArrayOfTArrayOfDouble QuitarPorCanal(const TArrayOfTArrayOfDouble& X, F quitar) {
    if (X.empty() || X[0].empty()) return {};
    TArrayOfTArrayOfDouble Y;
    Y.reserve(X.size());
    for (const auto& canal : X) Y.push_back(quitar(canal));
    return Y;
}

}  // namespace

TArrayOfTArrayOfDouble QuitarMediaCanales(const TArrayOfTArrayOfDouble& X) {
    return QuitarPorCanal(X, QuitarMedia);
}

TArrayOfTArrayOfDouble QuitarMedianaCanales(const TArrayOfTArrayOfDouble& X) {
    return QuitarPorCanal(X, QuitarMediana);
}

// The comparisons are exact and a must start with 1, so {2, 0} qualifies only after normalising.
bool EsFIR(const TArrayOfDouble& a) {
    if (a.empty() || a[0] != 1.0) return false;
    return std::all_of(a.begin() + 1, a.end(), [](double v) { return v == 0.0; });
}

// Gauss-Jordan elimination on private copies of M and B. Each pass clears a column both above and
// below the diagonal, so no back substitution is needed. For M = {{2, 1}, {1, 3}} and B = {3, 5},
// the first pass leaves {0, 2.5} and 3.5 in row 1, the second leaves {2, 0} and 1.6 in row 0, and
// the solution is 0.8 and 1.4.
bool ResolverSistema(TArrayOfTArrayOfDouble M, TArrayOfDouble B, TArrayOfDouble& X) {
    X.clear();
    const std::size_t n = M.size();
    if (n == 0 || M[0].empty() || M[0].size() != n || B.size() != n) return false;
    for (const auto& fila : M) {
        if (fila.size() != n) return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            // Rows are exchanged only when the pivot is exactly zero, and B moves with them to
            // keep the equations intact. With no usable row below, the system has no unique
            // solution and the result is false.
            if (M[i][i] == 0.0) {
                if (i == n - 1) return false;
                for (std::size_t k = i + 1; k < n && M[i][i] == 0.0; ++k) {
                    std::swap(M[i], M[k]);
                    std::swap(B[i], B[k]);
                }
                if (M[i][i] == 0.0) return false;
            }
            const double f = M[j][i] / M[i][i];
            for (std::size_t c = 0; c < n; ++c) M[j][c] -= M[i][c] * f;
            B[j] -= B[i] * f;
        }
    }
    TArrayOfDouble solucion(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A 1 x 1 system has no elimination pass, so its zero pivot is first met here and throws
        // instead of returning false.
        if (M[i][i] == 0.0) throw EZeroDivide("Division by zero in the linear system");
        solucion[i] = B[i] / M[i][i];
        if (std::isnan(solucion[i])) throw EInvalidOp("Invalid floating point operation in the linear system");
        if (std::isinf(solucion[i])) throw EOverflow("Floating point overflow in the linear system");
    }
    // Assigned only once every value has passed the checks, so X stays empty after a failure.
    X = std::move(solucion);
    return true;
}

// Finds the state with which the filter answers a constant input of 1 at its settled level from
// the first sample on. For b = {0.5}, a = {1, -0.5} the system is 0.5 z = 0.25, so zi = 0.5 and
// the first output is 0.5 + 0.5 = 1. The value a[0] is never read, so a must already be
// normalised.
bool CalcularZi(const TArrayOfDouble& b, const TArrayOfDouble& a, TArrayOfDouble& zi) {
    zi.clear();
    if (a.empty() || b.empty()) return false;
    // A minimum of 2 guarantees that aa[1] exists and the system has at least one unknown, even
    // for a plain gain.
    const std::size_t n = std::max<std::size_t>({a.size(), b.size(), 2});
    TArrayOfDouble aa(a), bb(b);
    CompletarConCeros(aa, static_cast<std::int64_t>(n));
    CompletarConCeros(bb, static_cast<std::int64_t>(n));
    const std::size_t m = n - 1;
    TArrayOfTArrayOfDouble M(m, TArrayOfDouble(m, 0.0));
    // The matrix has the denominator in its first column, ones on the diagonal and -1 just above
    // it. With three coefficients it is {{1 + a1, -1}, {a2, 1}}.
    M[0][0] = 1.0 + aa[1];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        M[i][0] = aa[i + 1];
        M[i][i] = 1.0;
    }
    for (std::size_t i = 0; i + 2 < n; ++i) M[i][i + 1] = -1.0;
    TArrayOfDouble B(m);
    for (std::size_t i = 0; i < m; ++i) B[i] = bb[i + 1] - bb[0] * aa[i + 1];
    return ResolverSistema(std::move(M), std::move(B), zi);
}

// Full convolution, so the output is longer than the input by the filter's tail: b = {1, 1} over
// {1, 2, 3} gives 1, 3, 5, 3.
TArrayOfDouble FiltrarFIR(const TArrayOfDouble& b, const TArrayOfDouble& x,
                          const TArrayOfDouble& zi) {
    if (b.empty() || x.empty()) return {};
    const std::size_t M = b.size() - 1;
    const std::size_t L = x.size();
    // The initial state is added to the first outputs by writing it into y beforehand; any excess
    // beyond the output length is dropped.
    TArrayOfDouble y(zi.begin(), zi.begin() + static_cast<std::ptrdiff_t>(std::min(zi.size(), L + M)));
    y.resize(L + M, 0.0);
    for (std::size_t n = 0; n < L + M; ++n) {
        double acc = y[n];
        if (n < L) acc += b[0] * x[n];
        // Terms outside the input are zero and leave the sum as it is.
        const std::size_t kDesde = n >= L ? n - L + 1 : 1;
        const std::size_t kHasta = std::min(M, n);
        for (std::size_t k = kDesde; k <= kHasta; ++k) acc += x[n - k] * b[k];
        y[n] = acc;
    }
    return y;
}

namespace {

// The causal recursion over v in place: v[n] := zi[n] (0 beyond zi) + b0 x[n]
// + sum b[k] x[n-k] - sum a[k] y[n-k], the terms added in that order with
// histories that start at zero. b and a are normalised and of equal length.
void FiltrarEnSitio(const TArrayOfDouble& b, const TArrayOfDouble& a, TArrayOfDouble& v,
                    const TArrayOfDouble& zi) {
    const std::size_t L = v.size();
    const std::size_t orden = b.size() - 1;
    // Without feedback terms the output history does not affect the result, so its sums are
    // skipped.
    const bool fir = EsFIR(a);
    if (orden <= 2) {
        // Up to a biquad the histories live in registers; the missing
        // coefficients are zeros and add nothing.
        const double b0 = b[0], b1 = orden >= 1 ? b[1] : 0.0, b2 = orden >= 2 ? b[2] : 0.0;
        const double a1 = orden >= 1 ? a[1] : 0.0, a2 = orden >= 2 ? a[2] : 0.0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        const std::size_t conEstado = std::min(zi.size(), L);
        for (std::size_t n = 0; n < L; ++n) {
            // The input is saved first, because v[n] is overwritten with the output and x is still
            // needed as history.
            const double x = v[n];
            double acc = (n < conEstado ? zi[n] : 0.0) + b0 * x;
            // The products are added one at a time in the same order as in the general loop below;
            // regrouping them could change the last bits of the result.
            acc += x1 * b1;
            acc += x2 * b2;
            if (!fir) {
                acc -= y1 * a1;
                acc -= y2 * a2;
            }
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = acc;
            v[n] = acc;
        }
        return;
    }
    // Both histories hold the newest sample at index 0, so hx[k] pairs with b[k + 1]. They are
    // shifted only after the output is complete.
    TArrayOfDouble hx(orden, 0.0), hy(orden, 0.0);
    for (std::size_t n = 0; n < L; ++n) {
        const double x = v[n];
        double acc = (n < zi.size() ? zi[n] : 0.0) + b[0] * x;
        for (std::size_t k = 0; k < orden; ++k) acc += hx[k] * b[k + 1];
        if (!fir) {
            for (std::size_t k = 0; k < orden; ++k) acc -= hy[k] * a[k + 1];
        }
        DesplazarEInsertar(hx, x);
        DesplazarEInsertar(hy, acc);
        v[n] = acc;
    }
}

// b and a normalised to a[0] = 1 and lengthened with zeros to equal length.
void Preparar(TArrayOfDouble& b, TArrayOfDouble& a) {
    const std::size_t n = std::max(a.size(), b.size());
    Normalizar(b, a);
    CompletarConCeros(a, static_cast<std::int64_t>(n));
    CompletarConCeros(b, static_cast<std::int64_t>(n));
}

}  // namespace

// The coefficients are taken by value because Preparar changes them. The output is as long as x,
// without the tail that FiltrarFIR adds.
TArrayOfDouble FiltrarIIR(TArrayOfDouble b, TArrayOfDouble a, const TArrayOfDouble& x,
                          const TArrayOfDouble& zi) {
    if (b.empty() || a.empty() || x.empty()) return {};
    Preparar(b, a);
    TArrayOfDouble y(x);
    FiltrarEnSitio(b, a, y, zi);
    return y;
}

TArrayOfDouble FiltrarConEstado(TArrayOfDouble b, TArrayOfDouble a, const TArrayOfDouble& x,
                                const TArrayOfDouble& zi) {
    // A numerator that starts with 0 (a pure delay in front) filters like any
    // other.
    return FiltrarIIR(std::move(b), std::move(a), x, zi);
}

// Builds the n samples that precede x by reflecting around x[0], which is not itself repeated. For
// {1, 2, 4} and n = 2 the mirror gives 4, 2; the other form also reflects the values about x[0],
// giving -2, 0, so the signal continues its trend across the edge.
TArrayOfDouble ReflejoInicial(const TArrayOfDouble& x, std::int64_t n, bool espejo) {
    if (x.empty() || n <= 0) return {};
    if (x.size() == 1) return TArrayOfDouble(static_cast<std::size_t>(n), x[0]);
    // Reflection needs n samples besides the edge one; a shorter vector gives an empty result, so
    // callers must extend it first.
    if (static_cast<std::int64_t>(x.size()) < n + 1) return {};
    TArrayOfDouble p(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
        const double v = x[static_cast<std::size_t>(n - j)];
        p[static_cast<std::size_t>(j)] = espejo ? v : 2.0 * x[0] - v;
    }
    return p;
}

// The same reflection after the last sample: for {1, 2, 4} and n = 2 the mirror gives 2, 1 and the
// other form 6, 7.
TArrayOfDouble ReflejoFinal(const TArrayOfDouble& x, std::int64_t n, bool espejo) {
    if (x.empty() || n <= 0) return {};
    if (x.size() == 1) return TArrayOfDouble(static_cast<std::size_t>(n), x[0]);
    if (static_cast<std::int64_t>(x.size()) < n + 1) return {};
    const std::size_t L = x.size() - 1;
    TArrayOfDouble q(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
        const double v = x[L - 1 - static_cast<std::size_t>(j)];
        q[static_cast<std::size_t>(j)] = espejo ? v : 2.0 * x[L] - v;
    }
    return q;
}

TArrayOfDouble ExtenderPorReflejo(const TArrayOfDouble& x, std::int64_t n, bool espejo) {
    if (x.empty() || n <= 0) return {};
    if (x.size() == 1) return TArrayOfDouble(static_cast<std::size_t>(n), x[0]);
    TArrayOfDouble w(x);
    while (static_cast<std::int64_t>(w.size()) < n) {
        // Each round takes the length s to 2s - 1, for example 4, 7, 13. Single samples were
        // handled above, so the length always grows and the loop ends.
        Concatenar(w, ReflejoFinal(w, static_cast<std::int64_t>(w.size()) - 1, espejo));
    }
    w.resize(static_cast<std::size_t>(n));
    return w;
}

// Adds 3N samples on each side and reports where the original first and last samples now lie. With
// N = 2 and 100 samples, inicio is 6, fin is 105 and the result has 112 samples.
TArrayOfDouble ExtenderBordes(const TArrayOfDouble& x, std::int64_t N, bool espejo,
                              std::int64_t& inicio, std::int64_t& fin) {
    N = std::max<std::int64_t>(N, 0);
    inicio = 3 * N;
    fin = static_cast<std::int64_t>(x.size()) - 1 + 3 * N;
    if (x.empty()) return {};
    if (x.size() == 1) return TArrayOfDouble(static_cast<std::size_t>(6 * N + 1), x[0]);
    TArrayOfDouble w(x);
    // ReflejoInicial and ReflejoFinal need 3N + 1 samples, so a shorter record is lengthened at
    // its end. The index fin still marks the last original sample, and the additions are cut off
    // with the padding.
    if (static_cast<std::int64_t>(w.size()) <= 3 * N) w = ExtenderPorReflejo(w, 3 * N + 1, espejo);
    TArrayOfDouble r = ReflejoInicial(w, 3 * N, espejo);
    r.reserve(w.size() + static_cast<std::size_t>(6 * N));
    Concatenar(r, w);
    Concatenar(r, ReflejoFinal(w, 3 * N, espejo));
    return r;
}

namespace {

// Forward pass, reversal, backward pass, reversal, all in v's own storage.
void FaseCeroEnSitio(TArrayOfDouble b, TArrayOfDouble a, TArrayOfDouble& v,
                     const TArrayOfDouble& zi) {
    Preparar(b, a);
    // The unit state is scaled by the first sample, so the pass starts as if that level had lasted
    // forever and a step at the start is avoided. This reads v[0], so v must not be empty.
    FiltrarEnSitio(b, a, v, Escalar(zi, v[0]));
    std::reverse(v.begin(), v.end());
    // After the reversal v[0] is the last output of the forward pass, so the state has to be
    // scaled anew. Filtering backwards cancels the delay of the first pass and applies the
    // filter's gain a second time.
    FiltrarEnSitio(b, a, v, Escalar(zi, v[0]));
    std::reverse(v.begin(), v.end());
}

}  // namespace

TArrayOfDouble FiltrarFaseCeroVector(const TArrayOfDouble& b, const TArrayOfDouble& a,
                                     const TArrayOfDouble& x, const TArrayOfDouble& zi,
                                     bool espejo) {
    if (a.empty() || b.empty() || x.empty()) return {};
    // N is the filter's order; a plain gain has order 0 and gets no padding.
    const auto N = static_cast<std::int64_t>(std::max(a.size(), b.size())) - 1;
    std::int64_t inicio = 0;
    std::int64_t fin = 0;
    TArrayOfDouble v = ExtenderBordes(x, N, espejo, inicio, fin);
    FaseCeroEnSitio(b, a, v, zi);
    // The tail goes first: erasing the front beforehand would shift the samples and make fin point
    // to the wrong place.
    v.erase(v.begin() + fin + 1, v.end());
    v.erase(v.begin(), v.begin() + inicio);
    return v;
}

// Without padding, the ends depend on the scaled start state alone, so edge transients can remain
// where the signal is not level.
TArrayOfDouble FiltrarFaseCeroSinBordes(const TArrayOfDouble& b, const TArrayOfDouble& a,
                                        const TArrayOfDouble& x, const TArrayOfDouble& zi) {
    if (a.empty() || b.empty() || x.empty()) return {};
    TArrayOfDouble v(x);
    FaseCeroEnSitio(b, a, v, zi);
    return v;
}
