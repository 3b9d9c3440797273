/*
 * Holds the program's settings as plain global variables and moves them between memory and an INI
 * file in the data folder. One table pairs a section and key with the address of its variable;
 * loading and saving both walk that table, so a setting added there is handled in both directions.
 * The type of the variable picks how a value is read or written. Loading first refills the code
 * tables, then lets the file override them. Failures in either direction end in a message box and
 * are not passed on to the caller.
 */
#include "settings/UnitINIResidente.h"

#include "FastIniFile.h"
#include "MessageHook.h"
#include "UnitCorvane.h"
#include "Unit_Diccionario.h"

#include <exception>
#include <variant>
#include <vector>

// The initial values from here on double as the defaults of the file: a key that is missing when
// the settings are loaded leaves its variable as it was.
std::int32_t DatosPorFlush = 10;
std::int32_t MaximoSegundos = 120;
bool Filtar50 = false;
bool Filtar60 = true;
bool FiltarMusculo = true;
bool FiltarBase = true;
std::uint8_t NivelFiltroLP = 3;
std::uint8_t NivelFiltroHP = 3;
bool FijaVisible = true;
std::uint32_t FijaColorFondo = 0x161616;
std::uint32_t FijaColorCuadro = 0x00FF00;
double FijaAnchoTotalEnSeg = 60.0;
double FijaScrollCortoEnSeg = 1.0;
std::int32_t FijaAltoEnPix = 100;
double FijamVPorCanal = 4.0;
std::uint8_t FijaFuenteCharset = 1;
std::uint32_t FijaFuenteColor = 0x80FFFF;
std::int32_t FijaFuenteHeight = -11;
std::string FijaFuenteName = "ARIAL";
TFontStyles FijaFuenteStyle{};
std::uint32_t GrillaColorFondo = 0x161616;
std::uint32_t GrillaColor1mm = 0x353535;
std::uint32_t GrillaColor5mm = 0x353535;
std::uint32_t GrillaColor25mm = 0x353535;
bool GrillaMostrar = true;
bool GrillaMostrar1mm = true;
bool Grilla1mmEnLineas = false;
std::int32_t GrillaAncho1mm = 1;
std::int32_t GrillaAncho5mm = 1;
std::int32_t GrillaAncho25mm = 2;
std::int32_t GrillaAncho1mmPuntos = 1;
double GraficaAnchoTotalEnSeg = 8.0;
double GraficammPormV = 10.0;
std::uint8_t GraficaFuenteCharset = 1;
std::uint32_t GraficaFuenteColor = 0x80FFFF;
std::int32_t GraficaFuenteHeight = -11;
std::string GraficaFuenteName = "ARIAL";
TFontStyles GraficaFuenteStyle{};
std::int32_t MSecPuertoCompatible = 1000;
std::int32_t MSecEsperaDeDatos = 1000;
std::int32_t PuertoCOMIndex = 9;
std::int32_t TimeOutACK = 500;
std::int32_t TimeOutInPAck = 1000;
double MinTIEMPOinput = 0.02;
std::int32_t BPS = 460800;
std::string HolterSYLVAR = "Holter SYLVAR";
bool BuscarSI = true;
bool BuscarCOM = false;
std::uint8_t EstadoDespuesDeTimeOUTADQ = 0;
bool CheckRXQueueInvertido = false;
// These three tables start as zeros and get usable numbers only from InicializarCodificaciones,
// which CargarIniResidente runs first. Code that divides by a gain has to come after that call.
std::array<std::int32_t, 4> FM_n{};
std::array<std::int32_t, 8> LBS_n{};
std::array<std::int32_t, 8> Ganancia_n{};

