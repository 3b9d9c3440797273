/*
 * Builds 16-byte commands, exchanges them with the recorder for judged replies, and recognises and
 * reads the sample stream that follows the start command. The Holter_ routines go through Exchange
 * to EnviarComandoDirecto, which flushes, writes, waits, checks the reply and logs the outcome.
 * All of it shares HandleSI and BufferRX with the first-generation code, so the device must be
 * open already. Each exchange empties BufferRX, whereas HolterTransmitiendo and
 * LeerMuestrasDirecto fill and consume it, so a command sent during streaming costs the samples
 * not yet read.
 */
#include "link/Unit_HandShakingDirecto.h"

#include "link/U_InterfaceSiUSBXpDll.h"
#include "Unit_Diccionario.h"
#include "link/Unit_HandShaking.h"

#include <algorithm>
#include <cstdio>

namespace {

// The mask keeps the text to two digits, which with the terminator fit the buffer; a larger value
// shows its low byte only, so 0x108 gives "08".
std::string Hex2(unsigned valor) {
    char texto[4];
    std::snprintf(texto, sizeof texto, "%02X", valor & 0xFFu);
    return texto;
}

std::string TramaEnHex(const TComandoDirecto& trama) {
    std::string texto = "0x" + Hex2(trama[0]);
    for (std::size_t i = 1; i < trama.size(); ++i) texto += ",0x" + Hex2(trama[i]);
    return texto;
}

// `razon` is byte 3 of a NACK reply. Any code above 15 falls to the unknown text, so a new reason
// needs its own case to be readable in the log.
std::string TextoRazonNACK(std::uint8_t razon) {
    switch (razon) {
        case 0: return Diccionario.TxtNinguno();
        case 1: return Diccionario.TxtPieDeArchivo();
        case 2: return Diccionario.TxtCabeceraDeArchivo();
        case 3: return Diccionario.TxtCrearArchivo();
        case 4: return "FAT";
        case 5: return "MMC_INIT";
        case 6: return Diccionario.TxtNoHayTarjeta();
        case 7: return "FOOTER_SERIAL";
        case 8: return Diccionario.TxtNoHayArchivo();
        case 9: return "RX_CRC";
        case 10: return "RX_HEADER";
        case 11: return Diccionario.TxtTipo();
        case 12: return Diccionario.TxtEstadoInvalido();
        case 13: return Diccionario.TxtParametroInvalido();
        case 14: return Diccionario.TxtEstadoInvalido() + "(" + Diccionario.TxtBoton() + ")";
        case 15: return Diccionario.TxtPaciente();
        default: return Diccionario.TxtDesconocido();
    }
}

// The array starts uninitialised, so it is cleared before anything else: bytes 2 to 14 must be
// zero both on the wire and in the check byte. The check byte comes last because it covers the
// code. For code 0x15 the rest of the body is zero, so byte 15 is 0x15 as well.
TComandoDirecto Comando(std::uint8_t cabecera, std::uint8_t codigo) {
    TComandoDirecto comando;
    LimpiarComando(comando);
    comando[0] = cabecera;
    comando[1] = codigo;
    CalcularXORComando(comando);
    return comando;
}

// Sends one command with the standard time-out; logs the routine's name on
// any result but ACK.
bool Exchange(std::uint8_t cabecera, std::uint8_t codigo, const char* nombre, TComandoDirecto& respuesta,
              int* resultadoSalida = nullptr) {
    const int resultado = EnviarComandoDirecto(Comando(cabecera, codigo), respuesta, TimeOutComandoDirectoMs);
    // Handed out before the result is judged, so that callers also get it on failure;
    // DetectarHolterDirecto counts its failures by it.
    if (resultadoSalida != nullptr) *resultadoSalida = resultado;
    if (resultado != kResultadoACK) {
        EscribirLog(Diccionario.TxtErrorEn(nombre));
        return false;
    }
    return true;
}

// The check byte of a command or reply: XOR of bytes 1 to 14 (the header
// byte is left out).
std::uint8_t XORCuerpo(const TComandoDirecto& trama) {
    std::uint8_t x = 0;
    for (std::size_t i = 1; i <= 14; ++i) x ^= trama[i];
    return x;
}

// Low byte first: F4 01 at i gives 0x01F4, 500. The status word of the sample frames has the
// opposite order, so this does not serve for it. `i` may be 14 at most.
std::uint16_t PalabraLE(const TComandoDirecto& r, std::size_t i) {
    return static_cast<std::uint16_t>(r[i] | (r[i + 1] << 8));
}

}  // namespace

