// Sorting of double arrays in place over an index range.
#pragma once

#include <cstdint>

#include "TiposArreglos.h"

// Sorts A[primero .. ultimo]; the range is cut to the array first.
void QuickSort(TArrayOfDouble& A, std::int32_t primero, std::int32_t ultimo, bool ascendente);
void QuickSortAscendente(TArrayOfDouble& A, std::int32_t primero, std::int32_t ultimo);
void QuickSortDescendente(TArrayOfDouble& A, std::int32_t primero, std::int32_t ultimo);
