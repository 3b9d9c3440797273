// The monitor's ECG display: an overview strip across the top and the chart
// below it on a paper grid of 1, 5 and 25 mm at 25 mm/s. While the holder is
// stopped both show windows of the kept samples, paged by keys and mouse;
// while it acquires both sweep the incoming samples from left to right.
// Everything is drawn into off-screen layers; painting only copies them.
#pragma once

#include "TiposArreglos.h"
#include "TiposEventos.h"
#include "chart/PaginadoGrafica.h"
#include "holder/UDataHolter.h"
#include "vcl/Canvas.h"
#include "vcl/Colores.h"
#include "vcl/Panel.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace grafica {

inline constexpr vcl::TColor clLime = 0x00FF00;
inline constexpr vcl::TColor clYellow = 0x00FFFF;
inline constexpr vcl::TColor clFuchsia = 0xFF00FF;
inline constexpr vcl::TColor clRed = 0x0000FF;

}  // namespace grafica

// A font as the forms describe it: Height below 0 is the character height in
// pixels, above 0 the cell height.
struct TFuente {
    std::uint8_t Charset = 1;
    vcl::TColor Color = grafica::clLime;
    std::int32_t Height = -11;
    std::string Name = "ARIAL";
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QFont AQFont() const;
    bool operator==(const TFuente&) const = default;
};

// One record of the packet view (40 bytes as the recorder's data file has it).
#pragma pack(push, 1)
struct TPaqueteHolterBIN {
    std::uint16_t Estado = 0;
    std::uint16_t reservado0 = 0;
    std::int32_t ValorT = 0;
    std::array<std::uint8_t, 5> Banderas{};  // EVT, LBO, SVS, SEC, OSC
    std::uint8_t reservado1 = 0;
    std::uint16_t NumeroDeSerie = 0xFFFF;
    std::uint16_t NumeroDeRegistro = 0;
    std::uint16_t CRC = 0;
    std::array<std::uint8_t, 4> reservado2{};
    double Hora = 0.0;
    std::uint8_t SerieEnRojo = 0;
    std::uint8_t RegistroEnRojo = 0;
    std::array<std::uint8_t, 6> reservado3{};
};
#pragma pack(pop)
static_assert(sizeof(TPaqueteHolterBIN) == 40);
using TarrayOfTPaqueteHolterBIN = std::vector<TPaqueteHolterBIN>;

// "dd/mm/yy hh:nn:ss"-style formatting of a TDateTime (days since
// 1899-12-30); knows the tokens the chart uses: dd mm yy hh nn ss zzz.
std::string FormatDateTime(const std::string& formato, double fecha);

class TGraficaHolterOnLinePrueba;

// The paging rules and the windows' state come from TPaginadoGrafica; the
// chart draws what they say.
class TGraficaHolterOnLine : public vcl::Panel, private TPaginadoGrafica {
public:

    explicit TGraficaHolterOnLine(QWidget* owner = nullptr);
    ~TGraficaHolterOnLine() override;

    // ---- holder
    TDataHolterONLINE* DataHolterONLINE() const;
    void SetDataHolterONLINE(TDataHolterONLINE* holder);

    // ---- strip
    bool FijaVisible() const { return FijaVisible_; }
    void SetFijaVisible(bool v);
    vcl::TColor FijaColorFondo() const { return FijaColorFondo_; }
    void SetFijaColorFondo(vcl::TColor c);
    vcl::TColor FijaColorCuadro() const { return FijaColorCuadro_; }
    void SetFijaColorCuadro(vcl::TColor c);
    // The strip's drawing font, changed in place by callers.
    TFuente& FijaFuente() { return FuenteFija; }
    void SetFijaFuente(const TFuente& f);
    double FijaAnchoTotalEnSeg() const { return FijaAnchoTotalEnSeg_; }
    void SetFijaAnchoTotalEnSeg(double v);
    double FijaScrollCortoEnSeg() const { return FijaScrollCortoEnSeg_; }
    void SetFijaScrollCortoEnSeg(double v);
    std::int32_t FijaAltoEnPix() const { return FijaAltoEnPix_; }
    void SetFijaAltoEnPix(std::int32_t v);
    double FijamVPorCanal() const { return FijamVPorCanal_; }
    void SetFijamVPorCanal(double v);

