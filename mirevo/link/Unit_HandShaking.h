// The recorder link: the search for the recorder among the USB bridges, the
// byte services both protocol generations use, the first-generation protocol
// (9-byte frames streamed by the recorder) and the link's two log outputs.
// Everything answers integer codes or Booleans and never throws.
#pragma once

#include "TiposArreglos.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The one open device (0 = none); every read, write, flush and queue query
// goes to it.
extern std::uint32_t HandleSI;
// Received bytes not yet parsed into frames, shared by both generations'
// sample readers.
extern TArrayOfByte BufferRX;

// The two product strings of the recorder.
inline constexpr const char* kProductoQV450 = "QV-450 Tarquen";
inline constexpr const char* kProductoSylvar = "Holter SYLVAR";

inline constexpr std::uint8_t kCabeceraSI = 0x5A;
inline constexpr std::uint32_t kBaudiosSI = 460800;
// Answer of AbrirDispositivoSI for a bridge that is not the recorder.
inline constexpr std::int32_t kNoEsElRegistrador = 10;

// Results of LeerPaqueteParametros.
inline constexpr int kPaqueteBueno = 0;
inline constexpr int kSinPaquete = 2;
inline constexpr int kPaqueteXORIncorrecto = 3;
inline constexpr int kPaqueteTimeOut = 4;

using TPaqueteSI = std::array<std::uint8_t, 9>;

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
// 4 fewer than 9 bytes within TimeOutInPAck ms.
int LeerPaqueteParametros(TPaqueteSI& paquete);
// Turns the waiting bytes into one block per channel. True when at least
// one frame position was consumed; the loss flag is only ever set.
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

// Frame parsing of both generations over a receive buffer; the readers use
// it after appending what arrived. Works while at least two frames' worth of
// bytes remain. Every frame position the recorder sent gives one sample per
// channel: a good frame its own, a damaged one (a wrong check byte, a byte
// lost on the way, frames whose headers remain before the next good one) a
// repeat of the last sample. A stretch skipped between two good frames never
// counts for more than its length in frames, rounded to the nearest (one at
// least when it starts at a header). Bytes that fit no frame position
// (garbage on the line) give none; they wait in the tail until the next good
// frame shows where the stream goes on, within a window of 32 frames.
struct TFormatoTramas {
    std::size_t largo;          // 9 or 16
    std::uint8_t cabecera;      // 0x5A or 0x5B
    std::size_t primeraMuestra; // 2 or 3
    bool conPalabraEstado;      // bytes 9-10 carry the status word
    std::size_t VentanaSincronia() const { return 32 * largo; }
};
inline constexpr TFormatoTramas kFormatoG1{9, 0x5A, 2, false};
inline constexpr TFormatoTramas kFormatoG2{16, 0x5B, 3, true};
bool ParsearTramas(const TFormatoTramas& formato, TArrayOfByte& buffer, TArrayOfTArrayOfSmallint& bloque,
                   bool& perdida, std::uint16_t* palabraEstado);
