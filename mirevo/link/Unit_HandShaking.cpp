/*
 * Finds and opens the recorder behind a USB bridge, then receives its parameter packets and sample
 * frames. A search closes the old device, tries each bridge in turn and publishes the first good
 * one in HandleSI, which the later calls use. Samples go from the driver's queue into BufferRX and
 * are parsed there, while parameter packets are read straight from the queue, so both consume the
 * same stream. A status saying that the device is gone sets a flag that ends the waits and lasts
 * until the device is closed or another is opened.
 */
#include "link/Unit_HandShaking.h"

#include "link/PuenteCP210x.h"
#include "link/U_InterfaceCP210xManufacturingDll.h"
#include "link/U_InterfaceSiUSBXpDll.h"
#include "settings/UnitINIResidente.h"
#include "Unit_Diccionario.h"
#include "vcl/Aplicacion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

// Zero means that no device is open.
std::uint32_t HandleSI = 0;
TBufferRX BufferRX;

void TBufferRX::Agregar(const std::uint8_t* datos, std::size_t cantidad) {
    bytes_.insert(bytes_.end(), datos, datos + cantidad);
}

void TBufferRX::Descartar(std::size_t cantidad) {
    // The count is clamped, so asking for more than is held just empties the buffer.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(cantidad, bytes_.size())));
    Reiniciar(lectura_.parametro);
}

// Taken by value on purpose: callers pass lectura_.parametro itself, which the reset below would
// wipe before it could be put back.
void TBufferRX::Reiniciar(std::optional<std::uint8_t> parametro) {
    lectura_ = TEstadoTramas{};
    lectura_.parametro = parametro;
}

// Drops the bytes and the parse state but keeps the expected parameter.
void TBufferRX::Vaciar() {
    bytes_.clear();
    Reiniciar(lectura_.parametro);
}

bool TBufferRX::Parsear(const TFormatoTramas& formato, TArrayOfTArrayOfSmallint& bloque, bool& perdida,
                        std::uint16_t* palabraEstado) {
    return ParsearTramas(formato, bytes_, lectura_, bloque, perdida, palabraEstado);
}

