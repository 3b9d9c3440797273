// The order in which the monitor speaks to a second-generation recorder:
// its detection when a device is found, the state query and configuration
// that give the acquisition's parameters, the state query and start that
// begin the stream, and the start sent again when its answer may have been
// lost. The window keeps the monitoring state; this unit only sends, in
// order, and stops where the window says its state has moved on.
#pragma once

#include <cstdint>
#include <functional>

// What the configuration command answered.
struct TConfiguracionDirecto {
    std::uint16_t frecuencia = 0;
    std::int16_t cuentasPormV = 0;
    std::uint16_t dsn = 0;
    std::uint16_t rsn = 0;
};

class TSecuenciaDirecto {
public:
    // Each exchange lets the window's events run while it waits: a removal,
    // a button or the exit may change the window's state meanwhile. `sigue`
    // answers whether the sequence still owns that state; once it says no,
    // nothing more is sent.
    using TSigue = std::function<bool()>;

    // Right after a device was opened: whether it is a recorder the monitor
    // can go on with. A second-generation one (it answered the presence
    // command) must also take the monitoring mode; any other is taken as a
    // first-generation one.
    bool Detectar();
    bool Directo() const { return directo_; }
    // The recorder's frames came to be those of the other generation on the
    // same line: it is spoken to as such from now on.
    void OtraGeneracion() { directo_ = !directo_; }

    // How the state query and configuration ended.
    enum class TPedido {
        Hecho,           // the parameters are in `config`
        Interrumpido,    // no device, or `sigue` said no
        Rechazado,       // the recorder refused (it may take it later)
        Incorrecto,      // a wrong, short, missing or unusable answer
        SinFrecuencia,   // a sampling rate the monitor cannot draw
    };
    // State query, then configuration; `config` is written only when done.
    TPedido PedirConfiguracion(const TSigue& sigue, TConfiguracionDirecto& config);
    // State query, then start: true when the start was acknowledged and
    // `sigue` still holds.
    bool Iniciar(const TSigue& sigue);

    // A start went unanswered: the recorder may have taken it and only its
    // answer got lost. The next few receive ticks look at what arrives.
    void ArmarReintentos();
    void CancelarReintentos() { reintentos_ = 0; }
    bool HayReintentos() const { return reintentos_ > 0; }
    // One tick's retry, while HayReintentos(): true when the recorder
    // streams (the start was taken; asking again would not help, as the
    // answer to a query would be read among sample frames) or when the start
    // sent again was acknowledged.
    bool Reintentar(const TSigue& sigue);

private:
    // The device search again when none is open; false when it failed.
    static bool DispositivoAbierto();

    bool directo_ = false;
    std::uint8_t cabecera_ = 0x5B;
    int reintentos_ = 0;
};
