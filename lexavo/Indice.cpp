#include "lexavo/Indice.h"

#include <algorithm>

namespace lexavo {

Indice::Indice(std::span<const Fila> filas) {
  entradas_.reserve(filas.size());
  for (const Fila& fila : filas) entradas_.push_back({fila.clave, &fila});
  // Stable, so among equal keys the earliest row stays first and survives.
  std::stable_sort(entradas_.begin(), entradas_.end(),
                   [](const Entrada& a, const Entrada& b) { return a.clave < b.clave; });
  auto fin = std::unique(entradas_.begin(), entradas_.end(),
                         [](const Entrada& a, const Entrada& b) { return a.clave == b.clave; });
  entradas_.erase(fin, entradas_.end());
  entradas_.shrink_to_fit();
}

const Fila* Indice::Buscar(std::string_view clave) const noexcept {
  auto it = std::lower_bound(entradas_.begin(), entradas_.end(), clave,
                             [](const Entrada& e, std::string_view c) { return e.clave < c; });
  if (it == entradas_.end() || it->clave != clave) return nullptr;
  return it->fila;
}

}  // namespace lexavo
