#include "chart/PaginadoGrafica.h"

#include "holder/UPuntos.h"

#include <algorithm>
#include <cmath>

void TPaginadoGrafica::ReiniciarVentanas(double anchoGrafica, double frecuencia) {
    InicioFija = 0.0;
    InicioGrafica = 0.0;
    PuedeAvanzarFija = PuedeRetrocederFija = PuedeAvanzarGrafica = PuedeRetrocederGrafica = true;
    MuestrasPorGrafica = static_cast<std::uint32_t>(std::max(Redondear(anchoGrafica * frecuencia), 0));
}

double TPaginadoGrafica::PaginaFinal(const TMedidasPaginado& m, double ancho) {
    const std::int64_t K = Redondear64(m.frecuencia * ancho);
    // A page of no samples has no last page: start at the beginning.
    if (K <= 0 || m.muestras == 0) {
        return 0.0;
    }
    // The last page is the one that holds the last sample: data of whole
    // pages must not end on an empty page past the recording.
    const auto k = static_cast<std::uint64_t>(K);
    return static_cast<double>(Redondear64(static_cast<double>((m.muestras - 1) / k * k) / m.frecuencia));
}

void TPaginadoGrafica::AjustarVentanas(const TMedidasPaginado& m) {
    const double D = m.duracion;
    const double fs = m.frecuencia;
    // Both windows are kept inside the recording the same way: past the end
    // they go to the last whole page, before the start to 0. The chart's last
    // page is taken no further back than `desde`, the strip's start: a chart
    // before its strip's page would leave the page it was paged to.
    const auto ajustar = [&](double L, double desde, double& inicio, double& fin, std::int32_t& muestraInicio,
                             std::int32_t& muestraFin, bool& puedeAvanzar, bool& puedeRetroceder) {
        if (D - L < inicio) {
            inicio = std::max(PaginaFinal(m, L), desde);
            puedeAvanzar = false;
        }
        if (inicio < 0) {
            inicio = 0;
            puedeRetroceder = false;
        }
        fin = inicio + L;
        muestraInicio = Redondear(fs * inicio);
        muestraFin = Redondear(fs * fin);
    };
    ajustar(m.anchoFija, 0.0, InicioFija, FinFija, MuestraInicioFija, MuestraFinFija, PuedeAvanzarFija,
            PuedeRetrocederFija);
    ajustar(m.anchoGrafica, InicioFija, InicioGrafica, FinGrafica, MuestraInicioGrafica, MuestraFinGrafica,
            PuedeAvanzarGrafica, PuedeRetrocederGrafica);
}

// Forward while the strip's start plus the step still leaves a whole chart
// before the end.
TRedibujo TPaginadoGrafica::AvanzarGraficaEn(const TMedidasPaginado& m, double paso) {
    if (!(PuedeAvanzarGrafica && InicioFija + paso < m.duracion - m.anchoGrafica)) {
        return TRedibujo::Nada;
    }
    InicioGrafica += paso;
    return TrasAvanzarGrafica(m);
}

// A step back never lands further back than one chart width before where the
// chart was: the window just before it, no sample skipped.
TRedibujo TPaginadoGrafica::RetrocederScrollCorto(const TMedidasPaginado& m) {
    if (!(PuedeRetrocederGrafica && InicioGrafica - m.scrollCorto >= 0)) {
        return TRedibujo::Nada;
    }
    const double antes = InicioGrafica;
    InicioGrafica -= m.scrollCorto;
    return TrasRetrocederGrafica(m, antes - m.anchoGrafica);
}

TRedibujo TPaginadoGrafica::RetrocederGrafica(const TMedidasPaginado& m) {
    if (!PuedeRetrocederGrafica) {
        return TRedibujo::Nada;
    }
    const double antes = InicioGrafica;
    InicioGrafica = InicioGrafica < m.anchoGrafica ? 0.0 : InicioGrafica - m.anchoGrafica;
    return TrasRetrocederGrafica(m, antes - m.anchoGrafica);
}

TRedibujo TPaginadoGrafica::RetrocederFija(const TMedidasPaginado& m) { return PasoFijaAtras(m, false); }

TRedibujo TPaginadoGrafica::TrasAvanzarGrafica(const TMedidasPaginado& m) {
    PuedeAvanzarGrafica = PuedeRetrocederGrafica = true;
    if (m.duracion - m.anchoGrafica < InicioGrafica) {
        // The last chart width of data, but on the strip's page: on a last
        // page that holds less than a chart of data, a chart before the page
        // would leave the page the user is looking at.
        InicioGrafica = std::max(m.duracion - m.anchoGrafica, InicioFija);
        PuedeAvanzarGrafica = false;
    }
    if (InicioGrafica >= FinFija) {
        return PasoFijaAdelante(m, true);
    }
    AjustarVentanas(m);
    return TRedibujo::Ventanas;
}

TRedibujo TPaginadoGrafica::TrasRetrocederGrafica(const TMedidasPaginado& m, double desdeMinimo) {
    PuedeRetrocederGrafica = PuedeAvanzarGrafica = true;
    if (InicioGrafica < 0) {
        InicioGrafica = 0;
        PuedeRetrocederGrafica = false;
    }
    if (InicioGrafica >= InicioFija) {
        AjustarVentanas(m);
        return TRedibujo::Ventanas;
    }
    return PasoFijaAtras(m, true, desdeMinimo);
}

