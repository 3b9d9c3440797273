// Rows of the translation tables and the choice of a row's text by language.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lexavo {

// Language byte values that have texts of their own; every other value
// answers Spanish.
inline constexpr std::uint8_t kEspanol = 0;
inline constexpr std::uint8_t kIngles = 1;
inline constexpr std::uint8_t kPortugues = 2;
inline constexpr std::uint8_t kChileno = 5;

// One row. An empty text means the row has none of its own for that language
// and answers its Spanish text; the Spanish text itself is never empty.
struct Fila {
  std::string_view clave;
  std::string_view espanol;
  std::string_view ingles;
  std::string_view portugues;
  std::string_view chileno;
};

// The plain table (0) and the tables of the lookups with 1 to 4 arguments,
// in table order. Generated from the table data at build time.
inline constexpr int kCantidadTablas = 5;
std::span<const Fila> Tabla(int argumentos) noexcept;

// The text that a row answers for a language byte.
constexpr std::string_view TextoPara(const Fila& fila, std::uint8_t idioma) noexcept {
  std::string_view propio;
  switch (idioma) {
    case kIngles: propio = fila.ingles; break;
    case kPortugues: propio = fila.portugues; break;
    case kChileno: propio = fila.chileno; break;
    default: break;
  }
  return propio.empty() ? fila.espanol : propio;
}

}  // namespace lexavo
