/*
 * Builds the filled text in one pass, copying stretches of template and arguments in turn into a
 * new string.
 */
#include "lexavo/Relleno.h"

namespace lexavo {

std::string Rellenar(std::string_view plantilla, std::span<const std::string_view> argumentos) {
  static constexpr std::string_view kMarca = "%s";
  // Upper bound, since replaced markers count too, so the appends never reallocate.
  std::size_t largo = plantilla.size();
  for (std::string_view a : argumentos) largo += a.size();
  std::string salida;
  salida.reserve(largo);
  std::size_t desde = 0;
  for (std::string_view argumento : argumentos) {
    const std::size_t marca = plantilla.find(kMarca, desde);
    if (marca == std::string_view::npos) break;
    salida.append(plantilla, desde, marca - desde);
    salida.append(argumento);
    desde = marca + kMarca.size();
  }
  // For "%s ya existe" desde is 2, leaving " ya existe".
  salida.append(plantilla, desde);
  return salida;
}

}  // namespace lexavo
