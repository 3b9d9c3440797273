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

std::uint32_t HandleSI = 0;
TArrayOfByte BufferRX;

namespace {

// Set when a call on HandleSI said the device is gone.
bool dispositivoPerdido = false;

TSalidaLogSI& Salida() {
    static TSalidaLogSI salida;
    return salida;
}

std::int64_t Tick() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
        handle_ = 0;
    }

private:
    CP210x_HANDLE handle_ = 0;
};

bool VerificarXOR(const std::uint8_t* trama, std::size_t largo) {
    std::uint8_t x = 0;
    for (std::size_t i = 1; i + 1 < largo; ++i) x ^= trama[i];
    return x == trama[largo - 1];
}

void AgregarMuestra(TArrayOfTArrayOfSmallint& bloque, const std::uint8_t* trama, std::size_t primera) {
    bloque.resize(3);
    for (std::size_t c = 0; c < 3; ++c) {
        const auto alto = static_cast<std::uint16_t>(trama[primera + 2 * c]);
        const auto bajo = static_cast<std::uint16_t>(trama[primera + 2 * c + 1]);
        bloque[c].push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>((alto << 8) | bajo)));
    }
}

// Keeps the time axis continuous: each channel repeats its last sample of
// this call, 0 when the call has none yet.
void AgregarMuestraPerdida(TArrayOfTArrayOfSmallint& bloque) {
    bloque.resize(3);
    for (TArrayOfSmallint& canal : bloque) canal.push_back(canal.empty() ? std::int16_t{0} : canal.back());
}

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
    puente::EsperarRecepcion(HandleSI, static_cast<int>(std::min<std::int64_t>(ms, 60000)));
}

}  // namespace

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
        default: return;
    }
    EscribirLog(texto);
}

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
    if (status == SI_DEVICE_NOT_FOUND && HandleSI != 0) dispositivoPerdido = true;
}

bool DispositivoPerdidoSI() { return dispositivoPerdido; }

bool ComprobarPerdidaSI() {
    if (HandleSI == 0) return false;
    if (!dispositivoPerdido) {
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
}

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
    if (producto != kProductoQV450 && producto != kProductoSylvar) return kNoEsElRegistrador;

    SI_HANDLE datos = 0;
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
    if (si == SI_SUCCESS) si = SI_FlushBuffers(datos, 1, 1);
    if (si != SI_SUCCESS) {
        // A device that cannot be set up is not kept open.
        LogErrorSI(si);
        SI_Close(datos);
        return static_cast<std::int32_t>(si);
    }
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
        resultado = AbrirDispositivoSI(indice, log);
        if (resultado == 0) break;
    }
    return resultado;
}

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

bool VerificarXORPaquete(const TPaqueteSI& paquete) { return VerificarXOR(paquete.data(), paquete.size()); }

