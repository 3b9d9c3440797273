// Feeds arbitrary bytes to the coefficient-file loaders as a file: a load
// answers True or False and never crashes or raises into the bank, and a
// filter that loaded answers as many samples as it was given, online and with
// zero phase.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "signal/UFiltros.h"
#include "signal/UMatricesyVectores.h"

namespace {

// One file per fuzzer process, rewritten for every input and removed at exit.
class ArchivoDePrueba {
public:
    ArchivoDePrueba()
        : ruta_((std::filesystem::temp_directory_path() /
                 ("coef-fuzz-" + std::to_string(::getpid()) + ".flt")).string()) {}
    ~ArchivoDePrueba() {
        std::error_code ec;
        std::filesystem::remove(ruta_, ec);
    }
    const std::string& Escribir(const std::uint8_t* data, std::size_t size) const {
        std::ofstream out(ruta_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return ruta_;
    }

private:
    std::string ruta_;
};

void Exigir(bool condicion) {
    if (!condicion) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The initial state of a filter costs the cube of its order: long
    // numerator files only slow the search down.
    if (std::count(data, data + size, '\n') + std::count(data, data + size, '\r') > 64) return 0;
    static const ArchivoDePrueba archivo;
    const std::string& ruta = archivo.Escribir(data, size);

    double valor = 0;
    coeficientes::LeerNumero(std::string_view(reinterpret_cast<const char*>(data), size), valor);

    for (bool espejo : {false, true}) {
        TBancoDeFiltros banco;
        banco.SetReflejoSinMedia(espejo);
        if (!banco.AgregarArchivo(ruta)) {
            Exigir(!banco.HayFiltros());
            continue;
        }
        Exigir(banco.GetFiltroBanco() == 0);
        const TArrayOfDouble x = {1, -2, 3, 0.5, 0, 0, 7, -1, 2, 2, 2};
        TArrayOfDouble y;
        banco.FiltrarOnLine(x, 0, y);
        Exigir(y.size() == x.size());
        banco.FiltrarOnLine(x, 9, y);
        Exigir(y.size() == x.size());
        try {
            banco.FiltrarFaseCero(x, y);
            Exigir(y.size() == x.size());
        } catch (const EMathError&) {
            // Coefficients that overflow the arithmetic are reported, not a crash.
        }
    }
    try {
        TFIR_IIR filtro;
        filtro.CargarArchivo(ruta);
    } catch (const EMathError&) {
        // A zero a[0] or a pole at 1 of a first-order filter raises, as specified.
    }
    TCascadaDeFiltros cascada;
    cascada.CargarArchivo(ruta);
    return 0;
}