namespace {

// Set when a call on HandleSI said the device is gone.
bool dispositivoPerdido = false;

TSalidaLogSI& Salida() {
    // Built on first use, so logging works even while other globals are being initialised.
    static TSalidaLogSI salida;
    return salida;
}

// A steady clock, so changing the system time neither cuts nor stretches a time-out.
std::int64_t Tick() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Pads with zeros to four digits: 255 gives "00FF".
std::string Hex4(std::uint16_t valor) {
    char texto[8];
    std::snprintf(texto, sizeof texto, "%04X", valor);
    return texto;
}

// The manufacturing handle is only needed for the queries: it is closed on
// every way out and never becomes the device handle.
class ConsultaCP210x {
public:
    ~ConsultaCP210x() {
        if (handle_ != 0) CP210x_Close(handle_);
    }
    CP210x_HANDLE* Salida() { return &handle_; }
    CP210x_HANDLE Handle() const { return handle_; }
    void Cerrar() {
        if (handle_ != 0) CP210x_Close(handle_);
        // Cleared so that the destructor does not close the same handle again.
        handle_ = 0;
    }

private:
    CP210x_HANDLE handle_ = 0;
};

// Longest stretch a dispatching wait sleeps without looking at the window's
// events: keys and timers stay prompt while a command waits for its reply.
constexpr std::int64_t kRebanadaDeEventosMs = 5;

// Sleeps until more bytes may be waiting or `ms` have passed. With part of
// what is awaited already there, the tty stays readable and a poll would
// answer at once: the rest is a transfer away, so a short nap does.
void DormirHastaBytes(std::uint32_t enCola, std::int64_t ms) {
    if (ms <= 0) return;
    if (enCola > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    // The cap keeps the 64-bit wait within int; callers that need longer loop anyway.
    puente::EsperarRecepcion(HandleSI, static_cast<int>(std::min<std::int64_t>(ms, 60000)));
}

}  // namespace

// Gives back the former output, so a caller can restore it later.
TSalidaLogSI EstablecerSalidaLogSI(TSalidaLogSI salida) { return std::exchange(Salida(), std::move(salida)); }

void EscribirLog(const std::string& texto) {
    if (Salida()) Salida()(SalidaLogSI::Log, texto);
}

void EscribirMensaje(const std::string& texto) {
    if (Salida()) Salida()(SalidaLogSI::Mensaje, texto);
}

void LogErrorSI(std::uint32_t status) {
    std::string texto;
    switch (status) {
        case SI_INVALID_HANDLE: texto = Diccionario.TxtManejadorInvalido(); break;
        case SI_READ_ERROR: texto = Diccionario.TxtErrorDeLectura(); break;
        case SI_RX_QUEUE_NOT_READY: texto = Diccionario.TxtLaColaDelPuertoNoEstaLista(); break;
        case SI_WRITE_ERROR: texto = Diccionario.TxtErrorDeEscritura(); break;
        case SI_RESET_ERROR: texto = Diccionario.TxtErrorDeReset(); break;
        case SI_INVALID_PARAMETER: texto = Diccionario.TxtParametroInvalido(); break;
        case SI_INVALID_REQUEST_LENGTH: texto = Diccionario.TxtLongitudDeParametroInvalida(); break;
        case SI_DEVICE_IO_FAILED: texto = Diccionario.TxtErrorDeEntradaSalidaEnElDispositivo(); break;
        case SI_INVALID_BAUDRATE: texto = Diccionario.TxtTasaDePuertoInvalida(); break;
        case SI_DEVICE_NOT_FOUND: texto = Diccionario.TxtNoSeEncuentraElDispositivo(); break;
        // Success and unlisted codes write nothing, so callers may pass any status.
        default: return;
    }
    EscribirLog(texto);
}

// Kept apart from the stream codes because the numbers clash: 0x02 is an invalid parameter here
// but a read error there.
void LogErrorCP210x(std::uint32_t status) {
    std::string texto;
    switch (status) {
        case CP210x_INVALID_HANDLE: texto = Diccionario.TxtManejadorInvalido(); break;
        case CP210x_INVALID_PARAMETER: texto = Diccionario.TxtParametroInvalido(); break;
        case CP210x_DEVICE_IO_FAILED: texto = Diccionario.TxtErrorDeEntradaSalidaEnElDispositivo(); break;
        case CP210x_FUNCTION_NOT_SUPPORTED: texto = Diccionario.TxtFuncionNoSoportada(); break;
        case CP210x_GLOBAL_DATA_ERROR: texto = Diccionario.TxtErrorGlobalDeDatos(); break;
        case CP210x_FILE_ERROR: texto = Diccionario.TxtErrorEnArchivo(); break;
        case CP210x_COMMAND_FAILED: texto = Diccionario.TxtFalloEnComando(); break;
        case CP210x_INVALID_ACCESS_TYPE: texto = Diccionario.TxtTipoDeAccesoInvalido(); break;
        case CP210x_DEVICE_NOT_FOUND: texto = Diccionario.TxtNoSeEncuentraElDispositivo(); break;
        default: return;
    }
    EscribirLog(texto);
}

void ErrorDelDispositivoSI(std::uint32_t status) {
    LogErrorSI(status);
    // Without an open device the status only means that a search or an opening failed, so no loss
    // is recorded.
    if (status == SI_DEVICE_NOT_FOUND && HandleSI != 0) dispositivoPerdido = true;
}

bool DispositivoPerdidoSI() { return dispositivoPerdido; }

bool ComprobarPerdidaSI() {
    if (HandleSI == 0) return false;
    if (!dispositivoPerdido) {
        // The counts are not used; the queue is asked only for its status, which reveals a pulled
        // bridge even when no data is being read.
        std::uint32_t primero = 0;
        std::uint32_t segundo = 0;
        const SI_STATUS status = SI_CheckRXQueue(HandleSI, &primero, &segundo);
        if (status != SI_SUCCESS) ErrorDelDispositivoSI(status);
    }
    return dispositivoPerdido;
}

std::string DispositivoUSBSI() { return HandleSI != 0 ? puente::RutaUsb(HandleSI) : std::string(); }

void CerrarDispositivoSI() {
    if (HandleSI != 0) SI_Close(HandleSI);
    HandleSI = 0;
    dispositivoPerdido = false;
    // A tail of the closed device would be read as the start of the next one's stream.
    VaciarBufferRX();
}

// Identifies the bridge through the manufacturing queries before opening its data stream, so a
// foreign device's tty is left alone. A failure returns the status of the step that failed, and
// another product returns kNoEsElRegistrador.
std::int32_t AbrirDispositivoSI(std::uint32_t indice, bool log) {
    ConsultaCP210x consulta;
    CP210x_STATUS status = CP210x_Open(indice, consulta.Salida());
    if (status != CP210x_SUCCESS) {
        LogErrorCP210x(status);
        return static_cast<std::int32_t>(status);
    }
    if (consulta.Handle() == 0) {
        EscribirLog("Handle = NIL");
        return 0;
    }
    std::array<char, CP210x_MAX_PRODUCT_STRLEN> buffer{};
    std::uint8_t largo = 0;
    status = CP210x_GetDeviceProductString(consulta.Handle(), buffer.data(), &largo, true);
    if (status != CP210x_SUCCESS) {
        LogErrorCP210x(status);
        return static_cast<std::int32_t>(status);
    }
    // The length answered may exceed what the buffer holds.
    const std::string producto(buffer.data(), std::min<std::size_t>(largo, buffer.size()));
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    status = CP210x_GetDeviceVid(consulta.Handle(), &vid);
    // Asked only if the first query worked, so the status kept is that of the first failure.
    if (status == CP210x_SUCCESS) status = CP210x_GetDevicePid(consulta.Handle(), &pid);
    if (status != CP210x_SUCCESS) {
        LogErrorCP210x(status);
        return static_cast<std::int32_t>(status);
    }
    consulta.Cerrar();

    if (log) {
        EscribirLog(Diccionario.TxtEtiquetaDeDispositivo() + "=" + producto);
        EscribirLog(Diccionario.TxtIDFabricante() + " =" + std::to_string(vid) + "(0x" + Hex4(vid) + ")");
        EscribirLog(Diccionario.TxtIDProducto() + "=" + std::to_string(pid) + "(0x" + Hex4(pid) + ")");
    }
    // The product string alone decides; the IDs are read and logged but not compared.
    if (producto != kProductoQV450 && producto != kProductoSylvar) return kNoEsElRegistrador;

    SI_HANDLE datos = 0;
    // The same index serves both interfaces because both number the list from
    // puente::Dispositivos(). It is listed again here, so the index relies on no bridge having
    // come or gone since.
    SI_STATUS si = SI_Open(indice, &datos);
    if (si != SI_SUCCESS) {
        LogErrorSI(si);
        return static_cast<std::int32_t>(si);
    }
    if (datos == 0) {
        EscribirLog("Handle = NIL");
        return 0;
    }
    si = SI_SetBaudRate(datos, kBaudiosSI);
    // Flushed after the rate is set, so bytes received before that do not enter the stream.
    if (si == SI_SUCCESS) si = SI_FlushBuffers(datos, 1, 1);
    if (si != SI_SUCCESS) {
        // A device that cannot be set up is not kept open.
        LogErrorSI(si);
        SI_Close(datos);
        return static_cast<std::int32_t>(si);
    }
    // Published only after the whole setup worked; until then the handle is local and is closed on
    // failure.
    HandleSI = datos;
    dispositivoPerdido = false;
    if (log) {
        const std::string texto = Diccionario.TxtDispositivoEncontrado() + ": " + producto;
        EscribirLog(texto);
        EscribirMensaje(texto);
    }
    return 0;
}

std::int32_t BuscarDispositivoSI(bool log) {
    // Closed first because the device is held exclusively: our own open handle could make the new
    // opening fail.
    CerrarDispositivoSI();
    std::uint32_t cantidad = 0;
    const SI_STATUS status = SI_GetNumDevices(&cantidad);
    if (status != SI_SUCCESS || cantidad == 0) {
        LogErrorSI(status);
        if (status == SI_SUCCESS) {
            EscribirLog(Diccionario.TxtNoHayDispositivosUSBCompatibles());
            EscribirMensaje(Diccionario.TxtNoHayDispositivosUSBCompatibles());
        }
        return static_cast<std::int32_t>(status);
    }
    std::int32_t resultado = 0;
    for (std::uint32_t indice = 0; indice < cantidad; ++indice) {
        // The first 0 ends the search. Otherwise the last bridge's result is returned: an I/O
        // failure on the first and a foreign product on the second give kNoEsElRegistrador.
        resultado = AbrirDispositivoSI(indice, log);
        if (resultado == 0) break;
    }
    return resultado;
}

// Zero can mean an empty queue, no device or a failed call; a lost device shows in
// dispositivoPerdido.
std::uint32_t BytesEnColaRX() {
    if (HandleSI == 0) {
        EscribirLog("Handle = NIL");
        return 0;
    }
    std::uint32_t primero = 0;
    std::uint32_t segundo = 0;
    const SI_STATUS status = SI_CheckRXQueue(HandleSI, &primero, &segundo);
    if (status != SI_SUCCESS) {
        ErrorDelDispositivoSI(status);
        return 0;
    }
    // The setting picks which output to trust, for libraries that swap them; the driver-backed
    // SI_CheckRXQueue fills both alike.
    return CheckRXQueueInvertido ? primero : segundo;
}

std::uint32_t LeerSI(std::uint8_t* buffer, std::uint32_t cantidad) {
    std::uint32_t leidos = 0;
    const SI_STATUS status = SI_Read(HandleSI, buffer, cantidad, &leidos);
    if (status != SI_SUCCESS) {
        ErrorDelDispositivoSI(status);
        return 0;
    }
    return leidos;
}

void EsperarBytesRX(std::uint32_t cantidad, std::uint32_t timeoutMs) {
    const std::int64_t inicio = Tick();
    const auto limite = static_cast<std::int64_t>(timeoutMs);
    try {
        for (;;) {
            // Taken before the events are dispatched, so a slow handler does not end the wait by
            // itself. With a 200 ms limit and a handler that runs 300 ms from the start, this pass
            // still counts as 0 ms; the next one dispatches and checks the queue once more before
            // it stops.
            const std::int64_t ahora = Tick();
            vcl::ProcessMessages();
            const std::uint32_t enCola = BytesEnColaRX();
            // Nothing more can come from a device that is gone.
            if (enCola >= cantidad || ahora - inicio >= limite || vcl::Terminated() || dispositivoPerdido) break;
            // The window's events are dispatched at least every slice.
            DormirHastaBytes(enCola, std::min(limite - (Tick() - inicio), kRebanadaDeEventosMs));
        }
    } catch (...) {
        // A handler that failed while we pumped ends the wait, nothing more.
    }
}

bool VerificarXORPaquete(const TPaqueteSI& paquete) { return VerificarXORTrama(paquete.data(), paquete.size()); }

bool DecodificarParametros(const TPaqueteSI& paquete, std::int32_t& frecuencia, std::int32_t& pendiente) {
    // One byte packs three table indexes. For 0x6D, bits 0-1 give 1 for FM_n, bits 2-4 give 3 for
    // LBS_n and bits 5-7 give 3 for Ganancia_n.
    const std::uint8_t p = paquete[1];
    const std::int64_t lsb = LBS_n[(p >> 2) & 7];
    const std::int64_t ganancia = Ganancia_n[(p >> 5) & 7];
    // Guards the division; on either false return both outputs keep their old values.
    if (ganancia == 0) return false;
    // Integer division truncating toward zero, in a width that cannot overflow.
    const std::int64_t cociente = lsb / ganancia;
    if (cociente < std::numeric_limits<std::int32_t>::min() || cociente > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    frecuencia = FM_n[p & 3];
    pendiente = static_cast<std::int32_t>(cociente);
    return true;
}

// One step of a wait that the caller repeats, with the start time kept in espera between calls. A
// negative start means that no wait is running, and each result other than kPaqueteEsperando sets
// it back to -1.
int LeerPaqueteParametros(TPaqueteSI& paquete, TEsperaPaquete& espera) {
    paquete.fill(0);
    const std::int64_t ahora = Tick();
    if (espera.inicio < 0) espera.inicio = ahora;
    std::uint32_t enCola = BytesEnColaRX();
    if (enCola < paquete.size()) {
        // An elapsed time equal to the limit still waits; only a longer one times out.
        if (ahora - espera.inicio <= TimeOutInPAck && !vcl::Terminated() && !dispositivoPerdido) {
            return kPaqueteEsperando;
        }
        espera.inicio = -1;
        return kPaqueteTimeOut;
    }
    espera.inicio = -1;

    bool hallado = false;
    try {
        // Skips bytes one at a time until a header turns up, and stops when too few remain for a
        // whole packet. Skipped bytes are gone from the queue.
        do {
            if (LeerSI(&paquete[0], 1) == 0) break;
            hallado = paquete[0] == kCabeceraSI;
            enCola = BytesEnColaRX();
        } while (!hallado && enCola >= paquete.size());
    } catch (...) {
        hallado = false;
    }
    // The header is already taken, so one byte less than a packet must still be waiting.
    if (!hallado || enCola < paquete.size() - 1) return kSinPaquete;
    std::array<std::uint8_t, 8> resto{};
    if (LeerSI(resto.data(), 8) < 8) return kSinPaquete;
    std::copy(resto.begin(), resto.end(), paquete.begin() + 1);
    return VerificarXORPaquete(paquete) ? kPaqueteBueno : kPaqueteXORIncorrecto;
}

// Blocks until the packet is settled, without dispatching window events meanwhile.
int LeerPaqueteParametros(TPaqueteSI& paquete) {
    TEsperaPaquete espera;
    for (;;) {
        const int resultado = LeerPaqueteParametros(paquete, espera);
        if (resultado != kPaqueteEsperando) return resultado;
        // The extra millisecond takes the sleep past the limit, since the step above gives up only
        // once the limit is exceeded.
        DormirHastaBytes(BytesEnColaRX(), static_cast<std::int64_t>(TimeOutInPAck) - (Tick() - espera.inicio) + 1);
    }
}

// True means that bytes were waiting, even if the read that followed brought none.
bool RecibirPendienteRX() {
    const std::uint32_t enCola = BytesEnColaRX();
    if (enCola == 0) return false;
    TArrayOfByte llegados(enCola);
    const std::uint32_t leidos = LeerSI(llegados.data(), enCola);
    // Only the bytes really read are added, not the rest of the zero-filled array.
    BufferRX.Agregar(llegados.data(), std::min(leidos, enCola));
    return true;
}

void ReiniciarLecturaRX(std::optional<std::uint8_t> parametro) { BufferRX.Reiniciar(parametro); }

void VaciarBufferRX() { BufferRX.Vaciar(); }

bool LeerTramasRX(const TFormatoTramas& formato, TArrayOfTArrayOfSmallint& bloque, bool& perdida,
                  std::uint8_t& estado, std::int32_t& cantidad, std::uint16_t* palabraEstado) {
    // Without new bytes nothing is parsed and the outputs stay as they were.
    if (!RecibirPendienteRX()) return false;
    // At least two frames' worth must be held: with a length of 10, 19 bytes stay for a later call
    // and 20 are parsed.
    if (BufferRX.Bytes().size() < 2 * formato.largo) return false;
    const bool resultado = BufferRX.Parsear(formato, bloque, perdida, palabraEstado);
    cantidad = bloque.empty() ? 0 : static_cast<std::int32_t>(bloque[0].size());
    // The state is cleared only when samples came; otherwise the caller's value stands.
    if (cantidad > 0) estado = 0;
    return resultado;
}

// A few odd frames are not enough; the count must reach the threshold, and it starts again
// whenever the reading is reset.
bool OtroParametroRX() { return BufferRX.Lectura().otroParametro >= kTramasCambioDelHolter; }

bool OtraGeneracionRX() { return BufferRX.Lectura().otraGeneracion >= kTramasCambioDelHolter; }

// Reads with the G1 format and asks for no status word.
bool LeerMuestras(TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint8_t& estado, std::int32_t& cantidad) {
    return LeerTramasRX(kFormatoG1, bloque, perdida, estado, cantidad, nullptr);
}