    // ---- grid
    vcl::TColor GrillaColorFondo() const { return GrillaColorFondo_; }
    void SetGrillaColorFondo(vcl::TColor c);
    vcl::TColor GrillaColor1mm() const { return GrillaColor1mm_; }
    void SetGrillaColor1mm(vcl::TColor c);
    vcl::TColor GrillaColor5mm() const { return GrillaColor5mm_; }
    void SetGrillaColor5mm(vcl::TColor c);
    vcl::TColor GrillaColor25mm() const { return GrillaColor25mm_; }
    void SetGrillaColor25mm(vcl::TColor c);
    bool GrillaMostrar() const { return GrillaMostrar_; }
    void SetGrillaMostrar(bool v);
    bool GrillaMostrar1mm() const { return GrillaMostrar1mm_; }
    void SetGrillaMostrar1mm(bool v);
    bool Grilla1mmEnLineas() const { return Grilla1mmEnLineas_; }
    void SetGrilla1mmEnLineas(bool v);
    std::int32_t GrillaAncho1mm() const { return GrillaAncho1mm_; }
    void SetGrillaAncho1mm(std::int32_t v);
    std::int32_t GrillaAncho5mm() const { return GrillaAncho5mm_; }
    void SetGrillaAncho5mm(std::int32_t v);
    std::int32_t GrillaAncho25mm() const { return GrillaAncho25mm_; }
    void SetGrillaAncho25mm(std::int32_t v);
    std::int32_t GrillaAncho1mmPuntos() const { return GrillaAncho1mmPuntos_; }
    void SetGrillaAncho1mmPuntos(std::int32_t v);

    // ---- texts (stored only; the main window fills them from the dictionary)
    std::string TextoMinutos = "min";
    std::string textoAumentar = "Aumentar";
    std::string textoDisminuir = "Disminuir";
    std::string textoHabilitarCanales = "Habilitar Canales";
    std::string textoInvertirCanal = "Invertir Canal";
    std::string textoTodos = "Todos";
    std::string textoGraficarCanales = "Graficar Canales";
    std::string textoseg = "seg";
    std::string textommmV = "[mm/mV]";
    std::string textommseg = "[mm/seg";
    std::string textoCargando = "Cargando";
    std::string textoProcesando = "Procesando";

    // ---- chart
    TFuente& GraficaFuente() { return FuenteGrafica; }
    void SetGraficaFuente(const TFuente& f);
    double GraficaAnchoTotalEnSeg() const { return GraficaAnchoTotalEnSeg_; }
    void SetGraficaAnchoTotalEnSeg(double v);
    double GraficammPormV() const { return GraficammPormV_; }
    void SetGraficammPormV(double v);

    TNotifyEvent CambioFijaAnchoTotalSeg;
    TNotifyEvent CambioFijamVPorCanal;
    TNotifyEvent CambioOpcionesCanal;
    TNotifyEvent CambioEnCantidadDeCanales;
    TNotifyEvent CambioGraficaAnchoTotalEnSeg;
    TNotifyEvent CambioGraficammPormV;

    bool permitirMedidas = false;
    bool ColorearTrazos = false;
    bool MostrarBloques = false;

    // ---- channel slots 1..12
    TOpcionesCanal GetOpcionesCanal(std::int32_t slot) const;
    void SetOpcionesCanal(std::int32_t slot, TOpcionesCanal opciones);
    std::int32_t GraficarCanal() const { return GraficarCanal_; }
    void SetGraficarCanal(std::int32_t k);

    // ---- paging (keys of the main window)
    void AvanzarScrollCorto();
    void RetrocederScrollCorto();
    void AvanzarGrafica();
    void RetrocederGrafica();
    void AvanzarFija();
    void RetrocederFija();

