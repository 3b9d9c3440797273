#include "signal/UQuickSort.h"

#include <algorithm>
#include <random>

namespace {

// The pivot is drawn at random so that sorted or reversed input does not
// degrade; one generator serves the whole process.
std::int64_t Azar(std::int64_t hasta) {
    static std::minstd_rand generador;
    return std::uniform_int_distribution<std::int64_t>(0, hasta)(generador);
}

// Places a random pivot and answers its final index; Menor(a, b) is the
// order that the result must follow.
template <typename Antes>
std::int64_t Particionar(TArrayOfDouble& A, std::int64_t primero, std::int64_t ultimo,
                         Antes antes) {
    const std::int64_t p = primero + Azar(ultimo - primero);
    const double v = A[p];
    A[p] = A[primero];
    std::int64_t k = primero;
    std::int64_t j = ultimo;
    while (true) {
        while (j > k && !antes(A[j], v)) --j;
        if (k >= j) {
            A[k] = v;
            return k;
        }
        A[k] = A[j];
        ++k;
        while (k < j && antes(A[k], v)) ++k;
        if (k >= j) {
            k = j;
            A[j] = v;
            return k;
        }
        A[j] = A[k];
    }
}

template <typename Antes>
void Ordenar(TArrayOfDouble& A, std::int64_t primero, std::int64_t ultimo, Antes antes) {
    primero = std::max<std::int64_t>(primero, 0);
    ultimo = std::min<std::int64_t>(ultimo, static_cast<std::int64_t>(A.size()) - 1);
    // The smaller side is sorted by recursion and the larger one by the loop,
    // so nearly flat data cannot nest calls deeper than log2(n).
    while (primero < ultimo) {
        bool enOrden = true;
        for (std::int64_t i = primero + 1; i <= ultimo && enOrden; ++i) {
            enOrden = !antes(A[i], A[i - 1]);
        }
        if (enOrden) return;
        const std::int64_t k = Particionar(A, primero, ultimo, antes);
        if (k - primero < ultimo - k) {
            if (primero < k - 1) Ordenar(A, primero, k - 1, antes);
            primero = k + 1;
        } else {
            if (k + 1 < ultimo) Ordenar(A, k + 1, ultimo, antes);
            ultimo = k - 1;
        }
    }
}

}  // namespace

void QuickSortAscendente(TArrayOfDouble& A, std::int32_t primero, std::int32_t ultimo) {
    Ordenar(A, primero, ultimo, [](double a, double b) { return a < b; });
}

void QuickSortDescendente(TArrayOfDouble& A, std::int32_t primero, std::int32_t ultimo) {
    Ordenar(A, primero, ultimo, [](double a, double b) { return a > b; });
}

void QuickSort(TArrayOfDouble& A, std::int32_t primero, std::int32_t ultimo, bool ascendente) {
    if (ascendente) {
        QuickSortAscendente(A, primero, ultimo);
    } else {
        QuickSortDescendente(A, primero, ultimo);
    }
}
