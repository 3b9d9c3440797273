// The translation library's interface, shared by liblexavo.so and its client.
//
// Each lookup first takes the source as its answer, then looks the source up
// exactly (length and bytes) in its own table and, on a hit, answers the row's
// text for the language byte: 0 Spanish, 1 English, 2 Portuguese, 5 Chilean
// Spanish, any other value Spanish; a row without a text of its own for the
// language answers its Spanish text. traducir1 to traducir4 fill each "%s" of
// the chosen text, left to right, with their arguments. A miss leaves the
// source unchanged (and unfilled). Texts are UTF-8.
//
// The result may be the same variable as the source or an argument. The
// functions never throw; if memory runs out the result keeps what it held.
#pragma once

#include <cstdint>
#include <string>

#define LEXAVO_API __attribute__((visibility("default")))

extern "C" {

LEXAVO_API void traducir(std::string& resultado, const std::string& origen,
                         std::uint8_t idioma) noexcept;
LEXAVO_API void traducir1(std::string& resultado, const std::string& origen,
                          std::uint8_t idioma, const std::string& arg1) noexcept;
LEXAVO_API void traducir2(std::string& resultado, const std::string& origen,
                          std::uint8_t idioma, const std::string& arg1,
                          const std::string& arg2) noexcept;
LEXAVO_API void traducir3(std::string& resultado, const std::string& origen,
                          std::uint8_t idioma, const std::string& arg1,
                          const std::string& arg2, const std::string& arg3) noexcept;
LEXAVO_API void traducir4(std::string& resultado, const std::string& origen,
                          std::uint8_t idioma, const std::string& arg1,
                          const std::string& arg2, const std::string& arg3,
                          const std::string& arg4) noexcept;

}  // extern "C"

namespace lexavo {

// File name under which the client loads the library with dlopen.
inline constexpr const char* kNombreBiblioteca = "liblexavo.so";

// Pointer types for the five names found with dlsym.
using TTraducir = void (*)(std::string&, const std::string&, std::uint8_t) noexcept;
using TTraducir1 = void (*)(std::string&, const std::string&, std::uint8_t,
                            const std::string&) noexcept;
using TTraducir2 = void (*)(std::string&, const std::string&, std::uint8_t,
                            const std::string&, const std::string&) noexcept;
using TTraducir3 = void (*)(std::string&, const std::string&, std::uint8_t,
                            const std::string&, const std::string&,
                            const std::string&) noexcept;
using TTraducir4 = void (*)(std::string&, const std::string&, std::uint8_t,
                            const std::string&, const std::string&,
                            const std::string&, const std::string&) noexcept;

}  // namespace lexavo