void LimpiarComando(TComandoDirecto& comando) { comando.fill(0); }

bool CalcularXORComando(TComandoDirecto& comando) {
    comando[15] = XORCuerpo(comando);
    return true;
}

bool VerificarXORComando(const TComandoDirecto& trama) { return XORCuerpo(trama) == trama[15]; }

std::uint32_t EscribirSI(const std::uint8_t* buffer, std::uint32_t cantidad) {
    std::uint32_t escritos = 0;
    const SI_STATUS status = SI_Write(HandleSI, buffer, cantidad, &escritos);
    if (status != SI_SUCCESS) {
        // Besides logging, this may mark the device gone, which DispositivoPerdidoSI then reports.
        ErrorDelDispositivoSI(status);
        return 0;
    }
    return escritos;
}

bool BorrarBuffersSI() {
    // Done before the bridge is asked, so the old bytes are gone and the reading starts anew even
    // when the flush fails.
    VaciarBufferRX();
    const SI_STATUS status = SI_FlushBuffers(HandleSI, 1, 1);
    if (status != SI_SUCCESS) {
        ErrorDelDispositivoSI(status);
        return false;
    }
    return true;
}

int EnviarComandoDirecto(const TComandoDirecto& comando, TComandoDirecto& respuesta, std::uint32_t timeoutMs) {
    std::uint8_t razon = 0;
    // Must come before the write: the reply is taken as the first 16 bytes to arrive, so a late
    // answer or leftover sample still waiting would be judged in its place.
    BorrarBuffersSI();
    EscribirLog(Diccionario.TxtEscribiendo() + ": " + TramaEnHex(comando));
    EscribirSI(comando.data(), static_cast<std::uint32_t>(comando.size()));
    EsperarBytesRX(16, timeoutMs);
    int resultado = kResultadoTimeOut;
    const std::uint32_t enCola = BytesEnColaRX();
    // A reply is judged only when all of it was read.
    LimpiarComando(respuesta);
    // Exactly 16 bytes are taken. What came behind them, such as the first sample frames after a
    // start command, stays with the bridge for RecibirPendienteRX.
    if (enCola >= 16 && LeerSI(respuesta.data(), 16) == 16) {
        EscribirLog(Diccionario.TxtLeyendo() + ": " + TramaEnHex(respuesta));
        // Checked first, since the acknowledgement, echo and reason of a damaged reply mean
        // nothing.
        if (!VerificarXORComando(respuesta)) {
            resultado = kResultadoCRC;
        } else if (respuesta[2] == kACK) {
            // The echo tells this command's answer from another's: an ACK carrying code 0x00 after
            // 0x15 was sent gives kResultadoComandoIncorrecto.
            resultado = respuesta[1] == comando[1] ? kResultadoACK : kResultadoComandoIncorrecto;
        } else if (respuesta[2] == kNACK) {
            resultado = kResultadoNACK;
            razon = respuesta[3];
        } else {
            resultado = kResultadoDesconocido;
        }
        LogResultadoComando(resultado, razon);
        return resultado;
    }
    LogResultadoComando(resultado, razon);
    return resultado;
}

int EnviarComando(const TComandoDirecto& comando, std::uint32_t timeoutMs) {
    TComandoDirecto respuesta;
    return EnviarComandoDirecto(comando, respuesta, timeoutMs);
}

