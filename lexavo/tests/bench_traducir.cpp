// Lookups per second through the loaded library, hits and misses, for the
// plain lookup and the one-argument lookup.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Biblioteca.h"

namespace {

// Loads the library on the first call and keeps that one handle. Both benchmarks call it before
// their timed loop, so dlopen and dlsym are not measured.
const lexavo_pruebas::Biblioteca& Lib() {
  static const lexavo_pruebas::Biblioteca biblioteca;
  return biblioteca;
}

// Keys from the start, middle and end of the table, short and long.
const std::vector<std::string> kAciertos = {
    "Español", "[seg]", "Aceptar", "Advertencia", "Cancelar", "Documento ", "Fecha",
    "Obra Social", "Todos No Evaluados", "Estado", "Segmento QT ", "No hay etapas cargadas.",
    "Buscando Puerto", "HintDeTeclaEsc", "Debe ingresar valores enteros",
    "Es necesario cerrar esta ventana para procesar el pedido."};
// Near misses of the keys above, position by position, differing in spelling, case, spacing or
// punctuation. Keys match by exact bytes, so a missing final space is enough.
const std::vector<std::string> kFallos = {
    "Espanol", "[sec]", "aceptar", "Advertencia ", "Cancel", "Documento", "fecha",
    "Obra social", "Todos No Evaluado", "ESTADO", "Segmento QT", "No hay etapas cargadas",
    "Buscando puerto", "HintDeTeclaEscape", "Debe ingresar valores enteros.",
    "Es necesario cerrar esta ventana para procesar el pedido"};
const std::vector<std::string> kAciertos1 = {
    "Error en %s", "No Existe la Tabla %s", "No Existe el Campo %s",
    "Error al leer la variable de entorno %s", "Conteo de Entrada= %s",
    "No se puede enviar este comando en el estado actual (%s)", "%s ya existe",
    "No existe el proceso %s"};
// "Aceptar" is taken from the plain list; traducir1 searches only the one-argument table.
const std::vector<std::string> kFallos1 = {
    "Error en  %s", "No existe la Tabla %s", "No Existe el campo %s",
    "Error al leer la variable de entorno", "Conteo de Entrada = %s",
    "No se puede enviar este comando en el estado actual (%s).", "%s ya existe ",
    "Aceptar"};

// The list must not be empty: its first key is read at once and its size is the divisor that wraps
// i. The first lookup in the process also builds the indexes of all five tables, inside the timed
// loop.
void Traducir(benchmark::State& state, const std::vector<std::string>& claves) {
  const auto traducir = Lib().traducir;
  std::string resultado;
  std::size_t i = 0;
  for (auto _ : state) {
    traducir(resultado, claves[i], 2);
    benchmark::DoNotOptimize(resultado.data());
    i = (i + 1) % claves.size();
  }
  // One lookup per iteration, so items per second are lookups per second.
  state.SetItemsProcessed(state.iterations());
}

void Traducir1(benchmark::State& state, const std::vector<std::string>& claves) {
  const auto traducir1 = Lib().traducir1;
  // Made once outside the loop, so its construction is not timed. A miss leaves it unused and
  // answers the source with its "%s" still there.
  const std::string argumento = "Holter_Monitoreo_GetConfig";
  std::string resultado;
  std::size_t i = 0;
  for (auto _ : state) {
    traducir1(resultado, claves[i], 2, argumento);
    benchmark::DoNotOptimize(resultado.data());
    i = (i + 1) % claves.size();
  }
  state.SetItemsProcessed(state.iterations());
}

// Each capture binds a body to one key list and reports it under its own name, such as
// Traducir/Acierto.
BENCHMARK_CAPTURE(Traducir, Acierto, kAciertos);
BENCHMARK_CAPTURE(Traducir, Fallo, kFallos);
BENCHMARK_CAPTURE(Traducir1, Acierto, kAciertos1);
BENCHMARK_CAPTURE(Traducir1, Fallo, kFallos1);

}  // namespace
