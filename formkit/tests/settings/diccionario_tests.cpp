/*
 * Checks the dictionary's texts against stub libraries that export all, some or none of the lookup
 * functions, and against no library. A WithLibrary object hooks the message boxes, loads the first
 * usable candidate and undoes both when it ends. Tests then set the language in the global
 * Diccionario and compare what its accessors return: the stub's text, marked "PT:", or the
 * built-in Spanish. Since library and language are shared by the whole program, each test has to
 * restore them.
 */
#include "MessageHook.h"
#include "UnitTextosYHints.h"
#include "Unit_Diccionario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Shown {
    mirevo_msg::Origin origin;
    std::string text;
};

// Loads a library (or none) for one test and counts the messages shown.
class WithLibrary {
public:
    // The hook is installed in the initializer list, before the body loads the library, so
    // messages shown during loading are recorded.
    explicit WithLibrary(std::vector<std::string> candidates)
        : hook_([this](mirevo_msg::Origin origin, const std::string& text, const std::string&,
                       unsigned) {
              shown.push_back({origin, text});
              return mirevo_msg::IDOK;
          }) {
        CargarLibreriaDiccionario(candidates);
    }
    // Language 0 is put back because Diccionario outlives the test; a leftover 2 would change what
    // later tests read.
    ~WithLibrary() {
        LiberarLibreriaDiccionario();
        Diccionario.Idioma = 0;
    }
    // Declared before hook_, so it exists before the hook can write to it and is destroyed after
    // the hook.
    std::vector<Shown> shown;

private:
    mirevo_msg::ScopedHandler hook_;
};

const char* const kMissingFunctions =
    "No se encuentran funciones en lexavo.DLL. Algunos mensajes no serán traducidos.";

// Replaces the first "%s" only: "Error en %s" with "arg %s" gives "Error en arg %s". A key without
// the mark makes replace throw std::out_of_range.
std::string Filled(std::string key, const std::string& arg) {
    key.replace(key.find("%s"), 2, arg);
    return key;
}

struct LibraryCase {
    const char* name;
    const char* path;
    // Messages expected while loading: one when a library loads but lacks functions, none when it
    // is complete or when no library is found.
    std::size_t messages;
    bool plainTranslated;
    bool formattedTranslated;
};

void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

class Library : public testing::TestWithParam<LibraryCase> {};

// Every accessor, in Portuguese, answers what the loaded lookups can give:
// the library's text, else the built-in Spanish one.
TEST_P(Library, EveryAccessorAnswersTranslatedOrSpanish) {
    const LibraryCase& c = GetParam();
    WithLibrary lib({c.path});
    ASSERT_EQ(lib.shown.size(), c.messages);
    for (const Shown& s : lib.shown) {
        EXPECT_EQ(s.origin, mirevo_msg::Origin::SystemBox);
        EXPECT_EQ(s.text, kMissingFunctions);
    }
    Diccionario.Idioma = 2;
    // The argument itself holds "%s", so an accessor that expanded its result a second time would
    // fail the comparison.
    const std::string arg = "arg %s";
// "PT:" clave joins two adjacent literals at compile time, so clave has to be a string literal.
#define CHECK_PLAIN(nombre, clave)                                                      \
    EXPECT_EQ(Diccionario.nombre(), c.plainTranslated ? "PT:" clave : clave) << #nombre;
// Here the key is not fit to show, so the untranslated answer is respaldo: the Delete key's hint
// reads "Supr" without a library, not its key.
#define CHECK_FALLBACK(nombre, clave, respaldo)                                         \
    EXPECT_EQ(Diccionario.nombre(), c.plainTranslated ? "PT:" clave : respaldo) << #nombre;
#define CHECK_FORMAT(nombre, clave)                                                     \
    EXPECT_EQ(Diccionario.nombre(arg),                                                  \
              c.formattedTranslated ? Filled("PT:" clave, arg) : Filled(clave, arg))     \
        << #nombre;
    MIREVO_TEXTOS_DICCIONARIO(CHECK_PLAIN, CHECK_FALLBACK, CHECK_FORMAT)
#undef CHECK_PLAIN
#undef CHECK_FALLBACK
#undef CHECK_FORMAT
}