bool DecodificarParametros(const TPaqueteSI& paquete, std::int32_t& frecuencia, std::int32_t& pendiente) {
    const std::uint8_t p = paquete[1];
    const std::int64_t lsb = LBS_n[(p >> 2) & 7];
    const std::int64_t ganancia = Ganancia_n[(p >> 5) & 7];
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

int LeerPaqueteParametros(TPaqueteSI& paquete) {
    paquete.fill(0);
    const std::int64_t inicio = Tick();
    std::uint32_t enCola = 0;
    try {
        for (;;) {
            const std::int64_t ahora = Tick();
            enCola = BytesEnColaRX();
            if (enCola >= paquete.size() || ahora - inicio > TimeOutInPAck || vcl::Terminated() || dispositivoPerdido) {
                break;
            }
            DormirHastaBytes(enCola, static_cast<std::int64_t>(TimeOutInPAck) - (Tick() - inicio) + 1);
        }
    } catch (...) {
    }
    if (enCola < paquete.size()) return kPaqueteTimeOut;

    bool hallado = false;
    try {
        do {
            if (LeerSI(&paquete[0], 1) == 0) break;
            hallado = paquete[0] == kCabeceraSI;
            enCola = BytesEnColaRX();
        } while (!hallado && enCola >= paquete.size());
    } catch (...) {
        hallado = false;
    }
    if (!hallado || enCola < paquete.size() - 1) return kSinPaquete;
    std::array<std::uint8_t, 8> resto{};
    if (LeerSI(resto.data(), 8) < 8) return kSinPaquete;
    std::copy(resto.begin(), resto.end(), paquete.begin() + 1);
    return VerificarXORPaquete(paquete) ? kPaqueteBueno : kPaqueteXORIncorrecto;
}

namespace {

// Frame positions that a stretch skipped between two good frames stands for.
// A frame the line damaged leaves a trace: its header, or, when the header
// itself was hit, a check byte that still verifies. Those traces chain from
// the stretch's start, each a whole frame after the last or one byte short of
// it (a byte lost on the way), and back from the good frame that ends the
// stretch (`hastaEsTrama`) in whole frames. Garbage without such traces
// stands for nothing, however long: a burst of noise between two frames takes
// no sample's place. The count never exceeds the stretch's length in frames,
// rounded to the nearest (one at least when it starts at a header), so header
// bytes inside garbage cannot invent more.
std::size_t PosicionesDelTramo(const TFormatoTramas& formato, const TArrayOfByte& buffer, std::size_t desde,
                               std::size_t hasta, bool hastaEsTrama) {
    const std::size_t largo = formato.largo;
    const auto cabecera = [&](std::size_t i) { return buffer[i] == formato.cabecera; };
    // A whole frame's room from `i` on within the stretch, with a trace.
    const auto trama = [&](std::size_t i) {
        return i + largo <= hasta && (cabecera(i) || VerificarXOR(&buffer[i], largo));
    };
    const bool empiezaEnCabecera = desde < hasta && cabecera(desde);
    std::size_t cuenta = 0;
    std::size_t libre = desde;  // where the frames chained from the start end
    if (empiezaEnCabecera || trama(desde)) {
        cuenta = 1;
        std::size_t inicio = desde;
        for (;;) {
            const std::size_t entera = inicio + largo;
            const std::size_t corta = entera - 1;
            if (hastaEsTrama && (entera == hasta || corta == hasta)) {
                libre = hasta;
                break;
            }
            if (trama(entera)) {
                inicio = entera;
            } else if (corta < hasta && cabecera(corta)) {
                inicio = corta;
            } else {
                libre = std::min(hasta, corta);
                break;
            }
            ++cuenta;
        }
    }
    if (hastaEsTrama) {
        for (std::size_t fin = hasta; fin >= libre + largo && trama(fin - largo); fin -= largo) ++cuenta;
    }
    std::size_t tope = (hasta - desde + largo / 2) / largo;
    if (empiezaEnCabecera) tope = std::max<std::size_t>(tope, 1);
    return std::min(cuenta, tope);
}

}  // namespace

bool ParsearTramas(const TFormatoTramas& formato, TArrayOfByte& buffer, TArrayOfTArrayOfSmallint& bloque,
                   bool& perdida, std::uint16_t* palabraEstado) {
    const std::size_t largo = formato.largo;
    const std::size_t n = buffer.size();
    if (n < 2 * largo) return false;
    bloque.clear();
    const auto cabecera = [&](std::size_t i) { return buffer[i] == formato.cabecera; };
    const auto buena = [&](std::size_t i) { return cabecera(i) && VerificarXOR(&buffer[i], largo); };
    const auto repetir = [&](std::size_t veces) {
        for (std::size_t r = 0; r < veces; ++r) AgregarMuestraPerdida(bloque);
    };
    // A frame one byte short whose check happens to pass on the next header:
    // no good frame follows it in step, one does a byte early.
    const auto cortaQueVerifica = [&](std::size_t i) {
        return buena(i + largo - 1) && cabecera(i + 2 * largo - 1) && !buena(i + largo);
    };
    bool resultado = false;
    std::size_t posicion = 0;
    while (n - posicion >= 2 * largo) {
        if (buena(posicion) && !cortaQueVerifica(posicion)) {
            AgregarMuestra(bloque, &buffer[posicion], formato.primeraMuestra);
            if (formato.conPalabraEstado && palabraEstado != nullptr) {
                *palabraEstado = static_cast<std::uint16_t>((buffer[posicion + 9] << 8) | buffer[posicion + 10]);
            }
            posicion += largo;
            resultado = true;
            continue;
        }
        // In step with the stream, only its check byte is wrong: the frame
        // held one sample per channel. Unless a good frame starts one byte
        // early: then this one lost a byte, and a header inside the next
        // frame must not put the reader one byte out of step.
        if (cabecera(posicion) && cabecera(posicion + largo) && !buena(posicion + largo - 1)) {
            perdida = true;
            repetir(1);
            posicion += largo;
            resultado = true;
            continue;
        }
        // Out of step: the stream goes on at the next good frame that
        // another header follows; what lies before it counts as the frame
        // positions it shows.
        const std::size_t ventana = formato.VentanaSincronia();
        std::size_t siguiente = posicion + 1;
        bool hallada = false;
        bool conCabecera = cabecera(posicion);
        for (; siguiente <= posicion + ventana && siguiente + largo < n; ++siguiente) {
            if (buena(siguiente) && cabecera(siguiente + largo)) {
                hallada = true;
                break;
            }
            conCabecera = conCabecera || cabecera(siguiente);
        }
        if (!hallada && siguiente <= posicion + ventana) break;  // decided when more bytes are here
        const std::size_t posiciones = PosicionesDelTramo(formato, buffer, posicion, siguiente, hallada);
        if (siguiente - posicion >= largo || conCabecera || posiciones > 0) perdida = true;
        if (posiciones > 0) {
            repetir(posiciones);
            resultado = true;
        }
        posicion = siguiente;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(posicion));
    return resultado;
}

namespace {

// Appends everything waiting to BufferRX; false when nothing was waiting.
bool RecibirPendiente() {
    const std::uint32_t enCola = BytesEnColaRX();
    if (enCola == 0) return false;
    TArrayOfByte temporal(enCola);
    const std::uint32_t leidos = LeerSI(temporal.data(), enCola);
    BufferRX.insert(BufferRX.end(), temporal.begin(), temporal.begin() + leidos);
    return true;
}

}  // namespace

bool LeerMuestras(TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint8_t& estado, std::int32_t& cantidad) {
    if (!RecibirPendiente()) return false;
    if (BufferRX.size() < 2 * kFormatoG1.largo) return false;
    const bool resultado = ParsearTramas(kFormatoG1, BufferRX, bloque, perdida, nullptr);
    cantidad = bloque.empty() ? 0 : static_cast<std::int32_t>(bloque[0].size());
    if (cantidad > 0) estado = 0;
    return resultado;
}
