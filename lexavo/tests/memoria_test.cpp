// Running out of memory inside a lookup leaves the caller's variable as it
// was; the next call works. Every allocation of the call is made to fail in
// turn, from the first (building the index) to the last.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "lexavo/Traduccion.h"

namespace {
// Allocations left before the next one fails; negative means never fail.
long g_restantes = -1;
bool g_rechazada = false;
}  // namespace

void* operator new(std::size_t n) {
  if (g_restantes == 0) {
    g_rechazada = true;
    throw std::bad_alloc();
  }
  if (g_restantes > 0) --g_restantes;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// GCC cannot see that the replaced operator new above took this from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

struct Llamada {
  std::string origen;
  std::vector<std::string_view> args;
  std::string esperado;
};

TEST(Memoria, FalloDejaElResultadoIntacto) {
  const std::string largo(200, 'x');
  const std::vector<Llamada> llamadas = {
      {"Advertencia", {}, "Atenção"},
      {largo, {}, largo},
      {"Error en %s", {largo}, "Erro em " + largo},
      {"Página %s de %s", {"1", largo}, "Página 1 de " + largo},
  };
  const std::string antes(100, 'p');
  for (const Llamada& l : llamadas) {
    bool completo = false;
    int intactos = 0;
    for (long fallo = 0; !completo && fallo < 1000; ++fallo) {
      std::string resultado = antes;
      g_rechazada = false;
      g_restantes = fallo;
      lexavo::Traducir(resultado, l.origen, 2, l.args);
      g_restantes = -1;
      completo = !g_rechazada;
      if (completo) {
        EXPECT_EQ(resultado, l.esperado) << l.origen;
      } else if (resultado == antes) {
        ++intactos;
      } else {
        // A refusal the library got round must still give the whole answer.
        EXPECT_EQ(resultado, l.esperado) << l.origen << ", allocation " << fallo << " refused";
      }
    }
    EXPECT_TRUE(completo) << l.origen;
    EXPECT_GT(intactos, 0) << l.origen;
  }
}

}  // namespace