// In without_2_3_4 the message appears although every text is still translated: the accessors need
// only the plain and one-argument lookups.
INSTANTIATE_TEST_SUITE_P(
    Diccionario, Library,
    testing::Values(LibraryCase{"all_five", STUB_LEXAVO_all, 0, true, true},
                    LibraryCase{"without_2_3_4", STUB_LEXAVO_plain_and_one, 1, true, true},
                    LibraryCase{"only_traducir", STUB_LEXAVO_only_traducir, 1, true, false},
                    LibraryCase{"no_lookups", STUB_LEXAVO_none, 1, false, false},
                    LibraryCase{"absent", "/nonexistent/liblexavo.so", 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Diccionario, SpanishWithoutTheLibrary) {
    WithLibrary none({"/nonexistent/liblexavo.so"});
    Diccionario.Idioma = 2;
    EXPECT_EQ(Diccionario.TxtInvertirInvert(), "Invertir");
    EXPECT_EQ(Diccionario.TxtCanalAbreviatura(), "C");
    EXPECT_EQ(Diccionario.TxtHintDeTeclaEnter(), "Enter");
    EXPECT_EQ(Diccionario.TxtHintDeTeclaEsc(), "Esc");
    EXPECT_EQ(Diccionario.TxtHintDeTeclaDelete(), "Supr");
    EXPECT_EQ(Diccionario.TxtAdquiriendo(), "Adquiriendo");
    EXPECT_EQ(Diccionario.TxtPresioneHabilitar(),
              "Presione \"Habilitar\" cuando termine de utilizar el dispositivo.");
    // The argument goes in unchanged and is not expanded again.
    EXPECT_EQ(Diccionario.TxtErrorEn("a %s b"), "Error en a %s b");
    EXPECT_EQ(Diccionario.TxtNoSePuedeEnviarEsteComandoEnElEstadoActual("3"),
              "No se puede enviar este comando en el estado actual (3)");
}

TEST(Diccionario, LanguageIsReadAtEveryCall) {
    WithLibrary all({STUB_LEXAVO_all});
    Diccionario.Idioma = 0;
    EXPECT_EQ(Diccionario.TxtPausa(), "Pausa");
    Diccionario.Idioma = 2;
    EXPECT_EQ(Diccionario.TxtPausa(), "PT:Pausa");
    Diccionario.Idioma = 0;
    EXPECT_EQ(Diccionario.TxtErrorEn("x"), "Error en x");
}

TEST(Diccionario, CandidatesAreTriedInOrder) {
    WithLibrary lib({"/nonexistent/liblexavo.so", STUB_LEXAVO_only_traducir, STUB_LEXAVO_all});
    // The count tells which candidate was used: the absent one and the full stub would each give 0
    // messages, the stub with only the plain lookup gives 1.
    EXPECT_EQ(lib.shown.size(), 1U) << "the first library that loads is the one used";
}

TEST(Diccionario, DefaultSearchStartsInTheProgramFolder) {
    // A full stand-in lies beside the test program.
    mirevo_msg::ScopedHandler quiet([](auto...) { return mirevo_msg::IDOK; });
    CargarLibreriaDiccionario();
    Diccionario.Idioma = 2;
    EXPECT_EQ(Diccionario.TxtOk(), "PT:Ok");
    LiberarLibreriaDiccionario();
    // The language is still 2 here, so the Spanish answer comes from the release alone.
    EXPECT_EQ(Diccionario.TxtOk(), "Ok");
    Diccionario.Idioma = 0;
}

TEST(Diccionario, TextsOutliveTheLibrary) {
    std::string text;
    {
        WithLibrary all({STUB_LEXAVO_all});
        Diccionario.Idioma = 2;
        text = Diccionario.TxtElMonitoreoSeDeshabilita();
    }
    // Compared after the block has released the library, so the text must be a copy and not point
    // into the library's memory.
    EXPECT_EQ(text, "PT:El monitoreo se deshabilita porque puede interferir en el uso de un "
                    "dispositivo recientemente conectado.");
}

TEST(TextosYHints, KeyPrefixes) {
    {
        WithLibrary none({"/nonexistent/liblexavo.so"});
        Diccionario.Idioma = 2;
        EXPECT_EQ(HintDeTecla("X"), "X - ");
        const std::pair<std::string (*)(), const char*> fixed[] = {
            {HintDeTeclaF1, "F1 - "}, {HintDeTeclaB, "B - "}, {HintDeTeclaE, "E - "},
            {HintDeTeclaG, "G - "},   {HintDeTeclaI, "I - "}, {HintDeTeclaN, "N - "},
            {HintDeTeclaO, "O - "},   {HintDeTeclaR, "R - "}, {HintDeTeclaS, "S - "},
            {HintDeTeclaT, "T - "},   {HintDeTeclaEsc, "Esc - "}, {HintDeTeclaEnter, "Enter - "},
            {HintDeTeclaDelete, "Supr - "}};
        for (const auto& [f, expected] : fixed) EXPECT_EQ(f(), expected);
    }
    // Created only after the block above has ended, because the destructor of the first object
    // releases the shared library and resets the language.
    WithLibrary all({STUB_LEXAVO_all});
    Diccionario.Idioma = 2;
    EXPECT_EQ(HintDeTeclaDelete(), "PT:HintDeTeclaDelete - ");
    // Letter and function key names bypass the dictionary, so F1 carries no "PT:" even with a full
    // library, while Delete does.
    EXPECT_EQ(HintDeTeclaF1(), "F1 - ");
}

}  // namespace
