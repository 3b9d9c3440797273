#include "lexavo/Traduccion.h"

#include <array>
#include <new>

#include "lexavo/Indice.h"
#include "lexavo/Relleno.h"
#include "lexavo/Tabla.h"

namespace lexavo {
namespace {

// Built on first use (thread-safe); if building runs out of memory the call
// leaves its result untouched and the next call tries again.
const Indice& IndiceDe(std::size_t argumentos) {
  static const std::array<Indice, kCantidadTablas> indices{
      Indice(Tabla(0)), Indice(Tabla(1)), Indice(Tabla(2)), Indice(Tabla(3)), Indice(Tabla(4))};
  return indices[argumentos];
}

}  // namespace

void Traducir(std::string& resultado, const std::string& origen, std::uint8_t idioma,
              std::span<const std::string_view> argumentos) noexcept {
  if (argumentos.size() >= static_cast<std::size_t>(kCantidadTablas)) return;
  try {
    std::string respuesta;
    if (const Fila* fila = IndiceDe(argumentos.size()).Buscar(origen)) {
      respuesta = argumentos.empty() ? std::string(TextoPara(*fila, idioma))
                                     : Rellenar(TextoPara(*fila, idioma), argumentos);
    } else {
      respuesta = origen;
    }
    resultado = std::move(respuesta);
  } catch (...) {
    // Only allocation can fail here; the caller's variable keeps its value.
  }
}

}  // namespace lexavo
