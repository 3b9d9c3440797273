// The paging rules of the stopped chart: the strip window and the chart
// window inside it, how they are kept inside the data and how the keys, a
// click on the strip and a change of span move them. No drawing here: each
// step says what the chart has to draw again.
#pragma once

#include <cstdint>

// The data and the spans a step works on, taken afresh at each step.
struct TMedidasPaginado {
    double duracion = 0.0;       // seconds of data kept
    std::uint64_t muestras = 0;  // samples kept
    double frecuencia = 1.0;     // samples per second
    double anchoFija = 60.0;     // the strip's span in seconds
    double anchoGrafica = 8.0;   // the chart's span in seconds
    double scrollCorto = 1.0;    // the short step in seconds
};

// What the chart draws again after a step.
enum class TRedibujo {
    Nada,      // the step was refused
    Ventanas,  // the windows moved: the frame on the strip and the chart
    Fija,      // the strip turned its page as well
};

class TPaginadoGrafica {
public:
    // Both windows back to the start of the data.
    void ReiniciarVentanas(double anchoGrafica, double frecuencia);
    // The start, in whole seconds, of the page of width `ancho` that holds
    // the last sample, the data being cut into whole pages from its start.
    static double PaginaFinal(const TMedidasPaginado& m, double ancho);
    // Keeps both windows inside the data and works out their sample numbers.
    void AjustarVentanas(const TMedidasPaginado& m);

    TRedibujo AvanzarGraficaEn(const TMedidasPaginado& m, double paso);
    TRedibujo RetrocederScrollCorto(const TMedidasPaginado& m);
    TRedibujo RetrocederGrafica(const TMedidasPaginado& m);
    TRedibujo AvanzarFija(const TMedidasPaginado& m) { return PasoFijaAdelante(m, false); }
    TRedibujo RetrocederFija(const TMedidasPaginado& m);
    // The chart centred on sample `muestra` of the data, within the strip.
    TRedibujo UbicarGraficaEnMuestra(const TMedidasPaginado& m, double muestra);
    // The chart keeps its centre after its span changed.
    TRedibujo CentrarGrafica(const TMedidasPaginado& m);
    // The strip forward by whole spans of `ancho` until it holds the chart's
    // start.
    void AcercarFijaAGrafica(double ancho);
    // Every step direction open again (new data), the strip kept from
    // starting before the data.
    void PaginasDesdeElInicio();

    double InicioFija = 0.0, FinFija = 0.0;
    std::int32_t MuestraInicioFija = 0, MuestraFinFija = 0;
    double InicioGrafica = 0.0, FinGrafica = 0.0;
    std::int32_t MuestraInicioGrafica = 0, MuestraFinGrafica = 0;
    // Each stops repeated presses towards a limit already reached.
    bool PuedeAvanzarFija = false, PuedeRetrocederFija = false;
    bool PuedeAvanzarGrafica = false, PuedeRetrocederGrafica = false;
    std::uint32_t MuestrasPorGrafica = 0;

private:
    TRedibujo TrasAvanzarGrafica(const TMedidasPaginado& m);
    // `desdeMinimo`: how far back the chart may land when the strip turns
    // back under it (see PasoFijaAtras).
    TRedibujo TrasRetrocederGrafica(const TMedidasPaginado& m, double desdeMinimo);
    TRedibujo PasoFijaAdelante(const TMedidasPaginado& m, bool conGrafica);
    TRedibujo PasoFijaAtras(const TMedidasPaginado& m, bool conGrafica, double desdeMinimo = 0.0);
    TRedibujo TrasAvanzarFija(const TMedidasPaginado& m);
    TRedibujo TrasRetrocederFija(const TMedidasPaginado& m);
};
