// A coefficient folder for tests whose chain must report loaded filters: one
// small FIR file (as the mains bank) per sampling rate asked for, in a fresh temporary
// folder that lives as long as the object.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "TempDir.h"

namespace prueba {

class CarpetaFiltros {
public:
    explicit CarpetaFiltros(std::initializer_list<int> frecuencias) {
        for (const int f : frecuencias) {
            std::filesystem::create_directories(carpeta_ / std::to_string(f));
            std::ofstream(carpeta_ / std::to_string(f) / "50HZ.flt") << "Numerator:\n0.5\n0.5\n";
        }
    }
    const std::filesystem::path& Raiz() const { return carpeta_.path(); }

private:
    kit_test::TempDir carpeta_;
};

}  // namespace prueba
