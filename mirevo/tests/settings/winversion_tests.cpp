/*
 * Runs the Windows version detection against made-up systems, so results for systems from Win32s
 * to Windows 7 can be checked on one machine. A Sistema holds the answers of a system, Servicios
 * wraps them in the callbacks that DetectarVersionWindows takes, and the parameterized test
 * compares the resulting code and description with a VersionCase. A missing answer stands for a
 * call that fails or is not bound, which is how the fallback paths are reached. The product type
 * texts and the Linux description are tested by direct calls, and the last test queries the real
 * host.
 */
#include "settings/WinVersion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One system as the detection sees it.
struct Sistema {
    std::optional<TOSVersionInfoEx> extendido;  // nullopt: the extended query fails
    std::optional<TOSVersionInfo> simple;       // nullopt: the plain query fails
    std::optional<std::uint32_t> productInfo;   // nullopt: GetProductInfo not bound
    std::optional<std::string> registro;        // nullopt: the key does not open
};

// Leaves dwOSVersionInfoSize as a new TOSVersionInfo has it; Ext sets the size itself.
TOSVersionInfo Plain(std::uint32_t platform, std::uint32_t major, std::uint32_t minor,
                     std::uint32_t build, std::string sp) {
    TOSVersionInfo r;
    r.dwPlatformId = platform;
    r.dwMajorVersion = major;
    r.dwMinorVersion = minor;
    r.dwBuildNumber = build;
    r.szCSDVersion = std::move(sp);
    return r;
}

TOSVersionInfoEx Ext(const TOSVersionInfo& plain, std::uint8_t productType, std::uint16_t suite) {
    TOSVersionInfoEx r;
    // Assigning through the base reference copies the shared fields, the size among them, so the
    // size must be set after this line.
    static_cast<TOSVersionInfo&>(r) = plain;
    r.dwOSVersionInfoSize = 156;
    r.wProductType = productType;
    r.wSuiteMask = suite;
    return r;
}

// Both queries answer the same system.
Sistema Both(const TOSVersionInfo& plain, std::uint8_t productType = 1, std::uint16_t suite = 0) {
    // The order follows the fields of Sistema. The last two stay empty, so GetProductInfo is
    // unbound and the registry key does not open unless With fills them in.
    return {Ext(plain, productType, suite), plain, std::nullopt, std::nullopt};
}

// The lambdas capture copies of the system, so the returned object stays usable after the argument
// is gone.
TSistemaVersion Servicios(const Sistema& s) {
    TSistemaVersion v;
    v.GetVersionExExtendido = [s](TOSVersionInfoEx& r) {
        // Like the Win32 call, the query refuses a record whose size field was not set first. The
        // ANSI structures measure 148 bytes (five 32-bit fields plus 128 characters) and 156 with
        // the extended fields. On refusal the record is left untouched.
        if (!s.extendido || r.dwOSVersionInfoSize != 156) return false;
        r = *s.extendido;
        return true;
    };
    v.GetVersionExSimple = [s](TOSVersionInfo& r) {
        if (!s.simple || r.dwOSVersionInfoSize != 148) return false;
        r = *s.simple;
        return true;
    };
    // Without a value the callback stays unassigned, which is the unbound case, and the
    // dereference inside the lambda is never reached with an empty optional. The lambda ignores
    // its arguments, so the version numbers passed to it are not checked.
    if (s.productInfo) {
        v.GetProductInfo = [s](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
            return *s.productInfo;
        };
    }
    v.LeerProductTypeRegistro = [s] { return s.registro; };
    return v;
}

// The name becomes part of the GoogleTest test name, so it must be unique and use just letters,
// digits and underscores.
struct VersionCase {
    const char* name;
    Sistema sistema;
    std::uint8_t codigo;
    std::string descripcion;
};

// GoogleTest finds this overload through the namespace of VersionCase and prints the name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

Sistema With(Sistema s, std::optional<std::uint32_t> productInfo, std::optional<std::string> registro) {
    s.productInfo = productInfo;
    s.registro = std::move(registro);
    return s;
}

