// The monitor's resident configuration: one process-wide value per key of
// "Monitoreo Sylvar.INI", holding its built-in value until the first load.
// The main window copies them to and from its components; the recorder link
// reads TimeOutInPAck, CheckRXQueueInvertido and the code tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// A set of font styles.
struct TFontStyles {
    bool fsBold = false;
    bool fsItalic = false;
    bool fsUnderline = false;
    bool fsStrikeOut = false;
    bool operator==(const TFontStyles&) const = default;
};

// Bold 1, italic 2, underline 4, strike-out 8.
std::uint8_t EstiloFuenteAByte(const TFontStyles& estilo);
// The low 8 bits, taken greedily from 8 down to 1 (16 gives all four).
TFontStyles ByteAEstiloFuente(std::int32_t valor);

// "DataHolter"
extern std::int32_t DatosPorFlush;
extern std::int32_t MaximoSegundos;
// "Filtros"
extern bool Filtar50;
extern bool Filtar60;
extern bool FiltarMusculo;
extern bool FiltarBase;
extern std::uint8_t NivelFiltroLP;
extern std::uint8_t NivelFiltroHP;
// "Fija" (colours are 0x00BBGGRR)
extern bool FijaVisible;
extern std::uint32_t FijaColorFondo;
extern std::uint32_t FijaColorCuadro;
extern double FijaAnchoTotalEnSeg;
extern double FijaScrollCortoEnSeg;
extern std::int32_t FijaAltoEnPix;
extern double FijamVPorCanal;
// "FijaFuente"
extern std::uint8_t FijaFuenteCharset;
extern std::uint32_t FijaFuenteColor;
extern std::int32_t FijaFuenteHeight;
extern std::string FijaFuenteName;
extern TFontStyles FijaFuenteStyle;
// "Grilla"
extern std::uint32_t GrillaColorFondo;
extern std::uint32_t GrillaColor1mm;
extern std::uint32_t GrillaColor5mm;
extern std::uint32_t GrillaColor25mm;
extern bool GrillaMostrar;
extern bool GrillaMostrar1mm;
extern bool Grilla1mmEnLineas;
extern std::int32_t GrillaAncho1mm;
extern std::int32_t GrillaAncho5mm;
extern std::int32_t GrillaAncho25mm;
extern std::int32_t GrillaAncho1mmPuntos;
// "Grafica"
extern double GraficaAnchoTotalEnSeg;
extern double GraficammPormV;
// "GraficaFuente"
extern std::uint8_t GraficaFuenteCharset;
extern std::uint32_t GraficaFuenteColor;
extern std::int32_t GraficaFuenteHeight;
extern std::string GraficaFuenteName;
extern TFontStyles GraficaFuenteStyle;
// "Puerto"
extern std::int32_t MSecPuertoCompatible;
extern std::int32_t MSecEsperaDeDatos;
extern std::int32_t PuertoCOMIndex;
extern std::int32_t TimeOutACK;
extern std::int32_t TimeOutInPAck;
extern double MinTIEMPOinput;
extern std::int32_t BPS;
extern std::string HolterSYLVAR;                  // key "Holter SYLVAR"
extern bool BuscarSI;
extern bool BuscarCOM;
extern std::uint8_t EstadoDespuesDeTimeOUTADQ;    // key "Estado Despues De TimeOUT ADQ"
extern bool CheckRXQueueInvertido;
// Code tables of the recorder's parameter frame, indexed as in the key
// names "FM_n", "LBS_n", "Ganancia_n". They hold 0 until
// InicializarCodificaciones (or a load) fills them.
extern std::array<std::int32_t, 4> FM_n;
extern std::array<std::int32_t, 8> LBS_n;
extern std::array<std::int32_t, 8> Ganancia_n;

// The folder of the INI file: the data folder (empty when there is none:
// then loading and saving leave the file alone).
std::string DirectorioConfiguracion();
// The code tables' built-in values.
void InicializarCodificaciones();
// Reads every value from the file; a missing key leaves its value as it is.
// An unreadable file, and one read without its lock because another program
// held it, is reported through the program's message dialog.
void CargarIniResidente();
// Writes every value (creating the data folder first); the file is rewritten
// only when a value differs. Errors go to the program's message dialog.
void GuardarIniResidente();
