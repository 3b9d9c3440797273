// The manufacturing queries of the USB bridge (product string, vendor and
// product IDs), with the bridge vendor's names, arguments and status codes,
// read from the USB device folder above each cp210x tty.
#pragma once

#include <cstdint>

using CP210x_STATUS = std::uint32_t;
using CP210x_HANDLE = std::uint32_t;

inline constexpr CP210x_STATUS CP210x_SUCCESS = 0x00;
inline constexpr CP210x_STATUS CP210x_INVALID_HANDLE = 0x01;
inline constexpr CP210x_STATUS CP210x_INVALID_PARAMETER = 0x02;
inline constexpr CP210x_STATUS CP210x_DEVICE_IO_FAILED = 0x03;
inline constexpr CP210x_STATUS CP210x_FUNCTION_NOT_SUPPORTED = 0x04;
inline constexpr CP210x_STATUS CP210x_GLOBAL_DATA_ERROR = 0x05;
inline constexpr CP210x_STATUS CP210x_FILE_ERROR = 0x06;
inline constexpr CP210x_STATUS CP210x_COMMAND_FAILED = 0x08;
inline constexpr CP210x_STATUS CP210x_INVALID_ACCESS_TYPE = 0x09;
inline constexpr CP210x_STATUS CP210x_DEVICE_NOT_FOUND = 0xFF;

// The product-string buffer holds this many bytes; longer strings are cut to
// it, while the length answered is the string's own (at most 255).
inline constexpr std::uint32_t CP210x_MAX_PRODUCT_STRLEN = 64;

CP210x_STATUS CP210x_Open(std::uint32_t deviceNum, CP210x_HANDLE* handle);
// buffer must hold CP210x_MAX_PRODUCT_STRLEN bytes; the string is not
// terminated. The text is handed over as stored whatever convertToASCII says.
CP210x_STATUS CP210x_GetDeviceProductString(CP210x_HANDLE handle, void* buffer, std::uint8_t* length,
                                            bool convertToASCII);
CP210x_STATUS CP210x_GetDeviceVid(CP210x_HANDLE handle, std::uint16_t* vid);
CP210x_STATUS CP210x_GetDevicePid(CP210x_HANDLE handle, std::uint16_t* pid);
CP210x_STATUS CP210x_Close(CP210x_HANDLE handle);
