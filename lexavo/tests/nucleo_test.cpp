// The index and the placeholder filling on their own, with small fixtures.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lexavo/Indice.h"
#include "lexavo/Relleno.h"
#include "lexavo/Tabla.h"

namespace {

using lexavo::Fila;
using lexavo::Indice;

// Repeated keys (first, middle, last), a key that prefixes another, keys
// that differ only in case, a trailing blank, and bytes above 0x7F, which
// must sort the same way as they compare.
const Fila kFilas[] = {
    {"b", "b-1", {}, {}, {}},
    {"a", "a-1", {}, {}, {}},
    {"ab", "ab", {}, {}, {}},
    {"b", "b-2", {}, {}, {}},
    {"A", "A", {}, {}, {}},
    {"a ", "a-blank", {}, {}, {}},
    {"\xc3\xb1", "enye", {}, {}, {}},
    {"\xf1", "latin1", {}, {}, {}},
    {"a", "a-2", {}, {}, {}},
    {"z", "z-1", {}, {}, {}},
    {"z", "z-2", {}, {}, {}},
};

TEST(Indice, PrimeraFilaGanaYClavesExactas) {
  const Indice indice(kFilas);
  EXPECT_EQ(indice.size(), 8u);
  const std::vector<std::pair<std::string_view, std::string_view>> casos = {
      {"a", "a-1"}, {"b", "b-1"}, {"z", "z-1"}, {"ab", "ab"}, {"A", "A"},
      {"a ", "a-blank"}, {"\xc3\xb1", "enye"}, {"\xf1", "latin1"}};
  for (const auto& [clave, espanol] : casos) {
    const Fila* f = indice.Buscar(clave);
    ASSERT_NE(f, nullptr) << clave;
    EXPECT_EQ(f->espanol, espanol) << clave;
  }
  for (std::string_view falta : std::initializer_list<std::string_view>{"", " ", "B", "aa", "abc", " a", "\xc3", "y", "{",
                                 std::string_view("a\0", 2)}) {
    EXPECT_EQ(indice.Buscar(falta), nullptr) << falta;
  }
}

TEST(Indice, TablaVacia) {
  const Indice indice(std::span<const Fila>{});
  EXPECT_EQ(indice.Buscar("a"), nullptr);
  EXPECT_EQ(indice.Buscar(""), nullptr);
}

TEST(TextoPara, IdiomaSinTextoPropioContestaEspanol) {
  const Fila con{"k", "es", "en", "pt", "cl"};
  const Fila sin{"k", "es", {}, {}, {}};
  const std::vector<std::tuple<int, std::string_view, std::string_view>> casos = {
      {0, "es", "es"}, {1, "en", "es"}, {2, "pt", "es"}, {3, "es", "es"},
      {4, "es", "es"}, {5, "cl", "es"}, {6, "es", "es"}, {255, "es", "es"}};
  for (const auto& [idioma, propio, espanol] : casos) {
    EXPECT_EQ(lexavo::TextoPara(con, static_cast<std::uint8_t>(idioma)), propio) << idioma;
    EXPECT_EQ(lexavo::TextoPara(sin, static_cast<std::uint8_t>(idioma)), espanol) << idioma;
  }
}

struct CasoRelleno {
  std::string plantilla;
  std::vector<std::string_view> args;
  std::string esperado;
};

TEST(Rellenar, SoloPorcentajeEse) {
  const std::vector<CasoRelleno> casos = {
      {"Error en %s", {"X"}, "Error en X"},
      {"%s", {"X"}, "X"},
      {"%s%s", {"a", "b"}, "ab"},
      {"%s de %s", {"1", "3"}, "1 de 3"},
      {"sin marcas", {"X"}, "sin marcas"},
      {"una %s sola", {"X", "Y"}, "una X sola"},
      // More placeholders than arguments: the rest stay as they are.
      {"%s y %s y %s", {"a"}, "a y %s y %s"},
      {"%s y %s", {}, "%s y %s"},
      // Arguments are inserted whole and not scanned again.
      {"[%s] [%s]", {"%s", "b"}, "[%s] [b]"},
      {"%s", {"%d%n%x%%"}, "%d%n%x%%"},
      {"%s.", {""}, "."},
      // Any other use of "%" is literal text.
      {"100% %d %n %x %", {"X"}, "100% %d %n %x %"},
      {"%%s", {"X"}, "%X"},
      {"%", {"X"}, "%"},
      {"", {"X"}, ""},
      {"Erro em %s", {std::string_view("a\0b", 3)}, std::string("Erro em a\0b", 11)},
  };
  for (const CasoRelleno& c : casos) {
    EXPECT_EQ(lexavo::Rellenar(c.plantilla, c.args), c.esperado) << c.plantilla;
  }
}

}  // namespace
