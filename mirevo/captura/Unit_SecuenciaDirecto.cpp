#include "captura/Unit_SecuenciaDirecto.h"

#include "link/Unit_HandShaking.h"
#include "link/Unit_HandShakingDirecto.h"

#include <cstdio>

namespace {

// A second-generation start whose answer was lost is sent again on this many
// following receive ticks before the window settles in the pause.
constexpr int kReintentosInicio = 3;

}  // namespace

bool TSecuenciaDirecto::DispositivoAbierto() { return HandleSI != 0 || BuscarDispositivoSI(true) == 0; }

bool TSecuenciaDirecto::Detectar() {
    directo_ = DetectarHolterDirecto(cabecera_);
    if (directo_) {
        return Holter_HS_Monitoreo(cabecera_);
    }
    return true;
}

std::optional<TConfiguracionDirecto> TSecuenciaDirecto::PedirConfiguracion(const TSigue& sigue) {
    if (!DispositivoAbierto()) {
        return std::nullopt;
    }
    std::uint8_t estadoHolter = 0;
    if (!VerificarEstadoHolter(cabecera_, 1, estadoHolter) || !sigue()) {
        return std::nullopt;
    }
    TConfiguracionDirecto c;
    if (!Holter_Monitoreo_GetConfig(cabecera_, c.frecuencia, c.cuentasPormV, c.dsn, c.rsn) || !sigue()) {
        return std::nullopt;
    }
    if (c.cuentasPormV == 0) {
        // No scale can be made of 0 counts per millivolt: ask again next poll.
        return std::nullopt;
    }
    char linea[96];
    std::snprintf(linea, sizeof linea, "FM=%d 1mV=%d RSN=%d DSN=%d", c.frecuencia, c.cuentasPormV, c.rsn, c.dsn);
    EscribirLog(linea);
    return c;
}

bool TSecuenciaDirecto::Iniciar(const TSigue& sigue) {
    if (!DispositivoAbierto()) {
        return false;
    }
    std::uint8_t estadoHolter = 0;
    if (!VerificarEstadoHolter(cabecera_, 1, estadoHolter) || !sigue()) {
        return false;
    }
    return Holter_Monitoreo_Start(cabecera_) && sigue();
}

void TSecuenciaDirecto::ArmarReintentos() { reintentos_ = kReintentosInicio; }

bool TSecuenciaDirecto::Reintentar(const TSigue& sigue) {
    --reintentos_;
    return HolterTransmitiendo() || Iniciar(sigue);
}
