#include "captura/Unit_SecuenciaDirecto.h"

#include "holder/UDataHolter.h"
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

TSecuenciaDirecto::TPedido TSecuenciaDirecto::PedirConfiguracion(const TSigue& sigue, TConfiguracionDirecto& config) {
    if (!DispositivoAbierto()) {
        return TPedido::Interrumpido;
    }
    // A refusal is the recorder's word (a state it may leave); anything else
    // that is not an acknowledgement is an answer the monitor cannot use.
    const auto fallo = [&](int resultado) {
        if (!sigue()) return TPedido::Interrumpido;
        return resultado == kResultadoNACK ? TPedido::Rechazado : TPedido::Incorrecto;
    };
    std::uint8_t estadoHolter = 0;
    int resultado = kResultadoTimeOut;
    if (!VerificarEstadoHolter(cabecera_, 1, estadoHolter, &resultado)) {
        return fallo(resultado);
    }
    if (!sigue()) {
        return TPedido::Interrumpido;
    }
    TConfiguracionDirecto c;
    resultado = kResultadoTimeOut;
    // A scale of 0 counts per millivolt is refused here as well: no scale
    // can be made of it.
    if (!Holter_Monitoreo_GetConfig(cabecera_, c.frecuencia, c.cuentasPormV, c.dsn, c.rsn, &resultado) ||
        c.cuentasPormV == 0) {
        return fallo(resultado);
    }
    if (!sigue()) {
        return TPedido::Interrumpido;
    }
    char linea[96];
    std::snprintf(linea, sizeof linea, "FM=%d 1mV=%d RSN=%d DSN=%d", c.frecuencia, c.cuentasPormV, c.rsn, c.dsn);
    EscribirLog(linea);
    config = c;
    // Drawn at another rate than the recorder's, the signal would run on a
    // wrong time base.
    return TDataHolterPROCESOS::FrecuenciaGraficable(c.frecuencia) ? TPedido::Hecho : TPedido::SinFrecuencia;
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
