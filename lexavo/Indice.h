// Exact-key index over a table: answers what a scan in table order answers.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "lexavo/Tabla.h"

namespace lexavo {

class Indice {
 public:
  // Keys sorted by bytes; of rows with equal keys only the first in table
  // order is kept, so a repeated key keeps answering its first row.
  explicit Indice(std::span<const Fila> filas);

  // The first row whose key equals `clave` (same length, same bytes), or null.
  const Fila* Buscar(std::string_view clave) const noexcept;

  std::size_t size() const noexcept { return entradas_.size(); }

 private:
  struct Entrada {
    std::string_view clave;
    const Fila* fila;
  };
  std::vector<Entrada> entradas_;
};

}  // namespace lexavo