namespace {

constexpr const char* kArchivoIni = "Monitoreo Sylvar.INI";
constexpr unsigned kFlagsError = mirevo_msg::MB_OK | mirevo_msg::MB_ICONERROR;

// Integers, colours (unsigned), bytes, booleans, reals, texts and font styles:
// the kind of a value follows from the type of its variable.
using Dato = std::variant<std::int32_t*, std::uint32_t*, std::uint8_t*, bool*, double*,
                          std::string*, TFontStyles*>;

// One row of the table. The pointer in dato owns nothing: it refers to a global above, which
// outlives any copy of the row, so the list can be built afresh for each load or save.
struct Valor {
    std::string seccion;
    std::string clave;
    Dato dato;
    bool soloPositivo = false;  // a gain code that is 0 or below would divide by zero
};

// Every value in the order in which it is loaded and saved; that order also
// lays out a file that the program creates.
std::vector<Valor> Valores() {
    // The address alone selects the alternative of Dato, so &BPS is handled as an integer and
    // &GrillaMostrar as a boolean without a tag. Section and key texts are the file's format: once
    // a key is renamed, a value saved under the old text is no longer found and the current
    // content stays.
    std::vector<Valor> v = {
        {"DataHolter", "DatosPorFlush", &DatosPorFlush},
        {"DataHolter", "MaximoSegundos", &MaximoSegundos},
        {"Filtros", "Filtar50", &Filtar50},
        {"Filtros", "Filtar60", &Filtar60},
        {"Filtros", "FiltarMusculo", &FiltarMusculo},
        {"Filtros", "FiltarBase", &FiltarBase},
        {"Filtros", "NivelFiltroLP", &NivelFiltroLP},
        {"Filtros", "NivelFiltroHP", &NivelFiltroHP},
        {"Fija", "FijaVisible", &FijaVisible},
        {"Fija", "FijaColorFondo", &FijaColorFondo},
        {"Fija", "FijaColorCuadro", &FijaColorCuadro},
        {"Fija", "FijaAnchoTotalEnSeg", &FijaAnchoTotalEnSeg},
        {"Fija", "FijaScrollCortoEnSeg", &FijaScrollCortoEnSeg},
        {"Fija", "FijaAltoEnPix", &FijaAltoEnPix},
        {"Fija", "FijamVPorCanal", &FijamVPorCanal},
        {"FijaFuente", "FijaFuenteCharset", &FijaFuenteCharset},
        {"FijaFuente", "FijaFuenteColor", &FijaFuenteColor},
        {"FijaFuente", "FijaFuenteHeight", &FijaFuenteHeight},
        {"FijaFuente", "FijaFuenteName", &FijaFuenteName},
        {"FijaFuente", "FijaFuenteStyle", &FijaFuenteStyle},
        {"Grilla", "GrillaColorFondo", &GrillaColorFondo},
        {"Grilla", "GrillaColor1mm", &GrillaColor1mm},
        {"Grilla", "GrillaColor5mm", &GrillaColor5mm},
        {"Grilla", "GrillaColor25mm", &GrillaColor25mm},
        {"Grilla", "GrillaMostrar", &GrillaMostrar},
        {"Grilla", "GrillaMostrar1mm", &GrillaMostrar1mm},
        {"Grilla", "Grilla1mmEnLineas", &Grilla1mmEnLineas},
        {"Grilla", "GrillaAncho1mm", &GrillaAncho1mm},
        {"Grilla", "GrillaAncho5mm", &GrillaAncho5mm},
        {"Grilla", "GrillaAncho25mm", &GrillaAncho25mm},
        {"Grilla", "GrillaAncho1mmPuntos", &GrillaAncho1mmPuntos},
        {"Grafica", "GraficaAnchoTotalEnSeg", &GraficaAnchoTotalEnSeg},
        {"Grafica", "GraficammPormV", &GraficammPormV},
        {"GraficaFuente", "GraficaFuenteCharset", &GraficaFuenteCharset},
        {"GraficaFuente", "GraficaFuenteColor", &GraficaFuenteColor},
        {"GraficaFuente", "GraficaFuenteHeight", &GraficaFuenteHeight},
        {"GraficaFuente", "GraficaFuenteName", &GraficaFuenteName},
        {"GraficaFuente", "GraficaFuenteStyle", &GraficaFuenteStyle},
        {"Puerto", "MSecPuertoCompatible", &MSecPuertoCompatible},
        {"Puerto", "MSecEsperaDeDatos", &MSecEsperaDeDatos},
        {"Puerto", "PuertoCOMIndex", &PuertoCOMIndex},
        {"Puerto", "TimeOutACK", &TimeOutACK},
        {"Puerto", "TimeOutInPAck", &TimeOutInPAck},
        {"Puerto", "MinTIEMPOinput", &MinTIEMPOinput},
        {"Puerto", "BPS", &BPS},
        {"Puerto", "Holter SYLVAR", &HolterSYLVAR},
        {"Puerto", "BuscarSI", &BuscarSI},
        {"Puerto", "BuscarCOM", &BuscarCOM},
        {"Puerto", "Estado Despues De TimeOUT ADQ", &EstadoDespuesDeTimeOUTADQ},
    };
    for (std::size_t n = 0; n < FM_n.size(); ++n) {
        v.push_back({"Codificacion Frecuencias De Muestreo", "FM_" + std::to_string(n), &FM_n[n]});
    }
    for (std::size_t n = 0; n < LBS_n.size(); ++n) {
        v.push_back({"Codificacion LBS", "LBS_" + std::to_string(n), &LBS_n[n]});
    }
    // The trailing true sets soloPositivo for the gains alone. With Ganancia_3=0 in the file the
    // entry keeps the 2 it got from InicializarCodificaciones.
    for (std::size_t n = 0; n < Ganancia_n.size(); ++n) {
        v.push_back({"Codificacion Ganancia", "Ganancia_" + std::to_string(n), &Ganancia_n[n], true});
    }
    v.push_back({"Puerto", "CheckRXQueueInvertido", &CheckRXQueueInvertido});
    return v;
}

// Reads one value with its current content as the default.
void Leer(TFastIniFile& ini, const Valor& v) {
    const std::string& s = v.seccion;
    const std::string& k = v.clave;
    std::visit(
        [&](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            // Each branch is chosen at compile time from the variable's type, and the last one
            // stands for TFontStyles. A new type in Dato falls into that last branch, so it needs
            // its own branch here and in Escribir. Bytes keep only the low eight bits of the
            // number read: 259 becomes 3.
            if constexpr (std::is_same_v<T, std::int32_t>) {
                const std::int32_t leido = ini.ReadInteger(s, k, *p);
                if (!v.soloPositivo || leido > 0) *p = leido;
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                *p = static_cast<std::uint32_t>(ini.ReadInteger(s, k, static_cast<std::int32_t>(*p)));
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                *p = static_cast<std::uint8_t>(ini.ReadInteger(s, k, *p) & 0xFF);
            } else if constexpr (std::is_same_v<T, bool>) {
                *p = ini.ReadBool(s, k, *p);
            } else if constexpr (std::is_same_v<T, double>) {
                *p = ini.ReadFloat(s, k, *p);
            } else if constexpr (std::is_same_v<T, std::string>) {
                *p = ini.ReadString(s, k, *p);
            } else {
                *p = ByteAEstiloFuente(ini.ReadInteger(s, k, EstiloFuenteAByte(*p)));
            }
        },
        v.dato);
}

// Mirror of Leer: each type has to be written in the form in which it is read there, or a saved
// setting would not come back the same.
void Escribir(TFastIniFile& ini, const Valor& v) {
    const std::string& s = v.seccion;
    const std::string& k = v.clave;
    std::visit(
        [&](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            // A byte widens to an integer without loss, so both types share one branch.
            if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint8_t>) {
                ini.WriteInteger(s, k, *p);
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                // Colours go through the signed type in both directions. One with the top bit set
                // is stored as a negative number, 0xFF000005 as -16777211, and the cast in Leer
                // restores the same bits.
                ini.WriteInteger(s, k, static_cast<std::int32_t>(*p));
            } else if constexpr (std::is_same_v<T, bool>) {
                ini.WriteBool(s, k, *p);
            } else if constexpr (std::is_same_v<T, double>) {
                ini.WriteFloat(s, k, *p);
            } else if constexpr (std::is_same_v<T, std::string>) {
                ini.WriteString(s, k, *p);
            } else {
                ini.WriteInteger(s, k, EstiloFuenteAByte(*p));
            }
        },
        v.dato);
}

}  // namespace

