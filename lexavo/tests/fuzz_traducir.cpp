// Arbitrary sources, arguments and language bytes through the lookup: no
// crash, a miss answers the source unchanged, and a hit answers the row's
// text with exactly its first placeholders replaced by the arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lexavo/Indice.h"
#include "lexavo/Tabla.h"
#include "lexavo/Traduccion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  if (largo < 2) return 0;
  const std::uint8_t idioma = datos[0];
  const std::size_t n = datos[1] % lexavo::kCantidadTablas;
  // The rest: source, then the arguments, separated by zero bytes.
  std::vector<std::string> partes(1);
  for (std::size_t i = 2; i < largo; ++i) {
    if (datos[i] == 0 && partes.size() <= n) {
      partes.emplace_back();
    } else {
      partes.back().push_back(static_cast<char>(datos[i]));
    }
  }
  partes.resize(n + 1);
  const std::string& origen = partes[0];
  const std::vector<std::string_view> args(partes.begin() + 1, partes.end());

  std::string resultado = "previous";
  lexavo::Traducir(resultado, origen, idioma, args);

  static const lexavo::Indice* indices[lexavo::kCantidadTablas] = {
      new lexavo::Indice(lexavo::Tabla(0)), new lexavo::Indice(lexavo::Tabla(1)),
      new lexavo::Indice(lexavo::Tabla(2)), new lexavo::Indice(lexavo::Tabla(3)),
      new lexavo::Indice(lexavo::Tabla(4))};
  const lexavo::Fila* fila = indices[n]->Buscar(origen);
  if (fila == nullptr) {
    if (resultado != origen) std::abort();
    return 0;
  }
  const std::string_view texto = lexavo::TextoPara(*fila, idioma);
  // Up to the first placeholder (the whole text when nothing is filled) the
  // answer is the row's text; its length is the text's with each filled
  // placeholder traded for its argument.
  const std::size_t primera = args.empty() ? texto.size() : std::min(texto.find("%s"), texto.size());
  if (resultado.compare(0, primera, texto.substr(0, primera)) != 0) std::abort();
  std::size_t esperado = texto.size();
  std::size_t desde = 0;
  for (std::string_view a : args) {
    const std::size_t marca = texto.find("%s", desde);
    if (marca == std::string_view::npos) break;
    esperado = esperado - 2 + a.size();
    desde = marca + 2;
  }
  if (resultado.size() != esperado) std::abort();
  return 0;
}
