// Filling of the "%s" placeholders of a formatted text.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lexavo {

// `plantilla` with its "%s" replaced left to right by `argumentos`, each
// inserted whole and never scanned again. Only "%s" is a placeholder; any
// other "%" stays as it is, and placeholders beyond the last argument stay
// literally. The template is never handed to a format function.
std::string Rellenar(std::string_view plantilla, std::span<const std::string_view> argumentos);

}  // namespace lexavo
