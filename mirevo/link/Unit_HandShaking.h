// The recorder link: the search for the recorder among the USB bridges, the
// byte services both protocol generations use, the first-generation protocol
// (9-byte frames streamed by the recorder) and the link's two log outputs.
// Everything answers integer codes or Booleans and never throws.
#pragma once

#include "TiposArreglos.h"
#include "link/Unit_Tramas.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The one open device (0 = none); every read, write, flush and queue query
// goes to it.
extern std::uint32_t HandleSI;
// Received bytes not yet parsed into frames, shared by both generations'
// sample readers, with what their reading keeps from one call to the next:
// one object, so that the bytes and the reading are always started anew
// together.
class TBufferRX {
public:
    const TArrayOfByte& Bytes() const { return bytes_; }
    const TEstadoTramas& Lectura() const { return lectura_; }
    void Agregar(const std::uint8_t* datos, std::size_t cantidad);
    // Drops the first `cantidad` bytes (the stream starts behind them); the
    // reading starts anew there.
    void Descartar(std::size_t cantidad);
    // Starts the reading anew on the bytes held and those that come after
    // them, for an acquisition whose first-generation frames carry
    // `parametro` (none: any).
    void Reiniciar(std::optional<std::uint8_t> parametro);
    // Empties the bytes; the reading starts anew for the same acquisition.
    void Vaciar();
    // ParsearTramas on the bytes held.
    bool Parsear(const TFormatoTramas& formato, TArrayOfTArrayOfSmallint& bloque, bool& perdida,
                 std::uint16_t* palabraEstado);

private:
    TArrayOfByte bytes_;
    TEstadoTramas lectura_;
};
extern TBufferRX BufferRX;

// The two product strings of the recorder.
inline constexpr const char* kProductoQV450 = "QV-450 Tarquen";
inline constexpr const char* kProductoSylvar = "Holter SYLVAR";

inline constexpr std::uint8_t kCabeceraSI = 0x5A;
inline constexpr std::uint32_t kBaudiosSI = 460800;
// Answer of AbrirDispositivoSI for a bridge that is not the recorder.
inline constexpr std::int32_t kNoEsElRegistrador = 10;

// Results of LeerPaqueteParametros.
inline constexpr int kPaqueteBueno = 0;
inline constexpr int kPaqueteEsperando = 1;
inline constexpr int kSinPaquete = 2;
inline constexpr int kPaqueteXORIncorrecto = 3;
inline constexpr int kPaqueteTimeOut = 4;

using TPaqueteSI = std::array<std::uint8_t, 9>;

// Closes the open device; what was received from it goes with it.
void CerrarDispositivoSI();
// Opens bridge `indice` when its product string names the recorder: 0 when
// opened, 10 when it is another device, else the failing bridge status.
std::int32_t AbrirDispositivoSI(std::uint32_t indice, bool log);
// Closes, then opens the first bridge that is the recorder. 0 also when no
// bridge is present (HandleSI then stays 0).
std::int32_t BuscarDispositivoSI(bool log);

// Received bytes waiting; 0 with no device open or on error.
std::uint32_t BytesEnColaRX();
// Reads up to `cantidad` bytes; the number read, 0 on error.
std::uint32_t LeerSI(std::uint8_t* buffer, std::uint32_t cantidad);
// Waits until `cantidad` bytes are waiting or `timeoutMs` passed, letting the
// application process its events meanwhile; ends at once when the program is
// terminating.
void EsperarBytesRX(std::uint32_t cantidad, std::uint32_t timeoutMs);

// XOR of bytes 1 to 7 equals byte 8.
bool VerificarXORPaquete(const TPaqueteSI& paquete);
// Sampling rate and slope (LSB div gain, in 1e-9 mV per count) from the
// parameter byte through the code tables. False for a gain of 0 or a slope
// that does not fit, leaving the outputs as they were.
bool DecodificarParametros(const TPaqueteSI& paquete, std::int32_t& frecuencia, std::int32_t& pendiente);
// Reads one parameter frame: 0 good, 2 no frame, 3 check byte wrong,
// 4 fewer than 9 bytes within TimeOutInPAck ms. Waits without dispatching
// events.
int LeerPaqueteParametros(TPaqueteSI& paquete);
// The same wait going on from one call to the next, so that a window can
// let its events run in between: answers at once, 1 while fewer than 9
// bytes are waiting and TimeOutInPAck ms have not passed since the wait
// began, else as above (and the next call begins a new wait).
struct TEsperaPaquete {
    std::int64_t inicio = -1;  // the steady clock's ms when the wait began; -1: none under way
};
int LeerPaqueteParametros(TPaqueteSI& paquete, TEsperaPaquete& espera);
// Appends everything waiting to BufferRX; false when nothing was waiting.
bool RecibirPendienteRX();
// BufferRX.Reiniciar: the reading starts anew for the acquisition that
// begins, whose first-generation frames carry `parametro` (none: any).
void ReiniciarLecturaRX(std::optional<std::uint8_t> parametro);
// Empties BufferRX; the reading starts anew for the same acquisition.
void VaciarBufferRX();
// Turns the waiting bytes into one block per channel (ParsearTramas on
// BufferRX with `formato`); `estado` becomes 0 once samples were drawn.
// True when samples were drawn or damage met; the loss flag is only ever set.
bool LeerTramasRX(const TFormatoTramas& formato, TArrayOfTArrayOfSmallint& bloque, bool& perdida,
                  std::uint8_t& estado, std::int32_t& cantidad, std::uint16_t* palabraEstado);
// The first-generation stream carries whole frames with another parameter
// byte than the acquisition's, and none of its own, since its last frame
// (kTramasCambioDelHolter of them): its parameters must be read again.
bool OtroParametroRX();
// The stream carries frames of the other protocol generation, and none of
// the acquisition's, since its last frame (kTramasCambioDelHolter of them): the
// recorder changed generation on the line.
bool OtraGeneracionRX();
// LeerTramasRX for first-generation frames.
bool LeerMuestras(TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint8_t& estado, std::int32_t& cantidad);

void LogErrorCP210x(std::uint32_t status);
void LogErrorSI(std::uint32_t status);
// Logs a failed call on the open device; a status saying that the device is
// not there any more marks it gone.
void ErrorDelDispositivoSI(std::uint32_t status);
// The open device was pulled: a call on it said so (a hung-up tty), with or
// without a removal event from the system. False again once it is closed.
bool DispositivoPerdidoSI();
// Asks the bridge whether the open device was pulled, reading no byte (a
// queue query, whose failure on a hung-up tty marks it gone as any failed
// call does); the received bytes stay where they are. False with no device
// open.
bool ComprobarPerdidaSI();
// The open device's USB device as the system's removal events name it
// ("/devices/..."), empty with no device open.
std::string DispositivoUSBSI();
// The link's event log and message log.
void EscribirLog(const std::string& texto);
void EscribirMensaje(const std::string& texto);

// Where the two log outputs go; by default they discard their texts.
enum class SalidaLogSI { Log, Mensaje };
using TSalidaLogSI = std::function<void(SalidaLogSI salida, const std::string& texto)>;
// Installs a receiver (an empty one discards again) and answers the previous.
TSalidaLogSI EstablecerSalidaLogSI(TSalidaLogSI salida);