const auto kXp = Plain(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 3");
const auto kSeven = Plain(VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1");
// Windows 9x puts the version in the high word of the build: 0x040A is 4.10 and 0x08AE is 2222.
// The description shows the whole number, 67766446. The A is the second character of the service
// pack text; a lone "A" gives code 2, not 3.
const auto k98 = Plain(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x040A08AE, " A ");

class Version : public testing::TestWithParam<VersionCase> {};

TEST_P(Version, CodeAndDescription) {
    const VersionCase& c = GetParam();
    // No case expects 99, so a detection that leaves the code unwritten fails even where 0 is
    // expected.
    std::uint8_t codigo = 99;
    TOSVersionInfo registro;
    std::string descripcion;
    DetectarVersionWindows(Servicios(c.sistema), codigo, registro, descripcion);
    EXPECT_EQ(codigo, c.codigo);
    EXPECT_EQ(descripcion, c.descripcion);
    // Holds also where the description shows zeros: for win32s the text says Build 0 while the
    // record carries 7.
    if (c.sistema.simple) {
        EXPECT_EQ(registro.dwBuildNumber, c.sistema.simple->dwBuildNumber) << "the caller's record is filled";
    }
}

// Empty parts of a description keep their separating spaces, so the double and triple spaces are
// part of the expected text. For seven_professional_sp1, product info 48 gives both "Professional"
// and Type:48. With product type 1 and no product info, the suite mask picks the edition: 0x200
// gives Personal, 0x300 Home Premium. With types 2 and 3 the upper-cased registry text is used, so
// "ServerNT" becomes "SERVERNTServer"; without the extended record, "WinNT" leaves no trace in the
// text. A service pack of 130 characters is cut to 128.
INSTANTIATE_TEST_SUITE_P(
    WinVersion, Version,
    testing::Values(
        VersionCase{"xp_professional_sp3", Both(kXp, 1, 0x100), 7,
                    "Windows XP Professional Service Pack 3 (V5.1-Build 2600-Type:0)"},
        VersionCase{"xp_home", Both(kXp, 1, 0x200), 7, "Windows XP Personal Service Pack 3 (V5.1-Build 2600-Type:0)"},
        VersionCase{"xp_home_premium_suite", Both(kXp, 1, 0x300), 7,
                    "Windows XP Home Premium Service Pack 3 (V5.1-Build 2600-Type:0)"},
        VersionCase{"seven_professional_sp1", With(Both(kSeven), 48, std::nullopt), 9,
                    "Windows 7 Professional Service Pack 1 (V6.1-Build 7601-Type:48)"},
        VersionCase{"nt_6_2_is_unknown", With(Both(Plain(2, 6, 2, 9200, "")), 48, std::nullopt), 0,
                    "Unknow System Professional  (V6.2-Build 9200-Type:48)"},
        VersionCase{"vista_ultimate", With(Both(Plain(2, 6, 0, 6002, "Service Pack 2")), 1, std::nullopt), 8,
                    "Windows Vista Ultimate Edition Service Pack 2 (V6.0-Build 6002-Type:1)"},
        VersionCase{"vista_without_product_info", Both(Plain(2, 6, 0, 6000, ""), 1, 0x300), 8,
                    "Windows Vista Home Premium  (V6.0-Build 6000-Type:0)"},
        VersionCase{"server_5_2_from_registry", With(Both(Plain(2, 5, 2, 3790, "Service Pack 2"), 3, 0x80),
                                                     std::nullopt, "ServerNT"),
                    0, "Unknow System SERVERNTServer Service Pack 2 (V5.2-Build 3790-Type:0)"},
        VersionCase{"workstation_product_type_from_registry",
                    With(Both(Plain(2, 5, 0, 2195, "Service Pack 4"), 2), std::nullopt, "WinNT"), 6,
                    "Windows 2000 WINNTWorkstation Service Pack 4 (V5.0-Build 2195-Type:0)"},
        VersionCase{"other_registry_value", With(Both(Plain(2, 5, 0, 2195, ""), 2), std::nullopt, "LanmanNt"), 6,
                    "Windows 2000 LANMANNT  (V5.0-Build 2195-Type:0)"},
        VersionCase{"registry_key_does_not_open", Both(Plain(2, 5, 0, 2195, ""), 3), 6,
                    "Windows 2000   (V5.0-Build 2195-Type:0)"},
        VersionCase{"nt4_without_extended_record",
                    {std::nullopt, Plain(2, 4, 0, 1381, "Service Pack 5"), std::nullopt, "WinNT"}, 5,
                    "Windows NT  Service Pack 5 (V4.0-Build 1381-Type:0)"},
        VersionCase{"nt3_is_nt", Both(Plain(2, 3, 51, 1057, "")), 5, "Windows NT Professional  (V3.51-Build 1057-Type:0)"},
        VersionCase{"windows_95", Both(Plain(1, 4, 0, 0x040003B6, "")), 1, "Windows 95   (V4.0-Build 67109814-Type:0)"},
        VersionCase{"windows_98_se", Both(k98), 3, "Windows 98 SE   A  (V4.10-Build 67766446-Type:0)"},
        VersionCase{"windows_98_empty_sp", Both(Plain(1, 4, 10, 1998, "")), 2, "Windows 98   (V4.10-Build 1998-Type:0)"},
        VersionCase{"windows_98_sp_one_char", Both(Plain(1, 4, 10, 1998, "A")), 2, "Windows 98  A (V4.10-Build 1998-Type:0)"},
        VersionCase{"millennium", Both(Plain(1, 4, 90, 3000, " ")), 4, "Windows Millennium    (V4.90-Build 3000-Type:0)"},
        VersionCase{"unlisted_9x", Both(Plain(1, 4, 20, 5, "x")), 0, "Unknow System  x (V4.20-Build 5-Type:0)"},
        VersionCase{"win32s", Both(Plain(0, 1, 3, 7, "sp")), 0, "An Other Windows   (V0.0-Build 0-Type:0)"},
        VersionCase{"unknown_platform", Both(Plain(3, 5, 1, 7, "sp")), 0, "Unknow System   (V0.0-Build 0-Type:0)"},
        VersionCase{"both_queries_fail", {std::nullopt, std::nullopt, 48, "WinNT"}, 0, "Error"},
        VersionCase{"only_the_extended_query_answers",
                    {Ext(kXp, 1, 0x100), std::nullopt, std::nullopt, std::nullopt}, 7,
                    "Windows XP Professional Service Pack 3 (V5.1-Build 2600-Type:0)"},
        VersionCase{"service_pack_text_is_cut_at_128",
                    Both(Plain(2, 5, 1, 1, std::string(130, 'x'))), 7,
                    "Windows XP Professional " + std::string(128, 'x') + " (V5.1-Build 1-Type:0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Many rows sit on either side of a change of text, such as 33 and 34, 49 and 50, or 71 and 72, so
// a range that is off by one shows up.
TEST(WinVersion, ProductTypeTexts) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "An unknown product"},
        {1, "Ultimate Edition"},
        {5, "Home Basic Edition"},
        {29, "Web Server(core installation)"},
        {33, "Server Foundation"},
        {34, "AN OTHER PRODUCT"},
        {35, "Windows Server 2008 without Hyper - V for Windows Essential Server Solutions"},
        {42, "Microsoft Hyper - V Server"},
        {43, "AN OTHER PRODUCT"},
        {46, "AN OTHER PRODUCT"},
        {47, "Starter N"},
        {48, "Professional"},
        {49, "Professional N"},
        {50, "AN OTHER PRODUCT"},
        {55, "AN OTHER PRODUCT"},
        {56, "Windows MultiPoint Server"},
        {57, "AN OTHER PRODUCT"},
        {65, "AN OTHER PRODUCT"},
        {66, "not supported"},
        {71, "not supported"},
        {72, "AN OTHER PRODUCT"},
        {0xABCDABCD, "Unlicensed product"},
    };
    for (const auto& [tipo, texto] : cases) EXPECT_EQ(TextoTipoDeProducto(tipo), texto) << tipo;
}

// PRETTY_NAME wins over NAME even when NAME comes first, and "Linux" is the last resort. Quotes
// are stripped and escaped quotes restored. The kernel text is shown whole, while its leading
// numbers fill the version: "4.19.260-rt" gives V4.19 and Build 260, and missing parts count as 0.
TEST(WinVersion, LinuxDescription) {
    struct Case {
        const char* osRelease;
        const char* kernel;
        const char* expected;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm) kernel 6.1.0-18-amd64 (V6.1-Build 0-Type:0)"},
        {"NAME=Fedora\n", "4.19.260-rt", "Fedora kernel 4.19.260-rt (V4.19-Build 260-Type:0)"},
        {"PRETTY_NAME='Single quoted'\n", "5.15", "Single quoted kernel 5.15 (V5.15-Build 0-Type:0)"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "6", "Say \"hi\" kernel 6 (V6.0-Build 0-Type:0)"},
        {"", "", "Linux kernel  (V0.0-Build 0-Type:0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescripcionLinux(c.osRelease, c.kernel), c.expected);
}

// Uses the real host, so it needs one that is not Windows. Distribution and kernel release differ
// between machines, which is why the test looks just for the fixed word between them.
TEST(WinVersion, ThisSystemIsAnotherPlatform) {
    std::uint8_t codigo = 99;
    std::string descripcion;
    ObtenerVersionWindows(codigo, descripcion);
    EXPECT_EQ(codigo, 0);
    EXPECT_NE(descripcion.find(" kernel "), std::string::npos) << descripcion;
}

}  // namespace
