// The lookup behind the five exports.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lexavo {

// Looks `origen` up in the table of `argumentos.size()` arguments (0 is the
// plain table) and stores the answer in `resultado`: the row's text for
// `idioma` with its placeholders filled, or on a miss the source unchanged.
// The answer is built apart and stored once, so `resultado` may alias the
// source or an argument; if memory runs out `resultado` is left untouched.
void Traducir(std::string& resultado, const std::string& origen, std::uint8_t idioma,
              std::span<const std::string_view> argumentos) noexcept;

}  // namespace lexavo