void LogResultadoComando(int resultado, std::uint8_t razon) {
    switch (resultado) {
        case kResultadoACK: EscribirLog(Diccionario.TxtComprendidoACK()); break;
        case kResultadoNACK: EscribirLog(Diccionario.TxtNoComprendidoNACK() + ": " + TextoRazonNACK(razon)); break;
        case kResultadoCRC: EscribirLog(Diccionario.TxtCRCIncorrecto()); break;
        case kResultadoComandoIncorrecto: EscribirLog(Diccionario.TxtComandoIncorrecto()); break;
        case kResultadoBloqueIncorrecto: EscribirLog(Diccionario.TxtBloqueIncorrecto()); break;
        case kResultadoDesconocido: EscribirLog(Diccionario.TxtRespuestaDesconocida()); break;
        case kResultadoTimeOut:
            // The queue is asked again here, so the count logged tells silence from a partial
            // reply; it may be higher than the one the exchange judged by.
            EscribirLog(Diccionario.TxtExpiroElTiempoDeRespuesta() + ", " +
                        Diccionario.TxtConteoDeEntrada(std::to_string(BytesEnColaRX())));
            break;
        default:
            EscribirLog(Diccionario.TxtRespuestaDesconocida() + " 0x" + Hex2(static_cast<unsigned>(resultado)));
            break;
    }
}

bool Holter_Estas_Ahi(std::uint8_t& cabecera, int& resultado) {
    TComandoDirecto respuesta;
    return Exchange(cabecera, kCmdEstasAhi, "Holter_Estas_Ahi", respuesta, &resultado);
}

bool Holter_HS_Monitoreo(std::uint8_t cabecera) {
    TComandoDirecto respuesta;
    return Exchange(cabecera, kCmdHSMonitoreo, "Holter_HS_Monitoreo", respuesta);
}

bool Holter_Monitoreo_GetConfig(std::uint8_t cabecera, std::uint16_t& frecuencia, std::int16_t& cuentasPorMV,
                                std::uint16_t& dsn, std::uint16_t& rsn, int* resultado) {
    TComandoDirecto r;
    if (!Exchange(cabecera, kCmdMonitoreoGetConfig, "Holter_Monitoreo_GetConfig", r, resultado)) return false;
    // The reply holds little-endian words: rate at bytes 3 and 4, signed counts per millivolt at 5
    // and 6, then `dsn` at 7 and `rsn` at 9.
    const auto cuentas = static_cast<std::int16_t>(PalabraLE(r, 5));
    if (cuentas == 0) {
        // No scale can be made of it: refuse rather than divide by zero later.
        EscribirLog(Diccionario.TxtErrorEn("Holter_Monitoreo_GetConfig"));
        return false;
    }
    frecuencia = PalabraLE(r, 3);
    cuentasPorMV = cuentas;
    dsn = PalabraLE(r, 7);
    rsn = PalabraLE(r, 9);
    EscribirLog("DSN=" + std::to_string(dsn));
    EscribirLog("RSN=" + std::to_string(rsn));
    return true;
}

// Samples follow the answer at once, so the caller should go on to read them: any further command
// begins by discarding those waiting.
bool Holter_Monitoreo_Start(std::uint8_t cabecera) {
    TComandoDirecto respuesta;
    return Exchange(cabecera, kCmdMonitoreoStart, "Holter_Monitoreo_Start", respuesta);
}

bool Holter_Dar_Estado_HS(std::uint8_t cabecera, std::uint8_t esperado, std::uint8_t& estado, std::uint8_t& extra,
                          int* resultado) {
    TComandoDirecto r;
    if (!Exchange(cabecera, kCmdDarEstadoHS, "Holter_Dar_Estado_HS", r, resultado)) return false;
    estado = r[3];
    extra = r[4];
    // An `esperado` of 0 means no expectation, so state 0 cannot be checked for this way. As a
    // mismatch still answers true, callers that depend on the state must compare `estado`
    // themselves.
    if (esperado != 0 && estado != esperado) {
        std::string texto;
        TextoEstadoHolter(estado, texto);
        EscribirLog(Diccionario.TxtNoSePuedeEnviarEsteComandoEnElEstadoActual(texto));
    }
    return true;
}

