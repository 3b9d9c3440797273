// Every row of the data file through the loaded library, read back with a
// parser of the test's own: each key answers its texts for every language
// byte, and keys changed in case, accent, blank or encoding miss.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Biblioteca.h"
#include "TabFields.h"

namespace {

using lexavo_pruebas::Biblioteca;
using lexavo_pruebas::Rellenado;

struct FilaLeida {
  std::string clave, espanol, ingles, portugues, chileno;
  int linea = 0;
};

// Rows of each lookup (0 plain, 1..4 formatted), first row of a key only.
using Tablas = std::array<std::vector<FilaLeida>, 5>;

// Parsed once, on the first call, so a failed check while reading is reported in whichever test
// gets here first. The outer index is the number of arguments of the lookup.
const Tablas& Datos() {
  static const Tablas tablas = [] {
    Tablas t;
    std::ifstream in(LEXAVO_TABLA_TSV, std::ios::binary);
    EXPECT_TRUE(in) << LEXAVO_TABLA_TSV;
    std::array<std::set<std::string>, 5> vistas;
    std::string linea;
    int numero = 0;
    while (std::getline(in, linea)) {
      ++numero;
      if (numero == 1) continue;
      const auto c = kit_test::TabFields(linea);
      EXPECT_EQ(c.size(), 6u) << "line " << numero;
      if (c.size() != 6) continue;
      const std::map<std::string, int> nombres = {
          {"traducir", 0}, {"traducir1", 1}, {"traducir2", 2}, {"traducir3", 3}, {"traducir4", 4}};
      // at() throws on a name outside the map, so a row of an unknown lookup stops the reading
      // instead of landing in some table.
      const int n = nombres.at(c[0]);
      // The first row of a key wins, as in the index, so later duplicates are not expected to
      // answer. Keys are tracked per table.
      if (!vistas[n].insert(c[1]).second) continue;
      // An empty Spanish column means the key is its own Spanish text; identifier keys such as
      // "NOSEUSA1" need the column filled.
      t[n].push_back({c[1], c[2].empty() ? c[1] : c[2], c[3], c[4], c[5], numero});
    }
    return t;
  }();
  return tablas;
}

// Expected text before filling. A language whose own column is empty gets the Spanish one: byte 5
// on a row without a Chilean text gives f.espanol.
std::string Esperado(const FilaLeida& f, int idioma) {
  const std::string* propio = nullptr;
  if (idioma == 1) propio = &f.ingles;
  if (idioma == 2) propio = &f.portugues;
  if (idioma == 5) propio = &f.chileno;
  return propio != nullptr && !propio->empty() ? *propio : f.espanol;
}

// Arguments that hold "%s" themselves, so a second formatting pass shows.
const std::vector<std::string> kArgs = {"<1:%s>", "<2>", "", "<4 %s>"};
const std::vector<int> kIdiomas = {0, 1, 2, 3, 4, 5, 6, 7, 128, 255};

class TablaCompleta : public ::testing::Test {
 protected:
  // A plain member, so each test has its own Biblioteca, used for all the rows it walks.
  Biblioteca biblioteca_;
};

TEST_F(TablaCompleta, ElArchivoTieneTodasLasTablas) {
  // Loose floors: an extraction that lost a whole block of rows shows here.
  EXPECT_GT(Datos()[0].size(), 4000u);
  EXPECT_GT(Datos()[1].size(), 200u);
  EXPECT_GT(Datos()[2].size(), 40u);
  EXPECT_EQ(Datos()[3].size(), 3u);
  EXPECT_EQ(Datos()[4].size(), 2u);
}

TEST_F(TablaCompleta, CadaFilaContestaSusTextos) {
  for (int n = 0; n < 5; ++n) {
    // Takes as many arguments as the lookup has: table 2 gets "<1:%s>" and "<2>", table 0 none.
    const std::vector<std::string> args(kArgs.begin(), kArgs.begin() + n);
    for (const FilaLeida& f : Datos()[n]) {
      for (int idioma : kIdiomas) {
        const std::string obtenido = biblioteca_.Llamar(n, f.clave, idioma, args);
        // ASSERT stops at the first wrong row; one fault could otherwise print thousands of
        // failures.
        ASSERT_EQ(obtenido, Rellenado(Esperado(f, idioma), args))
            << "table " << n << ", line " << f.linea << ", language " << idioma;
      }
    }
  }
}

// Holds only while no key appears in two tables. One language is enough, since a miss gives back
// the source whatever the byte.
TEST_F(TablaCompleta, CadaClaveFallaEnLasOtrasTablas) {
  for (int n = 0; n < 5; ++n) {
    for (const FilaLeida& f : Datos()[n]) {
      for (int otra = 0; otra < 5; ++otra) {
        if (otra == n) continue;
        const std::vector<std::string> args(kArgs.begin(), kArgs.begin() + otra);
        ASSERT_EQ(biblioteca_.Llamar(otra, f.clave, 2, args), f.clave)
            << "key of table " << n << " (line " << f.linea << ") through table " << otra;
      }
    }
  }
}

// UTF-8 text of Latin-1 characters re-encoded as single bytes, the way a
// Windows-1252 caller would hand it in.
std::string ComoUnByte(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
      // Joins the low bits of both bytes: "ñ" is C3 B1, so 0xC0 | 0x31 gives 0xF1. Longer
      // sequences such as "…" are copied unchanged.
      out.push_back(static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string SinAcentos(const std::string& s) {
  static const std::vector<std::pair<std::string, std::string>> pares = {
      {"á", "a"}, {"é", "e"}, {"í", "i"}, {"ó", "o"}, {"ú", "u"}, {"ñ", "n"}, {"ü", "u"},
      {"Á", "A"}, {"É", "E"}, {"Í", "I"}, {"Ó", "O"}, {"Ú", "U"}, {"Ñ", "N"}};
  std::string r = s;
  for (const auto& [con, sin] : pares) {
    // The search resumes at the replaced letter, which is plain ASCII and cannot match again, so
    // the loop ends.
    for (std::size_t p = r.find(con); p != std::string::npos; p = r.find(con, p)) {
      r.replace(p, con.size(), sin);
    }
  }
  return r;
}

// Flips only the first ASCII letter; a key without one comes back unchanged and is skipped by the
// caller.
std::string OtraMayuscula(std::string s) {
  for (char& ch : s) {
    if (ch >= 'a' && ch <= 'z') { ch = static_cast<char>(ch - 'a' + 'A'); break; }
    if (ch >= 'A' && ch <= 'Z') { ch = static_cast<char>(ch - 'A' + 'a'); break; }
  }
  return s;
}

TEST_F(TablaCompleta, ClavesAlteradasNoCoinciden) {
  std::size_t probadas = 0;
  for (int n = 0; n < 5; ++n) {
    std::set<std::string> claves;
    for (const FilaLeida& f : Datos()[n]) claves.insert(f.clave);
    const std::vector<std::string> args(kArgs.begin(), kArgs.begin() + n);
    for (const FilaLeida& f : Datos()[n]) {
      // Some variants may equal the key, for example when it has no accents. The last one drops a
      // byte, not a character, so it can cut a UTF-8 sequence in half. Keys must not be empty,
      // because back() is called on them below.
      std::vector<std::string> alteradas = {f.clave + " ", " " + f.clave, OtraMayuscula(f.clave),
                                            SinAcentos(f.clave), ComoUnByte(f.clave),
                                            f.clave.substr(0, f.clave.size() - 1)};
      if (f.clave.back() == ' ') alteradas.push_back(f.clave.substr(0, f.clave.size() - 1));
      // An extra null byte must count as part of the key, which a comparison that stops at the
      // terminator would miss.
      alteradas.push_back(std::string(f.clave).append(1, '\0'));
      for (const std::string& a : alteradas) {
        // A changed key can be another real row, which would rightly answer its own text.
        if (a == f.clave || claves.count(a) != 0) continue;
        ++probadas;
        for (int idioma : {0, 1, 2, 5}) {
          ASSERT_EQ(biblioteca_.Llamar(n, a, idioma, args), a)
              << "table " << n << ", line " << f.linea << ", changed key \"" << a << "\"";
        }
      }
    }
  }
  // Guards against the skip above discarding nearly everything and the test passing without
  // checking much.
  EXPECT_GT(probadas, Datos()[0].size());
}

}  // namespace