// Packs the four flags into one number, one bit each: bold with underline gives 1 + 4 = 5.
std::uint8_t EstiloFuenteAByte(const TFontStyles& estilo) {
    return static_cast<std::uint8_t>((estilo.fsBold ? 1 : 0) | (estilo.fsItalic ? 2 : 0) |
                                     (estilo.fsUnderline ? 4 : 0) | (estilo.fsStrikeOut ? 8 : 0));
}

// Undoes EstiloFuenteAByte by subtracting weights from the largest down. 13 takes strikeout (5
// left), then underline (1 left), skips italic and takes bold.
TFontStyles ByteAEstiloFuente(std::int32_t valor) {
    // Only the low byte counts, so 256 gives a style with no flags. The results match the single
    // bits for 0 to 15; from 16 to 255 enough remains after each subtraction to set all four
    // flags.
    int v = valor & 0xFF;
    TFontStyles estilo;
    const std::pair<int, bool TFontStyles::*> pesos[] = {{8, &TFontStyles::fsStrikeOut},
                                                         {4, &TFontStyles::fsUnderline},
                                                         {2, &TFontStyles::fsItalic},
                                                         {1, &TFontStyles::fsBold}};
    // The weights must stay in descending order: starting with 1, a value of 8 would set bold
    // first.
    for (const auto& [peso, miembro] : pesos) {
        if (v >= peso) {
            estilo.*miembro = true;
            v -= peso;
        }
    }
    return estilo;
}