    // ---- menus: built afresh at every opening; the click handlers take
    // the item's tag.
    void ConstruirMenuFija(QMenu& menu);
    void ConstruirMenuGrafica(QMenu& menu);
    void MenuFijaClick(std::int32_t tag);
    void MenuGraficaClick(std::int32_t tag);

    // ---- mouse (the paint boxes route their events here)
    void FijaMouseDown(Qt::MouseButton boton, int x, int y);
    void FijaMouseMove(int x, int y);
    void FijaMouseUp();
    void GraficaMouseDown(Qt::MouseButton boton, int x, int y);
    void GraficaMouseMove(int x, int y);
    void GraficaMouseUp();

    const std::string& TextoMedida() const { return TextoMedida_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TGraficaHolterOnLinePrueba;
    class TCajaDePintura;

    // One sweeping view's parts (chart or strip).
    struct TVistaBarrido;

    // holder notifications
    void DataHolterChangeProcesando(bool valor);
    void DataHolterChangeDATA();
    void DataHolterChangeONLINE();
    void DataHolterChangePonerBuffer(std::int32_t n);
    void DataHolterChangeReProceso();

    bool EnLinea() const;
    void ReiniciarCanales();
    void AcomodarPaneles();
    void ContarCanales();
    void EscalaFija();
    void EscalaGrafica();
    void DibujarGrilla();
    void DibujarLineasGrilla(vcl::TCanvas& canvas, double s, int W1, int H1);
    void CalcularPuntosFija();
    void CalcularPuntosGrafica();
    void ComponerGrafica();
    void DibujarTrazosGrafica();
    void DibujarOverlay(vcl::TCanvas& canvas, QImage& bmp, const std::string& texto);
    void DibujarMedida(vcl::TCanvas& canvas, QImage& bmp);
    void DibujarFija();
    void DibujarTrazosFija();
    void DibujarPaquetes(vcl::TCanvas& canvas);
    void ComponerFija();
    void FondoGrafica();
    void MarcoDeGrafica(bool conGrafica);
    void MostrarGrafica();
    void MostrarFija();
    void RedibujarFija();
    void RedibujarGrafica();
    void ReconstruirFija();
    void RefrescarFija();
    void RefrescarGrafica();

    // windows and paging
    // The data and spans the paging rules work on (a holder is needed).
    TMedidasPaginado Medidas() const;
    // Draws again what a paging step asks for.
    void Redibujar(TRedibujo redibujo);
    // The windows kept inside the data, and drawn; nothing without a holder.
    void AjustarVentanas();
    // A paging key's step, offline only.
    void Paginar(TRedibujo (TPaginadoGrafica::*paso)(const TMedidasPaginado&));
    void UbicarGraficaEnFija(int x);
    void TrasCambioDeCanales();
    void CalcularMedida();

    // sweep
    void IniciarBarridoGrafica();
    void IniciarBarridoFija();
    void MostrarBarridoGrafica();
    void MostrarBarridoFija();
    void BarridoGrafica();
    void BarridoFija();
    void Barrido(bool esGrafica);

    // drawing helpers
    // Colour of each drawn trace and label by its slot (slots 1, 2, 3 give
    // yellow, fuchsia, white; later slots keep the colour in force).
    std::vector<vcl::TColor> ColoresPorSlot(vcl::TColor inicial) const;
    std::vector<std::int32_t> SlotsDibujados() const;
    void DibujarPolilineas(vcl::TCanvas& canvas, const TArrayOfTArrayOfTpoint& lista,
                           const std::vector<std::size_t>& origen, const std::vector<vcl::TColor>& colores,
                           vcl::TColor pluma, int alto);
    void DibujarEtiquetas(vcl::TCanvas& canvas, bool esGrafica);
    static std::vector<std::size_t> Partir(TArrayOfTArrayOfTpoint& lista);
    double TiempoAbsoluto(double segundos) const;
    TArrayOfInteger OffsetsY(std::int32_t altoCanal) const;

    // ---- owned objects
    TLinkDataHolter EnlaceDataHolter;
    TDataHolterONLINE* DataHolter_ = nullptr;
    TCajaDePintura* PaintBoxFija = nullptr;     // child widget, owned by Qt's parent
    TCajaDePintura* PaintBoxGrafica = nullptr;  // child widget, owned by Qt's parent
    TFuente FuenteFija;
    TFuente FuenteGrafica;
    QImage BmpFija, BmpFijaVista, BmpFijaFondo, BmpFijaOnLine;
    QImage BmpGrilla, BmpGrafica, BmpGraficaFondo, BmpGraficaOnLine;

    // ---- properties
    bool FijaVisible_ = true;
    vcl::TColor FijaColorFondo_ = 0x800000;
    vcl::TColor FijaColorCuadro_ = grafica::clLime;
    double FijaAnchoTotalEnSeg_ = 60.0;
    double FijaScrollCortoEnSeg_ = 1.0;
    std::int32_t FijaAltoEnPix_ = 200;
    double FijamVPorCanal_ = 4.0;
    vcl::TColor GrillaColorFondo_ = 0x800000;
    vcl::TColor GrillaColor1mm_ = 0xB00000;
    vcl::TColor GrillaColor5mm_ = 0xB00000;
    vcl::TColor GrillaColor25mm_ = 0xB00000;
    bool GrillaMostrar_ = true;
    bool GrillaMostrar1mm_ = true;
    bool Grilla1mmEnLineas_ = false;
    std::int32_t GrillaAncho1mm_ = 1;
    std::int32_t GrillaAncho5mm_ = 1;
    std::int32_t GrillaAncho25mm_ = 2;
    std::int32_t GrillaAncho1mmPuntos_ = 1;
    double GraficaAnchoTotalEnSeg_ = 8.0;
    double GraficammPormV_ = 10.0;

    // ---- state
    bool Creada = false;
    QSize TamanoAcomodado;
    TOpcionesCanales OpcionesCanales{};
    std::uint8_t CanalesGraficados = 0;
    QRect MarcoGrafica;
    TArrayOfTArrayOfTpoint PuntosFija, PuntosFija2;
    std::vector<std::size_t> OrigenFija, OrigenFija2;
    double AnchoFija = 60.0;
    double PixelesPorSegFija = 50.0;
    double PixelesPormVFija = 50.0;
    std::int32_t GraficarCanal_ = 0;
    std::int32_t AltoUtilFija = 0;
    std::int32_t AltoCanalFija = 0;
    std::int32_t AltoCanalGrafica = 0;
    bool ArrastrandoEnFija = false;
    TArrayOfTArrayOfTpoint PuntosGrafica, PuntosGrafica2, PuntosBloques;
    std::vector<std::size_t> OrigenGrafica, OrigenGrafica2;
    double mmPorSeg = 25.0;
    double PixelesPormVGrafica = 50.0;
    double PixelesPorSegGrafica = 0.0;
    double InicioGraficaDibujada = 0.0;
    std::int32_t MuestraInicioGraficaDibujada = 0, MuestraFinGraficaDibujada = 0;
    double PixelesPorMm = 5.0;
    bool Procesando = false;
    bool CursorDeEspera = false;
    TarrayOfTPaqueteHolterBIN Paquetes;
    TArrayOfTArrayOfInteger IndicesPaquetes;

    // measuring
    std::int32_t MedidaX1 = 0, MedidaY1 = 0, MedidaX2 = 0, MedidaY2 = 0;
    std::string TextoMedida_;
    bool BotonMedida = false, MedidaActiva = false, MedidaHecha = false;

    // sweep counters: 64-bit, so a run of weeks never overflows them
    std::int64_t ContadorGrafica = 0, ContadorFija = 0;
    std::int64_t PendientesGrafica = 0, PendientesFija = 0;
};
