// Which system runs the monitor: a one-byte version code and a one-line
// description. The detection is a pure function over the answers of the
// system's version queries, so that it is the same for every record it is
// given; on Linux the record is "another platform" (code 0) and the
// description names the distribution and the kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The plain version record (OSVERSIONINFOA).
struct TOSVersionInfo {
    std::uint32_t dwOSVersionInfoSize = 148;
    std::uint32_t dwMajorVersion = 0;
    std::uint32_t dwMinorVersion = 0;
    std::uint32_t dwBuildNumber = 0;
    std::uint32_t dwPlatformId = 0;
    std::string szCSDVersion;  // service-pack text, up to 128 characters
};

// The extended record (OSVERSIONINFOEXA); the detection uses only its tail.
struct TOSVersionInfoEx : TOSVersionInfo {
    std::uint16_t wServicePackMajor = 0;
    std::uint16_t wServicePackMinor = 0;
    std::uint16_t wSuiteMask = 0;
    std::uint8_t wProductType = 0;
    std::uint8_t wReserved = 0;
};

inline constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

// The system services the detection asks. An empty function is a service
// that is not there.
struct TSistemaVersion {
    // Fill the record; false when the query fails (or raises).
    std::function<bool(TOSVersionInfoEx&)> GetVersionExExtendido;
    std::function<bool(TOSVersionInfo&)> GetVersionExSimple;
    // Product type of an NT 6 system (empty when the function is not bound).
    std::function<std::uint32_t(std::uint32_t major, std::uint32_t minor, std::uint32_t spMajor,
                                std::uint32_t spMinor)>
        GetProductInfo;
    // "ProductType" of the product-options registry key; nullopt when the key
    // does not open.
    std::function<std::optional<std::string>()> LeerProductTypeRegistro;
};

// The edition text of a product type number.
std::string TextoTipoDeProducto(std::uint32_t tipo);

// The detection: code 0 to 9 and "name edition service-pack (Vmajor.minor-
// Build n-Type:t)"; the caller's record comes back filled by the plain query.
void DetectarVersionWindows(const TSistemaVersion& sistema, std::uint8_t& codigo,
                            TOSVersionInfo& registro, std::string& descripcion);

// The Linux description in the same format: the distribution's name (from an
// os-release text), "kernel" and the kernel release with its numbers.
std::string DescripcionLinux(const std::string& osRelease, const std::string& kernelRelease);

// What the main window calls: on Linux code 0 and the Linux description.
void ObtenerVersionWindows(std::uint8_t& codigo, std::string& descripcion);
