// The byte-stream functions of the USB bridge, with the bridge vendor's names,
// arguments and status codes, answered by the Linux cp210x serial driver.
// Handles are opaque ids (0 is none); an unknown or closed handle answers
// SI_INVALID_HANDLE. Reads and writes never block. A call on a bridge that
// was pulled (its tty hung up) answers SI_DEVICE_NOT_FOUND.
#pragma once

#include <cstdint>

using SI_STATUS = std::uint32_t;
using SI_HANDLE = std::uint32_t;

inline constexpr SI_STATUS SI_SUCCESS = 0x00;
inline constexpr SI_STATUS SI_INVALID_HANDLE = 0x01;
inline constexpr SI_STATUS SI_READ_ERROR = 0x02;
inline constexpr SI_STATUS SI_RX_QUEUE_NOT_READY = 0x03;
inline constexpr SI_STATUS SI_WRITE_ERROR = 0x04;
inline constexpr SI_STATUS SI_RESET_ERROR = 0x05;
inline constexpr SI_STATUS SI_INVALID_PARAMETER = 0x06;
inline constexpr SI_STATUS SI_INVALID_REQUEST_LENGTH = 0x07;
inline constexpr SI_STATUS SI_DEVICE_IO_FAILED = 0x08;
inline constexpr SI_STATUS SI_INVALID_BAUDRATE = 0x09;
inline constexpr SI_STATUS SI_DEVICE_NOT_FOUND = 0xFF;

// Number of bridges present.
SI_STATUS SI_GetNumDevices(std::uint32_t* numDevices);
// Opens bridge `deviceNum` exclusively, raw 8N1 without flow control at
// 460,800 baud.
SI_STATUS SI_Open(std::uint32_t deviceNum, SI_HANDLE* handle);
SI_STATUS SI_SetBaudRate(SI_HANDLE handle, std::uint32_t baudRate);
// Non-zero flags empty the transmit and the receive side.
SI_STATUS SI_FlushBuffers(SI_HANDLE handle, std::uint8_t flushTransmit, std::uint8_t flushReceive);
// The number of received bytes waiting, given in both outputs.
SI_STATUS SI_CheckRXQueue(SI_HANDLE handle, std::uint32_t* numBytesInQueue, std::uint32_t* queueStatus);
// Up to bytesToRead bytes that are waiting; fewer (even none) is a success.
SI_STATUS SI_Read(SI_HANDLE handle, void* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesReturned);
// Writes what the driver takes now; the count written comes back.
SI_STATUS SI_Write(SI_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite, std::uint32_t* bytesWritten);
SI_STATUS SI_Close(SI_HANDLE handle);
