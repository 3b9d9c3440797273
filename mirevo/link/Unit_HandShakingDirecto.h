// The second-generation recorder protocol: 16-byte commands, each answered by
// a 16-byte reply with an acknowledgement, and after the start command a
// stream of 16-byte sample frames that carry a status word. Works on the
// device, receive buffer and byte services of Unit_HandShaking.
#pragma once

#include "TiposArreglos.h"

#include <array>
#include <cstdint>
#include <string>

using TComandoDirecto = std::array<std::uint8_t, 16>;

inline constexpr std::uint8_t kCabeceraDirecto = 0x5B;
inline constexpr std::uint8_t kACK = 0xB2;
inline constexpr std::uint8_t kNACK = 0xB7;
inline constexpr std::uint32_t kTimeOutComandoMs = 200;
// How long the exchanges wait for the recorder's answer; the recorder answers
// well within kTimeOutComandoMs, a test that starves the host may allow more.
inline std::uint32_t TimeOutComandoDirectoMs = kTimeOutComandoMs;

inline constexpr std::uint8_t kCmdEstasAhi = 0x00;
inline constexpr std::uint8_t kCmdHSMonitoreo = 0x01;
inline constexpr std::uint8_t kCmdMonitoreoGetConfig = 0x02;
inline constexpr std::uint8_t kCmdMonitoreoStart = 0x03;
inline constexpr std::uint8_t kCmdDarEstadoHS = 0x15;

// Results of one exchange.
inline constexpr int kResultadoACK = 0;
inline constexpr int kResultadoNACK = 1;
inline constexpr int kResultadoCRC = 3;
inline constexpr int kResultadoComandoIncorrecto = 4;
inline constexpr int kResultadoBloqueIncorrecto = 5;
inline constexpr int kResultadoDesconocido = 7;
inline constexpr int kResultadoTimeOut = 8;

// Status word bits of a sample frame.
inline constexpr std::uint16_t kEstadoBotonEvento = 1 << 0;
inline constexpr std::uint16_t kEstadoBateriaBaja = 1 << 1;
inline constexpr std::uint16_t kEstadoAlimentacionBaja = 1 << 2;
inline constexpr std::uint16_t kEstadoSectorDefectuoso = 1 << 3;
inline constexpr std::uint16_t kEstadoFallaOscilador = 1 << 4;
inline constexpr std::uint16_t kEstadoTarjetaPresente = 1 << 5;

void LimpiarComando(TComandoDirecto& comando);
bool CalcularXORComando(TComandoDirecto& comando);
bool VerificarXORComando(const TComandoDirecto& trama);
std::uint32_t EscribirSI(const std::uint8_t* buffer, std::uint32_t cantidad);
// Empties BufferRX and both bridge buffers; false when the flush failed.
bool BorrarBuffersSI();

// One exchange: flush, write, wait up to timeoutMs for 16 bytes, judge the
// reply. 0 ACK, 1 NACK (reason = reply byte 3), 3 check byte wrong, 4 wrong
// echo, 7 unknown reply, 8 fewer than 16 bytes.
int EnviarComandoDirecto(const TComandoDirecto& comando, TComandoDirecto& respuesta, std::uint32_t timeoutMs);
int EnviarComando(const TComandoDirecto& comando, std::uint32_t timeoutMs);

bool Holter_Estas_Ahi(std::uint8_t& cabecera, int& resultado);
bool Holter_HS_Monitoreo(std::uint8_t cabecera);
// False also when the recorder reports 0 counts per millivolt, which no
// scale can be made of; the outputs are written only on success. The
// exchange's result goes to `resultado` when given (ACK for a scale of 0).
bool Holter_Monitoreo_GetConfig(std::uint8_t cabecera, std::uint16_t& frecuencia, std::int16_t& cuentasPorMV,
                                std::uint16_t& dsn, std::uint16_t& rsn, int* resultado = nullptr);
bool Holter_Monitoreo_Start(std::uint8_t cabecera);
// True on ACK whatever the state; a state other than `esperado` (when not 0)
// is only logged.
bool Holter_Dar_Estado_HS(std::uint8_t cabecera, std::uint8_t esperado, std::uint8_t& estado, std::uint8_t& extra,
                          int* resultado = nullptr);
bool VerificarEstadoHolter(std::uint8_t cabecera, std::uint8_t esperado, std::uint8_t& estado,
                           int* resultado = nullptr);
void TextoEstadoHolter(std::uint8_t estado, std::string& texto);
void LogResultadoComando(int resultado, std::uint8_t razon);

// Asks for the recorder's presence until it acknowledges or gives up (three
// time-out-like failures or 45 refusals). The header stays 0x5B.
bool DetectarHolterDirecto(std::uint8_t& cabecera);

// Whether the recorder is streaming: the bytes waiting (read into BufferRX)
// hold two well-formed frames in a row, which no single answer makes. A start
// whose answer was lost shows this way. BufferRX is left starting at the
// first of them, for the sample reader; a frame that reads as an answer to a
// command (a late one) is never taken for the first.
bool HolterTransmitiendo();

// Turns the waiting bytes into one block per channel. The status word is
// written by each good frame only, so the caller passes its last known word
// and gets it back unchanged from a batch without a good frame.
bool LeerMuestrasDirecto(TArrayOfTArrayOfSmallint& bloque, bool& perdida, std::uint8_t& estado,
                         std::int32_t& cantidad, std::uint16_t& palabraEstado);