bool VerificarEstadoHolter(std::uint8_t cabecera, std::uint8_t esperado, std::uint8_t& estado, int* resultado) {
    std::uint8_t extra = 0;
    return Holter_Dar_Estado_HS(cabecera, esperado, estado, extra, resultado);
}

void TextoEstadoHolter(std::uint8_t estado, std::string& texto) {
    switch (estado) {
        case 0: texto = Diccionario.TxtEsperar(); break;
        case 1: texto = Diccionario.TxtMonitoreo(); break;
        case 2: texto = Diccionario.TxtParametros(); break;
        case 3: texto = Diccionario.TxtPaciente(); break;
        case 4: texto = Diccionario.TxtProduccion(); break;
        case 5: texto = Diccionario.TxtRealizandoEstudio(); break;
        case 6: texto = Diccionario.TxtEstudioCompleto(); break;
        default: texto = Diccionario.TxtDesconocido() + ": 0x" + Hex2(estado); break;
    }
}

// Repeats the presence command until an ACK. The two counters run separately, so mixed failures
// can take up to 47 tries (2 and 44, then one more). Three plain time-outs at the default 200 ms
// end it after about 600 ms.
bool DetectarHolterDirecto(std::uint8_t& cabecera) {
    cabecera = kCabeceraDirecto;
    int fallasA = 0;
    int fallasB = 0;
    while (cabecera <= kCabeceraDirecto) {
        int resultado = 0;
        if (Holter_Estas_Ahi(cabecera, resultado)) return true;
        switch (resultado) {
            case 2:
            case kResultadoCRC:
            case kResultadoComandoIncorrecto:
            case kResultadoBloqueIncorrecto:
            case kResultadoTimeOut:
                ++fallasA;
                break;
            default:
                ++fallasB;
                break;
        }
        if (fallasA >= 3 || fallasB >= 45) {
            // Raising the header past kCabeceraDirecto is what ends the loop; it is put back
            // before returning, so the caller finds 0x5B either way.
            ++cabecera;
            fallasA = 0;
        }
    }
    cabecera = kCabeceraDirecto;
    return false;
}

bool HolterTransmitiendo() {
    RecibirPendienteRX();
    constexpr std::size_t largo = kFormatoG2.largo;
    const TArrayOfByte& bytes = BufferRX.Bytes();
    auto trama = [&](std::size_t i) { return bytes[i] == kFormatoG2.cabecera && VerificarXORTrama(&bytes[i], largo); };
    // An answer that came after its wait is a good frame too, and the stream
    // starts right behind the start's answer: the stream is taken from the
    // frame after it, or its data bytes would be read as a sample.
    auto respuesta = [&](std::size_t i) {
        // Both bytes must fit for a frame to count as an answer. A sample frame that happens to
        // carry such a pair is passed over too, and the search goes on behind it.
        const std::uint8_t codigo = bytes[i + 1];
        const std::uint8_t acuse = bytes[i + 2];
        const bool comando = codigo == kCmdEstasAhi || codigo == kCmdHSMonitoreo || codigo == kCmdMonitoreoGetConfig ||
                             codigo == kCmdMonitoreoStart || codigo == kCmdDarEstadoHS;
        return comando && (acuse == kACK || acuse == kNACK);
    };
    // Advances byte by byte, as the waiting bytes may begin in the middle of a frame. The bound
    // keeps both frames inside the buffer: with 40 bytes and 16-byte frames, i runs from 0 to 8. A
    // late answer at 0 with sample frames at 16 and 32 gives 16.
    for (std::size_t i = 0; i + 2 * largo <= bytes.size(); ++i) {
        if (trama(i) && trama(i + largo) && !respuesta(i)) {
            BufferRX.Descartar(i);
            return true;
        }
    }
    // The bytes stay in BufferRX, so a later call can complete the pair, provided no command is
    // sent in between.
    return false;
}

bool LeerMuestrasDirecto(TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint8_t& estado,
                         std::int32_t& cantidad, std::uint16_t& palabraEstado) {
    return LeerTramasRX(kFormatoG2, bloque, perdida, estado, cantidad, &palabraEstado);
}