// An empty result means there is no folder to use, and both loading and saving test for it before
// touching a file.
std::string DirectorioConfiguracion() { return DirectorioDeDatos(); }

// Puts the starting numbers into the code tables, discarding what they held. The other settings
// have no such reset, so on a second load a missing key keeps its current value, while a missing
// table entry returns to the number given here.
void InicializarCodificaciones() {
    FM_n = {256, 300, 500, 1000};
    LBS_n.fill(1262796);
    Ganancia_n = {1, 1, 1, 2, 4, 8, 16, 32};
}

void CargarIniResidente() {
    // Comes before the folder check and the file, so the tables are filled even when nothing can
    // be read, and Leer finds these numbers as its defaults.
    InicializarCodificaciones();
    const std::string directorio = DirectorioConfiguracion();
    if (directorio.empty()) {
        return;  // no data folder (already reported): the values stay as they are
    }
    // The name is appended directly, so the folder text has to end with its separator for the file
    // to lie inside it. GuardarIniResidente joins them the same way.
    const std::string ruta = directorio + kArchivoIni;
    try {
        TFastIniFile ini(ruta);
        // Values are stored one by one: if an exception interrupts the loop, the settings already
        // read stay changed and the rest keep their previous content.
        for (const Valor& v : Valores()) Leer(ini, v);
        // Read all the same, without waiting longer for another program.
        if (!ini.LoadWarning().empty()) {
            mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog,
                             Diccionario.TxtErrorAlCargarIni() + "\r" + ini.LoadWarning(), Diccionario.TxtError(),
                             kFlagsError);
        }
    } catch (const std::exception& e) {
        mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog,
                         Diccionario.TxtErrorAlCargarIni() + "\r" + e.what(), Diccionario.TxtError(),
                         kFlagsError);
    }
}

void GuardarIniResidente() {
    const std::string directorio = DirectorioConfiguracion();
    if (directorio.empty()) {
        return;  // no data folder (already reported): nothing is written
    }
    try {
        // Runs before the file is opened, and inside the try so that a failure to create the
        // folder is reported like a failed write.
        CrearDirectorioDeDatos(directorio);
        TFastIniFile ini(directorio + kArchivoIni);
        for (const Valor& v : Valores()) Escribir(ini, v);
        // Follows the last Escribir so that one update covers the whole table. An exception before
        // this point skips it.
        ini.UpdateFile();
    } catch (const std::exception& e) {
        mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog,
                         Diccionario.TxtErrorAlGuardarIni() + "\r" + e.what(), Diccionario.TxtError(),
                         kFlagsError);
    }
}
