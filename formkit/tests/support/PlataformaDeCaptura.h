// Demos that write a picture of their window need no display: with none
// named (no X nor Wayland display) and no platform chosen by the user, Qt's
// offscreen platform draws the window, where the default one would abort.
#pragma once

#include <cstdlib>

namespace kit_test {

inline void PlataformaDeCapturaSinPantalla() {
    const auto dado = [](const char* nombre) {
        const char* valor = std::getenv(nombre);
        return valor != nullptr && *valor != '\0';
    };
    if (dado("QT_QPA_PLATFORM") || dado("DISPLAY") || dado("WAYLAND_DISPLAY")) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace kit_test
