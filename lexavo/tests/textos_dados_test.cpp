// The given texts (textos_dados.tsv: lookup, key, language, text) against the
// built table. These fields are fixed: a rewrite of our own translations may
// change any other text, never one of these. Each key must be a row of its
// lookup's table, and each given text must be what the loaded library answers
// for that language, filled like any answer of a formatted lookup.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Biblioteca.h"
#include "TabFields.h"
#include "lexavo/Tabla.h"

namespace {

using lexavo_pruebas::Biblioteca;
using lexavo_pruebas::Rellenado;

struct CampoDado {
  int tabla = 0;  // 0 traducir, n traducir<n>
  std::string clave;
  std::string idioma;  // es, en, pt, cl
  std::string texto;
  int linea = 0;
};

// Language bytes that must answer each language's text: every byte without a
// language of its own answers the Spanish one.
const std::map<std::string, std::vector<int>>& Selectores() {
  static const std::map<std::string, std::vector<int>> s = {
      {"es", {0, 3, 4, 6, 127, 255}}, {"en", {1}}, {"pt", {2}}, {"cl", {5}}};
  return s;
}

std::vector<CampoDado> LeerCampos() {
  std::vector<CampoDado> campos;
  std::ifstream in(LEXAVO_TEXTOS_DADOS, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << LEXAVO_TEXTOS_DADOS;
    return campos;
  }
  const std::map<std::string, int> tablas = {
      {"traducir", 0}, {"traducir1", 1}, {"traducir2", 2}, {"traducir3", 3}, {"traducir4", 4}};
  std::string linea;
  int numero = 0;
  while (std::getline(in, linea)) {
    ++numero;
    const auto c = kit_test::TabFields(linea);
    if (numero == 1) {
      EXPECT_EQ(c, (std::vector<std::string>{"table", "key", "language", "text"}));
      continue;
    }
    // A malformed line is a fault of the list, never a field to skip.
    if (c.size() != 4 || tablas.count(c[0]) == 0 || Selectores().count(c[2]) == 0 ||
        c[1].empty()) {
      ADD_FAILURE() << "line " << numero << " is malformed: " << linea;
      continue;
    }
    campos.push_back({tablas.at(c[0]), c[1], c[2], c[3], numero});
  }
  return campos;
}

const std::vector<CampoDado>& Campos() {
  static const std::vector<CampoDado> campos = LeerCampos();
  return campos;
}

// Arguments unlike any text of the tables, so an answer that is the source
// itself (a miss) never equals a filled text.
const std::vector<std::string> kArgs = {"<a1>", "<a2>", "<a3>", "<a4>"};

// The differing fields, reported together so one run names every row.
void Informar(const std::vector<std::string>& fallos) {
  std::ostringstream s;
  for (std::size_t i = 0; i < fallos.size() && i < 40; ++i) s << fallos[i] << '\n';
  if (fallos.size() > 40) s << "... and " << fallos.size() - 40 << " more\n";
  EXPECT_TRUE(fallos.empty()) << s.str();
}

TEST(TextosDados, LaListaSeLeeEntera) {
  ASSERT_FALSE(Campos().empty());
  for (int n = 0; n < lexavo::kCantidadTablas; ++n) {
    bool hay = false;
    for (const CampoDado& c : Campos()) hay = hay || c.tabla == n;
    EXPECT_TRUE(hay) << "no given text of table " << n;
  }
}

TEST(TextosDados, CadaClaveEsFilaDeSuTabla) {
  std::array<std::set<std::string_view>, lexavo::kCantidadTablas> claves;
  for (int n = 0; n < lexavo::kCantidadTablas; ++n) {
    for (const lexavo::Fila& f : lexavo::Tabla(n)) claves[n].insert(f.clave);
  }
  std::vector<std::string> fallos;
  const CampoDado* anterior = nullptr;
  for (const CampoDado& c : Campos()) {
    const bool misma = anterior != nullptr && anterior->tabla == c.tabla && anterior->clave == c.clave;
    anterior = &c;
    if (!misma && claves[c.tabla].count(c.clave) == 0) {
      fallos.push_back("line " + std::to_string(c.linea) + ": key \"" + c.clave +
                       "\" is no row of table " + std::to_string(c.tabla));
    }
  }
  Informar(fallos);
}

TEST(TextosDados, CadaTextoDadoEsLaRespuesta) {
  Biblioteca biblioteca;
  std::vector<std::string> fallos;
  for (const CampoDado& c : Campos()) {
    const std::vector<std::string> args(kArgs.begin(), kArgs.begin() + c.tabla);
    const std::string esperado = Rellenado(c.texto, args);
    for (int idioma : Selectores().at(c.idioma)) {
      const std::string obtenido = biblioteca.Llamar(c.tabla, c.clave, idioma, args);
      if (obtenido != esperado) {
        fallos.push_back("line " + std::to_string(c.linea) + ": \"" + c.clave + "\" " +
                         c.idioma + " (byte " + std::to_string(idioma) + ") answers \"" +
                         obtenido + "\", given \"" + esperado + "\"");
      }
    }
  }
  Informar(fallos);
}

}  // namespace
