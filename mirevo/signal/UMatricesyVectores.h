// Free functions on sample arrays and the filter kernels the filter
// components are built on. Every function answers a new array (or fills its
// out-parameter) and leaves its inputs as they were, unless it says "in place".
#pragma once

#include <cstdint>
#include <stdexcept>

#include "TiposArreglos.h"

// Floating-point faults that the arithmetic reports instead of producing an
// infinity or a NaN.
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EZeroDivide : public EMathError {
public:
    using EMathError::EMathError;
};
class EInvalidOp : public EMathError {
public:
    using EMathError::EMathError;
};
class EOverflow : public EMathError {
public:
    using EMathError::EMathError;
};

// Conversions.
TArrayOfDouble SmallintADouble(const TArrayOfSmallint& x);
// Rounded halves to even, then narrowed to the low 16 bits (no clamping).
// A non-finite value raises EInvalidOp.
TArrayOfSmallint DoubleASmallint(const TArrayOfDouble& x);
TArrayOfTArrayOfDouble CanalesSmallintADouble(const TArrayOfTArrayOfSmallint& X);
TArrayOfDouble IntegerADouble(const TArrayOfInteger& x);

// Copies, slices and joins.
TArrayOfDouble Copiar(const TArrayOfDouble& x);
TArrayOfSmallint CopiarSmallint(const TArrayOfSmallint& x);
TArrayOfTArrayOfDouble CopiarCanales(const TArrayOfTArrayOfDouble& X);
TArrayOfTArrayOfSmallint CopiarCanalesSmallint(const TArrayOfTArrayOfSmallint& X);
// Elements primero .. ultimo; empty when ultimo < primero. A range reaching
// outside the array is cut to it.
TArrayOfDouble SubVector(const TArrayOfDouble& x, std::int64_t primero, std::int64_t ultimo);
TArrayOfSmallint SubVectorSmallint(const TArrayOfSmallint& x, std::int64_t primero,
                                   std::int64_t ultimo);
TArrayOfBoolean SubVectorBoolean(const TArrayOfBoolean& x, std::int64_t primero,
                                 std::int64_t ultimo);
void Concatenar(TArrayOfDouble& destino, const TArrayOfDouble& fuente);
void ConcatenarSmallint(TArrayOfSmallint& destino, const TArrayOfSmallint& fuente);
void ConcatenarInteger(TArrayOfInteger& destino, const TArrayOfInteger& fuente);
void AgregarValor(TArrayOfDouble& x, double valor);
TArrayOfInteger Unos(std::int32_t n);
// The step is a magnitude; the direction follows primero and ultimo. Step 0
// counts by one.
TArrayOfInteger Rango(std::int32_t primero, std::int32_t ultimo, std::int32_t paso);
void CompletarConCeros(TArrayOfDouble& x, std::int64_t n);
TArrayOfDouble Invertir(const TArrayOfDouble& x);
// Moves every element one place towards the end (the last drops out) and puts
// valor at index 0; nothing when x is empty.
void DesplazarEInsertar(TArrayOfDouble& x, double valor);
void CerosCanales(TArrayOfTArrayOfDouble& X, std::int64_t n, std::int64_t m);

// Arithmetic.
TArrayOfDouble Escalar(const TArrayOfDouble& x, double k);
TArrayOfDouble SumarConstante(const TArrayOfDouble& x, double k);
// 0 when the lengths differ.
double ProductoEscalar(const TArrayOfDouble& x, const TArrayOfDouble& y);
// x - y; zeros of the length of x when the lengths differ.
TArrayOfDouble Diferencia(const TArrayOfDouble& x, const TArrayOfDouble& y);
// Per channel; every channel empty unless X and Y have the same shape.
TArrayOfTArrayOfDouble DiferenciaCanales(const TArrayOfTArrayOfDouble& X,
                                         const TArrayOfTArrayOfDouble& Y);
double Media(const TArrayOfDouble& x);  // 0 for an empty array
// Element len div 2 of x sorted (the upper middle for an even length); 0 for
// an empty array.
double Mediana(const TArrayOfDouble& x);
TArrayOfDouble QuitarMedia(const TArrayOfDouble& x);
TArrayOfDouble QuitarMediana(const TArrayOfDouble& x);
TArrayOfTArrayOfDouble QuitarMediaCanales(const TArrayOfTArrayOfDouble& X);
TArrayOfTArrayOfDouble QuitarMedianaCanales(const TArrayOfTArrayOfDouble& X);

// The denominator is [1, 0, ..., 0].
bool EsFIR(const TArrayOfDouble& a);

// Gauss-Jordan elimination of a square system; False for a malformed or
// singular one. A one-equation system with a zero coefficient raises
// EZeroDivide; a solution that overflows raises EOverflow.
bool ResolverSistema(TArrayOfTArrayOfDouble M, TArrayOfDouble B, TArrayOfDouble& X);
// Initial state of the transposed direct form II for a step response at
// rest (the state zero-phase filtering starts from).
bool CalcularZi(const TArrayOfDouble& b, const TArrayOfDouble& a, TArrayOfDouble& zi);

// Causal filtering: y[n] = zi[n] + sum b[k] x[n-k] - sum a[k] y[n-k], with a
// normalised to a[0] = 1. A zero a[0] raises EZeroDivide.
TArrayOfDouble FiltrarFIR(const TArrayOfDouble& b, const TArrayOfDouble& x,
                          const TArrayOfDouble& zi);  // full convolution
TArrayOfDouble FiltrarIIR(TArrayOfDouble b, TArrayOfDouble a, const TArrayOfDouble& x,
                          const TArrayOfDouble& zi);
TArrayOfDouble FiltrarConEstado(TArrayOfDouble b, TArrayOfDouble a, const TArrayOfDouble& x,
                                const TArrayOfDouble& zi = {});

// End padding: espejo False reflects oddly about the end sample, True mirrors.
TArrayOfDouble ReflejoInicial(const TArrayOfDouble& x, std::int64_t n, bool espejo);
TArrayOfDouble ReflejoFinal(const TArrayOfDouble& x, std::int64_t n, bool espejo);
TArrayOfDouble ExtenderPorReflejo(const TArrayOfDouble& x, std::int64_t n, bool espejo);
// Pads 3*N samples at each end; x stands at inicio .. fin of the result.
TArrayOfDouble ExtenderBordes(const TArrayOfDouble& x, std::int64_t N, bool espejo,
                              std::int64_t& inicio, std::int64_t& fin);

// Forward-backward filtering with padded ends; the result has len(x) values.
TArrayOfDouble FiltrarFaseCeroVector(const TArrayOfDouble& b, const TArrayOfDouble& a,
                                     const TArrayOfDouble& x, const TArrayOfDouble& zi,
                                     bool espejo);
TArrayOfDouble FiltrarFaseCeroSinBordes(const TArrayOfDouble& b, const TArrayOfDouble& a,
                                        const TArrayOfDouble& x, const TArrayOfDouble& zi);
