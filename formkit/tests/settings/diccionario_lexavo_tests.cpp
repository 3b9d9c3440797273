// The dictionary client against the real translation library: what the
// monitor shows in Portuguese is the Portuguese text of each key's row.
#include "MessageHook.h"
#include "UnitTextosYHints.h"
#include "Unit_Diccionario.h"

#include "TabFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Each row of a table file line: lookup, key, Spanish, English, Portuguese,
// Chilean Spanish; an empty text answers the Spanish one, an empty Spanish
// text is the key.
struct Textos {
    std::string espanol, ingles, portugues;
};
using Tabla = std::map<std::string, Textos>;

// The plain table and the one-argument table, first row of a key only.
std::map<std::string, Tabla> LeerTablas() {
    std::map<std::string, Tabla> tablas;
    std::ifstream in(LEXAVO_TABLA_TSV, std::ios::binary);
    std::string linea;
    std::getline(in, linea);  // field names
    while (std::getline(in, linea)) {
        const auto c = kit_test::TabFields(linea);
        if (c.size() != 6) {
            ADD_FAILURE() << "malformed row: " << linea;
            continue;
        }
        const std::string espanol = c[2].empty() ? c[1] : c[2];
        tablas[c[0]].emplace(c[1], Textos{espanol, c[3].empty() ? espanol : c[3],
                                          c[4].empty() ? espanol : c[4]});
    }
    return tablas;
}

std::string Rellenar(std::string texto, const std::string& argumento) {
    const std::size_t marca = texto.find("%s");
    if (marca != std::string::npos) texto.replace(marca, 2, argumento);
    return texto;
}

class RealLibrary : public testing::Test {
protected:
    RealLibrary()
        : hook_([this](mirevo_msg::Origin, const std::string& text, const std::string&, unsigned) {
              shown_.push_back(text);
              return mirevo_msg::IDOK;
          }) {
        CargarLibreriaDiccionario({LEXAVO_BIBLIOTECA});
    }
    ~RealLibrary() override {
        LiberarLibreriaDiccionario();
        Diccionario.Idioma = 0;
    }
    std::vector<std::string> shown_;

private:
    mirevo_msg::ScopedHandler hook_;
};

TEST_F(RealLibrary, EveryAccessorAnswersItsPortugueseRow) {
    ASSERT_TRUE(shown_.empty()) << shown_.front();
    const auto tablas = LeerTablas();
    const Tabla& plana = tablas.at("traducir");
    const Tabla& formato = tablas.at("traducir1");
    Diccionario.Idioma = 2;
    const std::string arg = "[%s 7]";
    int sinFila = 0;
    auto plano = [&](const char* nombre, const std::string& clave, const std::string& texto) {
        const auto fila = plana.find(clave);
        sinFila += fila == plana.end();
        EXPECT_EQ(texto, fila == plana.end() ? clave : fila->second.portugues) << nombre;
    };
    auto formateado = [&](const char* nombre, const std::string& clave, const std::string& texto) {
        const auto fila = formato.find(clave);
        ASSERT_NE(fila, formato.end()) << nombre << " has no row";
        EXPECT_EQ(texto, Rellenar(fila->second.portugues, arg)) << nombre;
    };
#define CHECK_PLAIN(nombre, clave) plano(#nombre, clave, Diccionario.nombre());
#define CHECK_FALLBACK(nombre, clave, respaldo) plano(#nombre, clave, Diccionario.nombre());
#define CHECK_FORMAT(nombre, clave) formateado(#nombre, clave, Diccionario.nombre(arg));
    MIREVO_TEXTOS_DICCIONARIO(CHECK_PLAIN, CHECK_FALLBACK, CHECK_FORMAT)
#undef CHECK_PLAIN
#undef CHECK_FALLBACK
#undef CHECK_FORMAT
    // Ten texts of the monitor and three of the lookup components (a row
    // another user is changing, a failed delete, a row no longer in the list)
    // are not keys of the table and stay Spanish.
    EXPECT_EQ(sinFila, 13);
}

TEST_F(RealLibrary, TextsTheMonitorShows) {
    struct Case {
        std::uint8_t idioma;
        std::string (*texto)();
        const char* esperado;
    };
    const Case cases[] = {
        {2, [] { return Diccionario.TxtDesconocido(); }, "Desconhecido"},
        {2, [] { return Diccionario.TxtAdquiriendo(); }, "Adquirindo"},
        {2, [] { return Diccionario.TxtBuscandoPuerto(); }, "Buscando a porta"},
        {2, [] { return Diccionario.TxtInvertirInvert(); }, "Inverter"},
        {2, [] { return Diccionario.TxtErrorEn("x"); }, "Erro em x"},
        {2, [] { return Diccionario.TxtConteoDeEntrada("5"); }, "Contagem de entrada = 5"},
        {2, [] { return Diccionario.TxtComprendidoACK(); }, "Comprendido (ACK)"},
        {2,
         [] { return Diccionario.TxtErrorAlAgregarLaDescripcionDelPKDeLaTabla(); },
         "Error al agregar la descripción del PK de la tabla"},
        {2, HintDeTeclaEsc, "Esc - "},
        {2, HintDeTeclaEnter, "Enter - "},
        {2, HintDeTeclaDelete, "Del - "},
        {1, HintDeTeclaEnter, "Intro - "},
        {1, HintDeTeclaDelete, "Del - "},
        {0, HintDeTeclaDelete, "Supr - "},
        {1, [] { return Diccionario.TxtCanalAbreviatura(); }, "CH"},
        {0, [] { return Diccionario.TxtCanalAbreviatura(); }, "C"},
        {7, [] { return Diccionario.TxtPausa(); }, "Pausa"},
    };
    for (const Case& c : cases) {
        Diccionario.Idioma = c.idioma;
        EXPECT_EQ(c.texto(), c.esperado) << "language " << int(c.idioma);
    }
}

}  // namespace
