// Answers of the five lookups through the loaded library, quoted from the
// table's own documented cases: hits per language byte, identifier keys,
// Chilean rows, keys with trailing blanks and inner quotes, formatted rows
// with none, some and all placeholders filled, and misses (wrong case,
// accent or blank, or a key of another lookup's table).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Biblioteca.h"

namespace {

using lexavo_pruebas::Biblioteca;

// One expectation: a source text, the arguments, and the language bytes that must all give the
// same answer. Rows are filled by position, and origen and esperado are both strings, so swapping
// them compiles and turns the case around. {0, "[seg]", {0, 3, 4, 5}, {}, "[seg]"} is one row but
// four calls.
struct Caso {
  // Also fixes how many arguments the row carries: lookup 0 has none, lookup 3 has three. The
  // tables are separate, so the same source can hit through one number and miss through another:
  // "Página %s de %s" is found by 2 and missed by 1.
  int exportacion;  // 0 traducir, n traducir<n>
  std::string origen;
  // Kept as int and narrowed to a byte only at the call. Values must stay within 0 to 255: 256
  // would be asked as 0 while the trace still printed 256.
  std::vector<int> idiomas;
  std::vector<std::string> args;
  // The whole string has to be "=" to get this meaning, so a row whose real answer is a lone "="
  // cannot be written here.
  std::string esperado;  // "=" stands for the source itself: a miss
};

// A sample of the byte range for answers that do not depend on the language: misses, and rows with
// one text for all, such as "Driver". It mixes the bytes that can have their own text (1, 2 and 5)
// with ones that fall back to Spanish. 127 and 128 sit on both sides of the point where a byte
// read as signed turns negative.
const std::vector<int> kTodos = {0, 1, 2, 3, 4, 5, 6, 127, 128, 255};
// Bytes that fall back to the Spanish text. 5 is left out because a row may hold a Chilean text
// for it, as "Obra Social" does.
const std::vector<int> kNoPropios = {0, 3, 4, 6, 255};

// The list is built once, on the first call, and returned by reference, so the range that creates
// the tests and the test body index the same rows. A row's position is its test number: inserting
// one in the middle renumbers the tests after it, while adding at the end leaves them alone.
const std::vector<Caso>& Casos() {
  // Rows copy kTodos and kNoPropios, so both must be initialised before the first call, which
  // their place above ensures. Texts are compared byte for byte, blanks included: "Porta  " ends
  // in two, and "with %s, %s,  and d" has two where the empty third argument went in. A
  // translation may also use fewer placeholders than its key has: "Guardando a disco loop %s" in
  // language 2 answers "Salvando" and the argument "4" disappears.
  static const std::vector<Caso> casos = {
      // The language-name row in every language byte.
      {0, "Español", {0, 3, 4, 6, 7, 8, 9, 16, 100, 127, 128, 200, 254, 255}, {}, "Español"},
      {0, "Español", {1}, {}, "English"},
      {0, "Español", {2}, {}, "Português"},
      {0, "Español", {5}, {}, "Español (Chile)"},
      {0, "español", kTodos, {}, "="},
      {0, "ESPAÑOL", kTodos, {}, "="},
      {0, "Español ", kTodos, {}, "="},
      {0, "Espanol", kTodos, {}, "="},
      {0, "", kTodos, {}, ""},
      // Units, Chilean texts, a text ending in the ellipsis character.
      {0, "[seg]", {1}, {}, "[sec]"},
      {0, "[seg]", {2}, {}, "s"},
      {0, "[seg]", {0, 3, 4, 5}, {}, "[seg]"},
      {0, "[Kg]", {0, 1, 3}, {}, "[Kg]"},
      {0, "[Kg]", {2}, {}, "kg"},
      {0, "[Kg]", {5}, {}, "[kg]"},
      {0, "[kg]", kTodos, {}, "="},
      {0, "% de Músculo Normal Basal", {1}, {}, "% Normal Muscle Basal"},
      {0, "% de Músculo Normal Basal", {0, 2, 5}, {}, "% de Músculo Normal Basal"},
      {0, "Calculando...", {1}, {}, "Calculating…"},
      {0, "Calculando...", {2}, {}, "Calculando... "},
      {0, "Aceptar", {1}, {}, "OK"},
      {0, "Aceptar", {2}, {}, "Ok"},
      {0, "Driver", kTodos, {}, "Driver"},
      // A plain lookup never formats.
      {0, "% de FCMP alcanzada", {1}, {}, "% MTF Reached"},
      {0, "% de FCMP alcanzada", {2}, {}, "% de FCMP alcançada"},
      {0, "Porc de Max", {2}, {}, "% de Máx"},
      {0, "%s ya existe", kTodos, {}, "="},
      // Keys with a trailing blank match only with it.
      {0, "Documento ", {5}, {}, "R.U.T."},
      {0, "Documento ", {1}, {}, "Document"},
      {0, "Documento ", {2}, {}, "Documento"},
      {0, "Documento", kTodos, {}, "="},
      {0, "Flecha Derecha ", {1}, {}, "Rigth Arrow"},
      {0, "Flecha Derecha ", {2}, {}, "Flecha Direita "},
      {0, "Flecha Derecha", kTodos, {}, "="},
      {0, "Puerto ", {1}, {}, "Port"},
      {0, "Puerto ", {2}, {}, "Porta  "},
      {0, "Puerto", kTodos, {}, "="},
      {0, "Sacando Imágenes ", {1}, {}, "Extracting Images"},
      {0, "Sacando Imágenes ", {2}, {}, "Removendo Imagens "},
      {0, "Sacando Imágenes", kTodos, {}, "="},
      {0, "Segmento QT ", {1}, {}, "QT Segment"},
      {0, "Segmento QT", kTodos, {}, "="},
      {0, "Volver ", kTodos, {}, "="},
      {0, "Formato de archivo no válido", {1}, {}, "Invalid File format "},
      // Case and accents count.
      {0, "Error", {2}, {}, "Erro"},
      {0, "Error", {1}, {}, "Error"},
      {0, "error", kTodos, {}, "="},
      {0, "ERROR", kTodos, {}, "="},
      {0, "Información", {2}, {}, "Informação"},
      {0, "Informacion", kTodos, {}, "="},
      {0, "Ok", kTodos, {}, "Ok"},
      {0, "OK", kTodos, {}, "="},
      {0, "ok", kTodos, {}, "="},
      {0, "Tipo", {1}, {}, "Type"},
      {0, "tipo", kTodos, {}, "="},
      {0, "Habilitar", {1}, {}, "Enable"},
      {0, "Habilitar", {2}, {}, "Habilitar"},
      {0, "habilitar", kTodos, {}, "="},
      {0, "estado", kTodos, {}, "="},
      {0, "Fecha", {3, 4, 5, 255}, {}, "Fecha"},
      {0, "Fecha", {1}, {}, "Date"},
      {0, "Fecha", {2}, {}, "Data"},
      {0, "Salir", {3}, {}, "Salir"},
      {0, "Ninguno", {2}, {}, "Desconhecido"},
      {0, "Si", {2}, {}, "Sim"},
      {0, "Total", kTodos, {}, "Total"},
      {0, "Estado", {1}, {}, "Status"},
      {0, "Estado", {2}, {}, "Operação"},
      {0, "Procesando...", {2}, {}, "Analisando..."},
      {0, "Volver", {5}, {}, "Volver"},
      {0, "Más datos", {2}, {}, "Mais dados"},
      {0, "Más datos", {1}, {}, "Add info"},
      {0, "Modificar ROI", {1}, {}, "Change ROI"},
      {0, "Todos No Evaluados", {1}, {}, "All - Not Reviewed"},
      {0, "Todos No Evaluados", {2}, {}, "Todos não avaliados"},
      {0, "Intervalo PP", {1}, {}, "PP Interval"},
      {0, "Intevalo PP", {1}, {}, "PP Interval"},
      {0, "Intervalo PP", {2}, {}, "Intervalo PP"},
      {0, "Intevalo PP", {2}, {}, "Intevalo PP"},
      // Health-insurer rows answer the Chilean term.
      {0, "Error al seleccionar la Obra Social.", {5}, {}, "Error al seleccionar la ISAPRE"},
      {0, "Error al seleccionar la Obra Social.", {0, 3}, {}, "Error al seleccionar la Obra Social."},
      {0, "Obra Social", {5}, {}, "ISAPRE"},
      {0, "Obra Social", {2}, {}, "Convênio"},
      {0, "Obra Social", {0, 3}, {}, "Obra Social"},
      {0, "Tipo de Documento", {5}, {}, "R.U.T."},
      {0, "Tipo de Documento", {2}, {}, "Tipo de Documento"},
      {0, "No se pudo inicializar el documento", {5}, {}, "No se pudo inicializar el R.U.T."},
      {0, "No se pudo inicializar el documento", {0, 3, 4}, {}, "No se pudo inicializar el documento"},
      // Identifier keys answer their own Spanish text, never the key.
      {0, "Duracion_Duration", {0, 5}, {}, "Duración"},
      {0, "Duracion_Duration", {1}, {}, "Duration"},
      {0, "Duracion_Duration", {2}, {}, "Duração"},
      {0, "Duración", kTodos, {}, "="},
      {0, "NOSEUSA1", {0, 3, 5}, {}, "Sumario"},
      {0, "NOSEUSA1", {1}, {}, "Summary"},
      {0, "NOSEUSA1", {2}, {}, "Resumo"},
      {0, "Sumario", kTodos, {}, "="},
      {0, "Marcapasos_Abreviado", {1}, {}, "PM"},
      {0, "Marcapasos_Abreviado", {0, 2, 3, 5, 255}, {}, "MP"},
      {0, "NOSEUSA2", {1}, {}, "Holter Summary"},
      {0, "NOSEUSA2", {2}, {}, "Resumo do Holter"},
      {0, "NOSEUSA2", kNoPropios, {}, "Sumario Holter"},
      {0, "Invertir_Invert", {0}, {}, "Invertir"},
      {0, "Canal_Abreviatura", {1}, {}, "CH"},
      {0, "Canal_Abreviatura", {0, 2, 3, 5}, {}, "C"},
      {0, "SACARESTATRADUCCIONINICIO", {0}, {}, "SACARESTATRADUCCIONINICIO"},
      {0, "SACARESTATRADUCCIONINICIO", {1}, {}, "HOME"},
      {0, "SACARESTATRADUCCIONINICIO", {2}, {}, "INÍCIO"},
      {0, "NOSEUSA4", {0}, {}, "Resumen y Conclusiones"},
      {0, "Abreviatura_tiempo", {0, 3, 5}, {}, "T"},
      {0, "Abreviatura_tiempo", {1, 2}, {}, "t"},
      {0, "HintDeTeclaDelete", {0}, {}, "Supr"},
      {0, "HintDeTeclaDelete", {1, 2}, {}, "Del"},
      {0, "HintDeTeclaFin", {2}, {}, "End "},
      {0, "INICIAL_DE_ANIOS", {0, 2}, {}, "A"},
      {0, "INICIAL_DE_ANIOS", {1}, {}, "Y"},
      // Inner double quotes belong to the key.
      {0, "Si \"Cancela\" se abortará toda la operación.", {1}, {},
       "If \"Cancel\" the operation will be aborted."},
      {0, "Si Cancela se abortará toda la operación.", kTodos, {}, "="},
      {0, "Se detectaron errores en \"Fecha de nacimiendo de paciente\"", {1}, {},
       "Errors detected in \"Patient date of birth\""},
      {0, "Se detectaron errores en Fecha de nacimiendo de paciente", kTodos, {}, "="},
      // Rows from the end of the table, texts missing for a language, marks.
      {0, "Error de lectura", {2}, {}, "Erro de leitura"},
      {0, "Error de lectura", {0, 3, 5, 255}, {}, "Error de lectura"},
      {0, "No hay etapas cargadas.", {2}, {}, "Não existem estágios lidos."},
      {0, "No hay etapas cargadas", kTodos, {}, "="},
      {0, "Read error", kTodos, {}, "="},
      {0, "Para cambiar", {2}, {}, "Para cambiar"},
      {0, "Para cambiar", {1}, {}, "To Change"},
      {0, "Ayuda", {3, 5}, {}, "Ayuda"},
      {0, "Ayuda", {1}, {}, "Help"},
      {0, "Ayuda", {2}, {}, "Ajuda"},
      {0, "Monitoreo Sylvar", {2}, {}, "Sylvar - Monitorização"},
      {0, "No se Pueden realizar Cambios", {2}, {}, "NT!!_No se Pueden realizar Cambios"},
      {0, "Comprendido (ACK)", kTodos, {}, "="},
      {0, "Debe ingresar valores enteros", {2}, {}, "NT!!_Debe ingresar valores enteros"},
      {0, "lecturas", {1}, {}, "lecturas"},
      {0, "lecturas", {2}, {}, "Leituras"},
      {0, "Observe el Led de la grabadora", {1}, {}, "SOLO CORVANE"},
      {0, "Software para la administración de imágenes de Cámara Gamma", kTodos, {},
       "Software para la administración de imágenes de Cámara Gamma"},
      {0, "Desea actualizar ahora?", {1}, {}, "Desea actualizar ahora?"},
      {0, "Desea actualizar ahora?", {2}, {}, "Deseja atualizar agora?"},
      {0, "Es necesario cerrar esta ventana para procesar el pedido.", {2}, {},
       "É necessário fechar esta janela para processar o pedido."},
      // One argument.
      {1, "Error en %s", {2}, {"Holter_Estas_Ahi"}, "Erro em Holter_Estas_Ahi"},
      {1, "Error en %s", {1}, {"Holter_Estas_Ahi"}, "Error in Holter_Estas_Ahi"},
      {1, "Error en %s", {0, 3, 5}, {"Holter_Estas_Ahi"}, "Error en Holter_Estas_Ahi"},
      {1, "Error en %s", {2}, {""}, "Erro em "},
      {1, "Error en %s", {2}, {"%s"}, "Erro em %s"},
      {1, "Error en %s", {1}, {"%d %n %s %%"}, "Error in %d %n %s %%"},
      {1, "Error en  %s", kTodos, {"x"}, "="},
      {1, "error en %s", kTodos, {"x"}, "="},
      {1, "Error en %s ", kTodos, {"x"}, "="},
      {1, "Error al leer la variable de entorno %s", {1}, {"PUBLIC"},
       " Error reading the environment variable PUBLIC"},
      {1, "Error al leer la variable de entorno %s", {2}, {"PUBLIC"},
       "Erro ao ler a variável de ambiente PUBLIC"},
      {1, "Conteo de Entrada= %s", {1}, {"12"}, "Input Count =12"},
      {1, "Conteo de Entrada= %s", {2}, {"12"}, "Contagem de entrada = 12"},
      {1, "No existe la Obra Social Nro. \"%s\".", {1}, {"7"}, "The Health Insurance doesn't exist"},
      {1, "No existe la Obra Social Nro. \"%s\".", {5}, {"7"}, "No existe la ISAPRE Nro. \"7\"."},
      {1, "No existe la Obra Social Nro. \"%s\".", {0}, {"7"}, "No existe la Obra Social Nro. \"7\"."},
      {1, "Guardando a disco loop %s", {2}, {"4"}, "Salvando"},
      {1, "Error al exportar Estudio %s.", {1}, {"4"}, "Error exporting ECG Study."},
      {1, "Error al exportar Estudio %s.", {2}, {"4"}, "Erro ao transferir exame 4."},
      {1, "Error al imprimir la página Nro. %s", {2}, {"3"}, "NT!!_Error al imprimir la página Nro. 3"},
      {1, "¿Está seguro que desea borrar el protocolo  %s?", {1}, {"P"},
       "Are you sure you want to delete Protocol  P?"},
      {1, "[min]", kTodos, {"x"}, "="},
      {1, "Página %s de %s", kTodos, {"x"}, "="},
      {1, "", kTodos, {"x"}, ""},
      // Two to four arguments.
      {2, "Se necesita el programa %s de la versión %s o superior.", {1}, {"Pellam", "9"},
       "Software version Pellam or higher is needed"},
      {2, "Se necesita el programa %s de la versión %s o superior.", {2}, {"Pellam", "9"},
       "É necessário o programa Pellam da versão 9 ou superior."},
      {2, "Se necesita el programa %s de la versión %s o superior.", {0}, {"Pellam", "9"},
       "Se necesita el programa Pellam de la versión 9 o superior."},
      {2, "Página %s de %s", {2}, {"1", "3"}, "Página 1 de 3"},
      {2, "Página %s de %s", {1}, {"1", "3"}, "Page 1 of 3"},
      {2, "Hay %s:%s horas donde NINGÚN canal supera el Umbral.", {2}, {"01", "30"},
       "Nenhum canal superou o limiar durante 01h30m"},
      {2, "Error en %s", kTodos, {"a", "b"}, "="},
      {2, "[min]", kTodos, {"a", "b"}, "="},
      {3, "Canal %s: %s:%s hs Sobre Umbral", {2}, {"1", "02", "15"},
       "O canal 1 superou o limiar durante 02h15m"},
      {3, "Los datos de obra social del paciente han cambiado a \"%s  %s:  %s\".", {5},
       {"A", "B", "C"}, "Los datos de ISAPRE del paciente han cambiado a \"A  B:  C\"."},
      {3, "Los datos de obra social del paciente han cambiado a \"%s  %s:  %s\".", {3, 6},
       {"A", "B", "C"}, "Los datos de obra social del paciente han cambiado a \"A  B:  C\"."},
      {3, "%s de %s", kTodos, {"a", "b", "c"}, "="},
      {4, "con %s, %s, %s y %s", {1}, {"a", "b", "c", "d"}, "with a, b, c and d"},
      {4, "con %s, %s, %s y %s", {2}, {"a", "b", "c", "d"}, "com a, b, c e d"},
      {4, "con %s, %s, %s y %s", {5}, {"a", "b", "c", "d"}, "con a, b, c y d"},
      {4, "con %s, %s, %s y %s", {1}, {"%s", "%s", "", "d"}, "with %s, %s,  and d"},
      {4, "Error en %s", kTodos, {"a", "b", "c", "d"}, "="},
  };
  return casos;
}

// The parameter is an index into Casos(), not a Caso, so test names carry only a row number and
// the trace in the test body has to supply the readable part.
class Respuestas : public ::testing::TestWithParam<std::size_t> {
 protected:
  // Runs once before the first row, so all rows share one Biblioteca instead of creating one each.
  // The rows therefore also rely on a call leaving nothing behind that changes the next answer.
  static void SetUpTestSuite() { biblioteca_ = new Biblioteca(); }
  static void TearDownTestSuite() {
    delete biblioteca_;
    // Leaves no dangling pointer between runs; when gtest repeats the suite, SetUpTestSuite
    // assigns a new object.
    biblioteca_ = nullptr;
  }
  // Static because gtest builds a new fixture object for each test, and because the static set-up
  // and tear-down functions have no object to work on.
  static Biblioteca* biblioteca_;
};
// A static member that is not inline needs this definition outside the class. It is null until
// SetUpTestSuite runs, so nothing may use it during static initialisation.
Biblioteca* Respuestas::biblioteca_ = nullptr;

// One gtest test per row, with the row's languages looped inside it. The check is an EXPECT, so a
// wrong answer in one language does not hide the ones after it.
TEST_P(Respuestas, ComoDiceLaTabla) {
  // The index is not checked here; the range given at the instantiation keeps it below
  // Casos().size().
  const Caso& c = Casos()[GetParam()];
  for (int idioma : c.idiomas) {
    // Lives for one pass of the loop, so a failure names exactly the lookup, source and language
    // in use. Without it the report would show two strings and a row number, not which byte
    // failed.
    SCOPED_TRACE("export " + std::to_string(c.exportacion) + ", source \"" + c.origen +
                 "\", language " + std::to_string(idioma));
    // Turns the miss mark into the source text. For "español" with "=" each of the ten bytes in
    // kTodos must give back "español" unchanged.
    const std::string esperado = c.esperado == "=" ? c.origen : c.esperado;
    // Llamar picks the lookup by number and hands over the arguments as a list, so rows for all
    // five lookups go through this one call.
    EXPECT_EQ(biblioteca_->Llamar(c.exportacion, c.origen, static_cast<std::uint8_t>(idioma), c.args),
              esperado);
  }
}

// The end of the range is exclusive, so indices run from 0 to size() - 1 and a new row gets its
// test without a change here. The explicit std::size_t matches the fixture's parameter type.
INSTANTIATE_TEST_SUITE_P(Tabla, Respuestas, ::testing::Range<std::size_t>(0, Casos().size()));

// The result variable may also be the source or an argument: the answer is
// worked out from the old values and stored once.
TEST(Alias, ResultadoEsOrigenOArgumento) {
  // These tests call the lookups directly instead of through Llamar, because only then can one
  // variable stand in several positions. The order is result, source, language, then the
  // arguments.
  Biblioteca b;
  std::string r = "Aceptar";
  // Result and source are the same string. If the result were cleared before the search, the key
  // would already be empty and "OK" could not be found.
  b.traducir(r, r, 1);
  EXPECT_EQ(r, "OK");

  r = "no such key";
  // A miss answers the source, which here means storing r into itself; its text must survive that.
  b.traducir(r, r, 2);
  EXPECT_EQ(r, "no such key");

  r = "Error en %s";
  // r is result, key and argument at once. The key finds "Erro em %s", and the old value "Error en
  // %s" goes in its place, so the answer ends in a literal "%s" that came from the argument.
  b.traducir1(r, r, 2, r);
  EXPECT_EQ(r, "Erro em Error en %s");

  r = "B";
  const std::string clave = "Página %s de %s";
  // The same variable fills both placeholders of "Page %s of %s". Writing the answer into r piece
  // by piece would spoil the second "B" before it was read.
  b.traducir2(r, clave, 1, r, r);
  EXPECT_EQ(r, "Page B of B");

  r = "x";
  // r is the first and third argument, with different values between them, so the expected text
  // checks the order of the arguments as well as the reuse of the result.
  b.traducir4(r, "con %s, %s, %s y %s", 2, r, "1", r, "2");
  EXPECT_EQ(r, "com x, 1, x e 2");
}

// A long answer or source (beyond any short-string buffer) and a result that
// held a long string before.
TEST(Alias, TextosLargos) {
  Biblioteca b;
  // The answer has 5009 characters, 9 for "Error in " and 5000 from the argument, which is more
  // than the 3000 r holds at first, so its old contents and length must both be replaced.
  const std::string largo(5000, 'z');
  std::string r(3000, 'q');
  b.traducir1(r, "Error en %s", 1, largo);
  EXPECT_EQ(r, "Error in " + largo);
  // A miss with a long source. r goes from 5009 characters to 5000, so a tail left from the
  // earlier answer would show.
  b.traducir(r, largo, 2);
  EXPECT_EQ(r, largo);
}

// The answers are the caller's strings: they stay valid after the library is
// unloaded, and loading it again answers the same.
TEST(Carga, ResultadoSobreviveALaDescarga) {
  // Declared outside the inner block so that they outlive b. They are read, and later destroyed,
  // after the library is gone, so their storage must not depend on it.
  std::string hit, miss, formato;
  {
    Biblioteca b;
    b.traducir(hit, "Advertencia", 2);
    // The trailing blank makes this key a miss, so the three calls cover a found text, a source
    // handed back and a filled text.
    b.traducir(miss, "Advertencia ", 2);
    // The answer is 108 characters, 8 for "Erro em " and 100 from the argument, too long for the
    // usual short-string buffer, so this result owns heap memory when the library is unloaded.
    b.traducir1(formato, "Error en %s", 2, std::string(100, 'a'));
  }
  EXPECT_EQ(hit, "Atenção");
  EXPECT_EQ(miss, "Advertencia ");
  EXPECT_EQ(formato, "Erro em " + std::string(100, 'a'));
  // A second load after the first has ended. It asks for the same key in another language, so the
  // expected text differs from the one left in hit.
  Biblioteca otra;
  std::string r;
  otra.traducir(r, "Advertencia", 1);
  EXPECT_EQ(r, "Warning");
}

}  // namespace
