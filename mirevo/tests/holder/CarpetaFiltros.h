// A coefficient folder for tests whose chain must report loaded filters: one
// small FIR file (as the mains bank) per sampling rate asked for, in a fresh temporary
// folder that lives as long as the object.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace prueba {

class CarpetaFiltros {
public:
    explicit CarpetaFiltros(std::initializer_list<int> frecuencias) {
        std::string plantilla = (std::filesystem::temp_directory_path() / "mirevo-filtros-XXXXXX").string();
        raiz_ = ::mkdtemp(plantilla.data()) != nullptr ? std::filesystem::path(plantilla) : std::filesystem::path();
        for (const int f : frecuencias) {
            std::filesystem::create_directories(raiz_ / std::to_string(f));
            std::ofstream(raiz_ / std::to_string(f) / "50HZ.flt") << "Numerator:\n0.5\n0.5\n";
        }
    }
    ~CarpetaFiltros() {
        std::error_code ec;
        std::filesystem::remove_all(raiz_, ec);
    }
    CarpetaFiltros(const CarpetaFiltros&) = delete;
    CarpetaFiltros& operator=(const CarpetaFiltros&) = delete;
    const std::filesystem::path& Raiz() const { return raiz_; }

private:
    std::filesystem::path raiz_;
};

}  // namespace prueba