TRedibujo TPaginadoGrafica::PasoFijaAdelante(const TMedidasPaginado& m, bool conGrafica) {
    if (!(PuedeAvanzarFija && InicioFija + m.anchoFija <= m.duracion)) {
        return TRedibujo::Nada;
    }
    if (conGrafica) {
        // The chart has stepped past the strip: the strip turns as many
        // pages as it takes to hold the chart's start, the chart stays, so
        // that paging forward shows every sample once.
        InicioFija += std::max(1.0, std::floor((InicioGrafica - InicioFija) / m.anchoFija)) * m.anchoFija;
    } else {
        InicioGrafica += m.anchoFija;
        InicioFija += m.anchoFija;
    }
    return TrasAvanzarFija(m);
}

TRedibujo TPaginadoGrafica::PasoFijaAtras(const TMedidasPaginado& m, bool conGrafica, double desdeMinimo) {
    if (!PuedeRetrocederFija) {
        return TRedibujo::Nada;
    }
    // The chart has stepped before the strip: the strip turns back as many
    // pages as it takes to hold the chart's start.
    const double paginas =
        conGrafica ? std::max(1.0, std::ceil((InicioFija - InicioGrafica) / m.anchoFija)) : 1.0;
    if (InicioFija - paginas * m.anchoFija >= 0) {
        if (!conGrafica) {
            InicioGrafica -= m.anchoFija;
        }
        InicioFija -= paginas * m.anchoFija;
    } else {
        InicioFija = 0;
    }
    if (conGrafica) {
        // The chart ends the new strip page, as one coming back to it from
        // the next page expects (from the start of a page, a step back shows
        // the chart width just before it), but it goes no further back than
        // `desdeMinimo`, so that no sample between is skipped.
        const double finDePagina = InicioFija + m.anchoFija - m.anchoGrafica;
        InicioGrafica = std::max(InicioFija, std::min(InicioGrafica, std::max(finDePagina, desdeMinimo)));
    }
    return TrasRetrocederFija(m);
}

// Kept from starting before the recording, the strip cannot go back.
void TPaginadoGrafica::PaginasDesdeElInicio() {
    PuedeAvanzarFija = PuedeRetrocederFija = PuedeAvanzarGrafica = PuedeRetrocederGrafica = true;
    if (InicioFija < 0) {
        InicioFija = 0;
        PuedeRetrocederFija = false;
    }
}

TRedibujo TPaginadoGrafica::TrasAvanzarFija(const TMedidasPaginado& m) {
    PaginasDesdeElInicio();
    if (m.duracion - m.anchoFija < InicioFija) {
        InicioFija = PaginaFinal(m, m.anchoFija);
        PuedeAvanzarFija = false;
    }
    AjustarVentanas(m);
    return TRedibujo::Fija;
}

TRedibujo TPaginadoGrafica::TrasRetrocederFija(const TMedidasPaginado& m) {
    PaginasDesdeElInicio();
    AjustarVentanas(m);
    return TRedibujo::Fija;
}

TRedibujo TPaginadoGrafica::UbicarGraficaEnMuestra(const TMedidasPaginado& m, double muestra) {
    const std::int32_t antes = MuestraInicioGrafica;
    const double mitad = MuestrasPorGrafica / 2.0;
    MuestraInicioGrafica = mitad < Redondear(muestra) ? Redondear(muestra - mitad) : 0;
    InicioGrafica = MuestraInicioGrafica / m.frecuencia;
    if (InicioGrafica < InicioFija) {
        InicioGrafica = InicioFija;
    }
    if (MuestraInicioGrafica > antes) {
        return TrasAvanzarGrafica(m);
    }
    return TrasRetrocederGrafica(m, InicioGrafica);
}

TRedibujo TPaginadoGrafica::CentrarGrafica(const TMedidasPaginado& m) {
    const auto a = static_cast<std::uint32_t>(std::max(MuestraInicioGrafica, 0));
    const auto b = static_cast<std::uint32_t>(std::max(MuestraFinGrafica, MuestraInicioGrafica));
    const std::uint32_t centro = a + ((b - a) >> 1);
    const std::uint32_t mitad = MuestrasPorGrafica >> 1;
    const std::uint32_t inicio = centro > mitad ? centro - mitad : 0;
    InicioGrafica = inicio / m.frecuencia;
    if (inicio > a) {
        return TrasAvanzarGrafica(m);
    }
    if (inicio < a) {
        // The centre stays where it was, whichever strip page it falls on.
        return TrasRetrocederGrafica(m, InicioGrafica);
    }
    AjustarVentanas(m);
    return TRedibujo::Ventanas;
}

void TPaginadoGrafica::AcercarFijaAGrafica(double ancho) {
    if (InicioGrafica - InicioFija > ancho) {
        InicioFija += Truncar((InicioGrafica - InicioFija) / ancho) * ancho;
    }
}
