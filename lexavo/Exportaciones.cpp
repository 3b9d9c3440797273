// The five names that liblexavo.so exports (see lexavo.map).
#include <array>
#include <string_view>

#include "lexavo/Traduccion.h"
#include "lexavo/lexavo.h"

extern "C" {

// The empty span selects table 0 and makes Traducir copy the row's text without filling it, so a
// "%s" in it stays.
void traducir(std::string& resultado, const std::string& origen, std::uint8_t idioma) noexcept {
  lexavo::Traducir(resultado, origen, idioma, {});
}

void traducir1(std::string& resultado, const std::string& origen, std::uint8_t idioma,
               const std::string& arg1) noexcept {
  // The array's length also picks the table: one view means table 1. The view borrows arg1's
  // bytes, so nothing allocates here outside Traducir's try block; an exception leaving this
  // noexcept function would end the program.
  const std::array<std::string_view, 1> args{arg1};
  lexavo::Traducir(resultado, origen, idioma, args);
}

void traducir2(std::string& resultado, const std::string& origen, std::uint8_t idioma,
               const std::string& arg1, const std::string& arg2) noexcept {
  const std::array<std::string_view, 2> args{arg1, arg2};
  lexavo::Traducir(resultado, origen, idioma, args);
}

void traducir3(std::string& resultado, const std::string& origen, std::uint8_t idioma,
               const std::string& arg1, const std::string& arg2, const std::string& arg3) noexcept {
  const std::array<std::string_view, 3> args{arg1, arg2, arg3};
  lexavo::Traducir(resultado, origen, idioma, args);
}

void traducir4(std::string& resultado, const std::string& origen, std::uint8_t idioma,
               const std::string& arg1, const std::string& arg2, const std::string& arg3,
               const std::string& arg4) noexcept {
  // Four is the most Traducir accepts; from kCantidadTablas (5) up it returns at once, without
  // touching resultado.
  const std::array<std::string_view, 4> args{arg1, arg2, arg3, arg4};
  lexavo::Traducir(resultado, origen, idioma, args);
}

}  // extern "C"
