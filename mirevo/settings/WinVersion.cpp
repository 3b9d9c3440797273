/*
 * Builds a version text along two routes that end in one formatter, Formato.
 * DetectarVersionWindows works on the query functions it is handed: it merges two version records,
 * picks code and name from the numbers, then takes the edition from a product number, a suite mask
 * or a registry text. DescripcionLinux parses an os-release text and a kernel release string.
 * ObtenerVersionWindows gathers those two texts from the running system and uses the Linux route
 * alone. No state is kept between calls.
 */
#include "settings/WinVersion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/utsname.h>

namespace {

// The parts are joined by single blanks even when they are empty, so "Windows XP", "Professional"
// and no service pack give "Windows XP Professional  (V5.1-Build 2600-Type:0)" with two blanks
// before the bracket.
std::string Formato(const std::string& nombre, const std::string& edicion, const std::string& sp,
                    std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                    std::uint32_t tipo) {
    char numeros[128];
    // The numbers are printed as signed values: a product type of 0xABCDABCD appears as
    // -1412584499. Four such numbers still fit easily in the buffer.
    std::snprintf(numeros, sizeof numeros, " (V%d.%d-Build %d-Type:%d)", static_cast<int>(major),
                  static_cast<int>(minor), static_cast<int>(build), static_cast<int>(tipo));
    return nombre + " " + edicion + " " + sp + numeros;
}

std::string Mayusculas(std::string s) {
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

constexpr std::uint32_t PRODUCT_UNLICENSED = 0xABCDABCD;

}  // namespace

std::string TextoTipoDeProducto(std::uint32_t tipo) {
    // The position in the table is the product number, so each nullptr has to keep its place.
    // Number 48 gives "Professional"; 44 meets a nullptr and falls through to "AN OTHER PRODUCT".
    static const std::array<const char*, 57> textos = {
        "An unknown product",
        "Ultimate Edition",
        "Home Basic Edition",
        "Home Premium Edition",
        "Enterprise Edition",
        "Home Basic Edition",
        "Business Edition",
        "Server Standard Edition (full installation)",
        "Server Datacenter Edition (full installation)",
        "Small Business Server",
        "Server Enterprise Edition (full installation)",
        "Starter Edition",
        "Server Datacenter Edition (core installation)",
        "Server Standard Edition (core installation)",
        "Server Enterprise Edition (core installation)",
        "Server Enterprise Edition for Itanium-based Systems",
        "Business Edition",
        "Web Server Edition",
        "Cluster Server Edition",
        "Home Server Edition",
        "Storage Server Express Edition",
        "Storage Server Standard Edition",
        "Storage Server Workgroup Edition",
        "Storage Server Enterprise Edition",
        "Server for Small Business Edition",
        "Small Business Server Premium Edition",
        "Home Premium Edition",
        "Enterprise Edition",
        "Ultimate Edition",
        "Web Server(core installation)",
        "Windows Essential Business Server Management Server",
        "Windows Essential Business Server Security Server",
        "Windows Essential Business Server Messaging Server",
        "Server Foundation",
        nullptr,  // 34
        "Windows Server 2008 without Hyper - V for Windows Essential Server Solutions",
        "Server Standard without Hyper - V(full installation)",
        "Server Datacenter without Hyper - V(full installation)",
        "Server Enterprise without Hyper - V(full installation)",
        "Server Datacenter without Hyper - V(core installation)",
        "Server Standard without Hyper - V(core installation)",
        "Server Enterprise without Hyper - V(core installation)",
        "Microsoft Hyper - V Server",
        nullptr, nullptr, nullptr, nullptr,  // 43 to 46
        "Starter N",
        "Professional",
        "Professional N",
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 50 to 55
        "Windows MultiPoint Server",
    };
    // The size test must come first: tipo can be any 32-bit number, and indexing with it unchecked
    // would read past the table.
    if (tipo < textos.size() && textos[tipo] != nullptr) return textos[tipo];
    if (tipo >= 66 && tipo <= 71) return "not supported";
    if (tipo == PRODUCT_UNLICENSED) return "Unlicensed product";
    return "AN OTHER PRODUCT";
}

void DetectarVersionWindows(const TSistemaVersion& sistema, std::uint8_t& codigo,
                            TOSVersionInfo& registro, std::string& descripcion) {
    // Both results are set before any query, so the early return below leaves code 0 and "Error".
    codigo = 0;
    descripcion = "Error";
    std::string edicion;
    std::string sp;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t tipo = 0;

    TOSVersionInfoEx ext;
    // The size field tells the query which record it has been given: 156 bytes for the extended
    // one, against the plain record's default of 148.
    ext.dwOSVersionInfoSize = 156;
    const bool extOk = sistema.GetVersionExExtendido && sistema.GetVersionExExtendido(ext);
    // Clearing the caller's record keeps values of an earlier call from surviving when the plain
    // query is not there.
    registro = TOSVersionInfo{};
    const bool simpleOk = sistema.GetVersionExSimple && sistema.GetVersionExSimple(registro);
    if (!extOk && !simpleOk) return;
    // The plain answer replaces the common part; the extended tail stays.
    // When only the extended query answered, its own common part is used.
    if (simpleOk) static_cast<TOSVersionInfo&>(ext) = registro;

    // This name stays for a platform or version that no case below recognises. Cases that do not
    // copy the version numbers also print them as zeros.
    std::string nombre = "Unknow System";
    switch (ext.dwPlatformId) {
        case VER_PLATFORM_WIN32s:
            nombre = "An Other Windows";
            break;
        case VER_PLATFORM_WIN32_WINDOWS:
            if (ext.dwMajorVersion == 4) {
                if (ext.dwMinorVersion == 0) {
                    codigo = 1;
                    nombre = "Windows 95";
                } else if (ext.dwMinorVersion == 10) {
                    // The second character decides, so " A " means the SE edition; the size test
                    // covers an empty or one-character text.
                    const bool se = ext.szCSDVersion.size() > 1 && ext.szCSDVersion[1] == 'A';
                    codigo = se ? 3 : 2;
                    nombre = se ? "Windows 98 SE" : "Windows 98";
                } else if (ext.dwMinorVersion == 90) {
                    codigo = 4;
                    nombre = "Windows Millennium";
                }
            }
            build = ext.dwBuildNumber;
            sp = ext.szCSDVersion.substr(0, 128);
            major = ext.dwMajorVersion;
            minor = ext.dwMinorVersion;
            break;
        case VER_PLATFORM_WIN32_NT: {
            build = ext.dwBuildNumber;
            sp = ext.szCSDVersion.substr(0, 128);
            const std::uint32_t mj = ext.dwMajorVersion;
            const std::uint32_t mn = ext.dwMinorVersion;
            struct Nt {
                std::uint8_t codigo;
                const char* nombre;
            };
            // Empty means that the version is not in the list. For 6.2 the code stays 0 and the
            // name "Unknow System", but the real numbers are still printed.
            std::optional<Nt> nt;
            if (mj <= 4) {
                nt = Nt{5, "Windows NT"};
            } else if (mj == 5 && mn == 0) {
                nt = Nt{6, "Windows 2000"};
            } else if (mj == 5 && mn == 1) {
                nt = Nt{7, "Windows XP"};
            } else if (mj == 6 && mn == 0) {
                nt = Nt{8, "Windows Vista"};
            } else if (mj == 6 && mn == 1) {
                nt = Nt{9, "Windows 7"};
            }
            if (nt) {
                codigo = nt->codigo;
                nombre = nt->nombre;
            }
            // Only major version 6 asks for the product number, so tipo stays 0 in the text of the
            // other versions.
            if (mj == 6 && sistema.GetProductInfo) {
                tipo = sistema.GetProductInfo(mj, mn, 0, 0);
                edicion = TextoTipoDeProducto(tipo);
            } else if (extOk) {
                // The product type and suite mask come only from the extended query; without its
                // answer they would be mere defaults, hence the extOk test.
                if (ext.wProductType == 1) {
                    edicion = ext.wSuiteMask == 0x200   ? "Personal"
                              : ext.wSuiteMask == 0x300 ? "Home Premium"
                                                        : "Professional";
                } else if (sistema.LeerProductTypeRegistro) {
                    if (const auto valor = sistema.LeerProductTypeRegistro()) {
                        // Upper case makes the two comparisons independent of the stored spelling:
                        // "WinNT" ends as "WINNTWorkstation" and "ServerNT" as "SERVERNTServer".
                        // Another value is kept in upper case, and nullopt leaves the edition
                        // empty.
                        edicion = Mayusculas(*valor);
                        if (edicion == "WINNT") edicion += "Workstation";
                        if (edicion == "SERVERNT") edicion += "Server";
                    }
                }
            }
            major = mj;
            minor = mn;
            break;
        }
        default:
            break;
    }
    descripcion = Formato(nombre, edicion, sp, major, minor, build, tipo);
}

// With PRETTY_NAME="Demo 1" and the release "6.1.0-18", the result is "Demo 1 kernel 6.1.0-18
// (V6.1-Build 0-Type:0)".
std::string DescripcionLinux(const std::string& osRelease, const std::string& kernelRelease) {
    std::string pretty;
    std::string name;
    std::istringstream in(osRelease);
    for (std::string linea; std::getline(in, linea);) {
        const std::size_t igual = linea.find('=');
        if (igual == std::string::npos) continue;
        const std::string clave = linea.substr(0, igual);
        std::string valor = linea.substr(igual + 1);
        // Quotes are removed only as a matching pair; the length test keeps a lone quote from
        // counting as both ends.
        if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
            valor.back() == valor.front()) {
            const char comilla = valor.front();
            valor = valor.substr(1, valor.size() - 2);
            // Only double quotes have escapes here: a backslash is dropped and the next character
            // taken literally. A backslash at the very end has nothing to escape and is kept.
            if (comilla == '"') {
                std::string sinEscapes;
                for (std::size_t i = 0; i < valor.size(); ++i) {
                    if (valor[i] == '\\' && i + 1 < valor.size()) ++i;
                    sinEscapes += valor[i];
                }
                valor = sinEscapes;
            }
        }
        // A repeated key overwrites the earlier value, so the last one counts.
        if (clave == "PRETTY_NAME") pretty = valor;
        if (clave == "NAME") name = valor;
    }
    const std::string sistema = !pretty.empty() ? pretty : (!name.empty() ? name : "Linux");
    std::uint32_t numeros[3] = {0, 0, 0};
    std::size_t i = 0;
    // Reads up to three numbers separated by dots and stops at the first other character, leaving
    // the rest 0: "6.8-rc1" gives 6, 8 and 0.
    for (std::uint32_t& n : numeros) {
        if (i >= kernelRelease.size() || !std::isdigit(static_cast<unsigned char>(kernelRelease[i]))) {
            break;
        }
        while (i < kernelRelease.size() && std::isdigit(static_cast<unsigned char>(kernelRelease[i]))) {
            n = n * 10 + static_cast<std::uint32_t>(kernelRelease[i++] - '0');
        }
        if (i < kernelRelease.size() && kernelRelease[i] == '.') {
            ++i;
        } else {
            break;
        }
    }
    return Formato(sistema, "kernel", kernelRelease, numeros[0], numeros[1], numeros[2], 0);
}

void ObtenerVersionWindows(std::uint8_t& codigo, std::string& descripcion) {
    std::string osRelease;
    // The first file that opens ends the search, even if it is empty; the second is only a
    // fallback.
    for (const char* ruta : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream f(ruta);
        if (f) {
            osRelease.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            break;
        }
    }
    utsname uts{};
    // If uname fails the release is empty, and DescripcionLinux then prints zeros for its numbers.
    const std::string kernel = ::uname(&uts) == 0 ? uts.release : "";
    codigo = 0;
    descripcion = DescripcionLinux(osRelease, kernel);
}
