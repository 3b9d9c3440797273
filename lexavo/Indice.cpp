#include "lexavo/Indice.h"

#include <algorithm>

namespace lexavo {

Indice::Indice(std::span<const Fila> filas) {
  entradas_.reserve(filas.size());
  for (const Fila& fila : filas) entradas_.push_back({fila.clave, &fila});
  // Equal keys sort in table order (rows lie in one array), so the earliest
  // row comes first and is the one unique() keeps.
  std::sort(entradas_.begin(), entradas_.end(), [](const Entrada& a, const Entrada& b) {
    return a.clave != b.clave ? a.clave < b.clave : a.fila < b.fila;
  });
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
