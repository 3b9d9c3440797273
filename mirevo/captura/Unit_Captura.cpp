#include "captura/Unit_Captura.h"

#include "MessageHook.h"
#include "settings/UnitINIResidente.h"
#include "Unit_Diccionario.h"
#include "settings/WinVersion.h"
#include "vcl/Aplicacion.h"
#include "vcl/FancyButton.h"
#include "vcl/ModalForm.h"

#include "chart/GraficaHolterOnLine.h"
#include "holder/UDataHolter.h"
#include "signal/UFiltrosECG.h"
#include "link/UUsb.h"
#include "windows/UnitPageControlTarquen.h"
#include "link/Unit_HandShaking.h"
#include "link/Unit_HandShakingDirecto.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace {

// Intervals read from the configuration are kept within what the monitor can
// live with: 0 would stop the search or the watchdog for good, and a huge
// value would leave a silent recorder unnoticed.
constexpr int kMinMSecPuertoCompatible = 50;
constexpr int kMaxMSecPuertoCompatible = 60000;
// Above the 40 ms receive poll, so that a running stream always re-arms it.
constexpr int kMinMSecEsperaDeDatos = 100;
constexpr int kMaxMSecEsperaDeDatos = 60000;

// A balloon breaks its lines at a line feed; the carriage return of the
// message dialogs would show as a blank there.
constexpr const char* kSaltoGlobo = "\n";

// The panel of controls under the chart (without the recorder's flags).
constexpr int kAltoPanelControles = 52;

constexpr int kIntervaloInicial = 10;
constexpr int kIntervaloRX = 40;
constexpr int kIntervaloEsperandoParametros = 10000;
// How often the paused window asks whether its recorder is still there: a
// pull is noticed within about a second, and a query this rare costs nothing.
constexpr int kIntervaloDispositivoEnPausa = 500;

QString Q(const std::string& texto) { return QString::fromStdString(texto); }

TFuente Fuente(std::uint8_t charset, std::uint32_t color, std::int32_t alto, const std::string& nombre,
               const TFontStyles& estilo) {
    TFuente f;
    f.Charset = charset;
    f.Color = color;
    f.Height = alto;
    f.Name = nombre;
    f.Bold = estilo.fsBold;
    f.Italic = estilo.fsItalic;
    f.Underline = estilo.fsUnderline;
    f.StrikeOut = estilo.fsStrikeOut;
    return f;
}

void DeFuente(const TFuente& f, std::uint8_t& charset, std::uint32_t& color, std::int32_t& alto, std::string& nombre,
              TFontStyles& estilo) {
    charset = f.Charset;
    color = f.Color;
    alto = f.Height;
    nombre = f.Name;
    estilo = TFontStyles{f.Bold, f.Italic, f.Underline, f.StrikeOut};
}

}  // namespace

// The non-visual components the window owns: the filter chain and the
// online holder (declared in this order: the holder unregisters from the
// chain when it goes).
struct TFormCaptura::Componentes {
    THolterFiltros HolterFiltrosmonitoreo;
    TDataHolterONLINE DataHolterONLINEmonitoreo;
};

// Marks the window busy for the life of a poll or a search: such a handler
// may wait for the recorder while the event loop runs other handlers, and
// none of them may start another poll or search, nor destroy the window,
// until it returns.
class TFormCaptura::Ocupacion {
public:
    explicit Ocupacion(TFormCaptura& form) : form_(form) { ++form_.ocupado_; }
    ~Ocupacion() {
        if (--form_.ocupado_ == 0) {
            if (form_.cierrePendiente_) {
                // The close asked for during the wait happens now, from the event loop.
                QTimer::singleShot(0, &form_, [f = &form_] { f->close(); });
            }
        }
    }
    Ocupacion(const Ocupacion&) = delete;
    Ocupacion& operator=(const Ocupacion&) = delete;

private:
    TFormCaptura& form_;
};

TFormCaptura::TFormCaptura(std::unique_ptr<tray::ITrayIcon> trayIcon, std::unique_ptr<TFuenteCambiosUSB> fuenteUSB,
                           QWidget* parent)
    : QWidget(parent), tray_(std::move(trayIcon)) {
    if (!tray_) {
        tray_ = std::make_unique<tray::TQtTrayIcon>();
    }
    for (vcl::TTimer* t : {&timerInicial_, &timerBusca_, &timerRX_, &timerEsperandoParametros_, &timerEsperaDatos_,
                           &timerPausa_}) {
        t->SetEnabled(false);
    }
    timerInicial_.SetInterval(kIntervaloInicial);
    timerBusca_.SetInterval(1000);
    timerRX_.SetInterval(kIntervaloRX);
    timerRX_.OnTimer = [this] { Ejecutar("TimerRXCharTimer", [this] { TimerRXCharTimer(); }); };
    timerEsperandoParametros_.SetInterval(kIntervaloEsperandoParametros);
    timerEsperaDatos_.SetInterval(1000);
    timerPausa_.SetInterval(kIntervaloDispositivoEnPausa);

    imageList4_ = tray::IconosMonitoreo();
    imageList3_ = tray::IconosDeshabilitado();
    CrearComponentes(std::move(fuenteUSB));
    vcl::SetMainWindow(this);

    // FormCreate.
    Diccionario.Idioma = kIdioma;
    Traducir();
    std::string edicion;
    ObtenerVersionWindows(versionWindows_, edicion);
    for (std::uint8_t slot = 1; slot <= 12; ++slot) {
        TOpcionesCanal opciones;
        opciones.Canal = static_cast<std::uint8_t>(slot - 1);
        opciones.Habilitado = true;
        opciones.Invertido = false;
        grafica_->SetOpcionesCanal(slot, opciones);
    }
    tray_->SetIconList(imageList4_);
    CargarConfiguracion();
    SetEstadoMonitoreo(kIndefinido);
    Armar(timerInicial_, &TFormCaptura::TimerInicialTimer);
}

TFormCaptura::~TFormCaptura() {
    qApp->removeEventFilter(this);
    for (vcl::TTimer* t : {&timerInicial_, &timerBusca_, &timerRX_, &timerEsperandoParametros_, &timerEsperaDatos_,
                           &timerPausa_}) {
        Desarmar(*t);
    }
    if (vcl::MainWindow() == this) {
        vcl::SetMainWindow(nullptr);
    }
    // The chart follows the holder: it goes first, the holder and the chain
    // (members) after it; the tray lets go of the menu before either goes.
    delete grafica_;
    grafica_ = nullptr;
    tray_->SetPopupMenu(nullptr);
}

void TFormCaptura::CrearComponentes(std::unique_ptr<TFuenteCambiosUSB> fuenteUSB) {
    setObjectName("FormCaptura");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    setMinimumSize(640, 480);
    resize(846, 618);
    QFont fuente("Arial");
    fuente.setPixelSize(11);
    fuente.setBold(true);
    setFont(fuente);

    c_ = std::make_unique<Componentes>();

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // The single page of the acquisition (its tab is never shown).
    auto* paginas = new TPageControlTarquen(this);
    paginas->setObjectName("PageControlGeneral");
    paginas->tabBar()->hide();
    paginas->setDocumentMode(true);
    auto* pagina = new QWidget(paginas);
    pagina->setObjectName("TSAdq");
    paginas->addTab(pagina, QString::fromUtf8("Adquisición"));
    auto* columnas = new QVBoxLayout(pagina);
    columnas->setContentsMargins(0, 0, 0, 0);
    columnas->setSpacing(0);
    raiz->addWidget(paginas, 1);

    grafica_ = new TGraficaHolterOnLine(pagina);
    grafica_->setObjectName("GraficaHolterOnLineMonitoreo");
    columnas->addWidget(grafica_, 1);

    auto* controles = new QWidget(pagina);
    panelControles_ = controles;
    controles->setObjectName("PanelControlesGraficos");
    controles->setFixedHeight(kAltoPanelControles);
    columnas->addWidget(controles);
    auto* filas = new QVBoxLayout(controles);
    filas->setContentsMargins(4, 2, 4, 0);
    filas->setSpacing(1);

    auto* arriba = new QHBoxLayout();
    arriba->setSpacing(8);
    filas->addLayout(arriba);
    labelPierdeDatos_ = new QLabel("Pierde DATOS", controles);
    labelPierdeDatos_->setObjectName("LabelPierdeDAtos");
    labelPierdeDatos_->setAutoFillBackground(true);
    labelPierdeDatos_->setStyleSheet("QLabel { background: red; color: aqua; font-weight: bold; padding: 0 4px; }");
    labelPierdeDatos_->hide();
    labelPierdeDatos_->installEventFilter(this);
    arriba->addWidget(labelPierdeDatos_);
    for (int i = 0; i < 3; ++i) {
        cbInv_[i] = new QCheckBox(QString("C%1 Invertido").arg(i + 1), controles);
        cbInv_[i]->setObjectName(QString("CBC%1Inv").arg(i + 1));
        cbInv_[i]->setProperty("Tag", i + 1);
        arriba->addWidget(cbInv_[i]);
        connect(cbInv_[i], &QCheckBox::toggled, this, [this, i] { CBC1InvClick(cbInv_[i]); });
    }
    gbHSMonitoreo2_ = new QGroupBox(controles);
    gbHSMonitoreo2_->setObjectName("GBHSMonitoreo2");
    auto* grupo = new QHBoxLayout(gbHSMonitoreo2_);
    grupo->setContentsMargins(4, 0, 4, 0);
    static const char* const kEtiquetas[6][2] = {
        {"CBFLG_RECORD_SECTOR_EVENT", "Botón"},      {"CBFLG_RECORD_SECTOR_LBO", "Baja Batería"},
        {"CBFLG_RECORD_SECTOR_SVS", "Baja Fuente Sistema"}, {"CBFLG_RECORD_BAD_SECTOR", "Sector defectuoso"},
        {"CBFLG_OSC_FAULT", "Falla Oscilador"},      {"CBFLG_NO_CARD", "Tarjeta"}};
    for (int i = 0; i < 6; ++i) {
        flags_[i] = new QLabel(QString::fromUtf8(kEtiquetas[i][1]), gbHSMonitoreo2_);
        flags_[i]->setObjectName(kEtiquetas[i][0]);
        flags_[i]->setStyleSheet("QLabel { color: #b00000; }");
        flags_[i]->hide();
        grupo->addWidget(flags_[i]);
    }
    gbHSMonitoreo2_->hide();
    arriba->addStretch(1);

    auto looks = [](vcl::FancyButton* b) {
        vcl::FancyLook look;
        look.FaceColor = vcl::clBtnFace;
        look.HoverColor = vcl::clBlue;
        look.FrameWidth = 6;
        look.Style = vcl::FrameStyle::Gradient;
        look.Shape = vcl::ButtonShape::Rectangle;
        look.CornerRadius = 2;
        b->SetLook(look);
        b->setFixedSize(78, 22);
    };
    btnReset_ = new vcl::FancyButton(controles);
    btnReset_->setObjectName("btnReset");
    btnReset_->setText("Reset");
    looks(btnReset_);
    arriba->addWidget(btnReset_);
    connect(btnReset_, &QAbstractButton::clicked, this, [this] { btnResetClick(); });
    btnMinimizar_ = new vcl::FancyButton(controles);
    btnMinimizar_->setObjectName("btnMinimizar");
    btnMinimizar_->setText("Minimizar");
    looks(btnMinimizar_);
    arriba->addWidget(btnMinimizar_);
    connect(btnMinimizar_, &QAbstractButton::clicked, this, [this] { btnMinimizarClick(); });

    auto* filtros = new QWidget(controles);
    filtros->setObjectName("PanelFiltros");
    filtros->setFixedHeight(25);
    filas->addWidget(filtros);
    auto* fila = new QHBoxLayout(filtros);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(8);
    cb50_ = new QCheckBox("50Hz", filtros);
    cb50_->setObjectName("CB50Hz");
    cb50_->setProperty("Tag", 50);
    cb60_ = new QCheckBox("60Hz", filtros);
    cb60_->setObjectName("CB60Hz");
    cb60_->setProperty("Tag", 60);
    connect(cb50_, &QCheckBox::toggled, this, [this] { CB50HzClick(cb50_); });
    connect(cb60_, &QCheckBox::toggled, this, [this] { CB50HzClick(cb60_); });
    cbMusculo_ = new QCheckBox(QString::fromUtf8("Músculo"), filtros);
    cbMusculo_->setObjectName("CBMusculo");
    connect(cbMusculo_, &QCheckBox::toggled, this, [this] { CBMusculoClick(); });
    auto barra = [filtros](const char* nombre) {
        auto* tb = new QSlider(Qt::Horizontal, filtros);
        tb->setObjectName(nombre);
        tb->setRange(0, 3);
        tb->setPageStep(1);
        tb->setTickInterval(1);
        tb->setTickPosition(QSlider::TicksBelow);
        tb->setFixedWidth(80);
        tb->hide();
        return tb;
    };
    tbMU_ = barra("TBMU");
    connect(tbMU_, &QSlider::valueChanged, this, [this] { TBMUChange(); });
    cbLineaDeBase_ = new QCheckBox(QString::fromUtf8("Línea de Base"), filtros);
    cbLineaDeBase_->setObjectName("CBLineaDeBase");
    connect(cbLineaDeBase_, &QCheckBox::toggled, this, [this] { CBLineaDeBaseClick(); });
    tbLB_ = barra("TBLB");
    connect(tbLB_, &QSlider::valueChanged, this, [this] { TBLBChange(); });
    cbQueue_ = new QCheckBox("Queue Invertido", filtros);
    cbQueue_->setObjectName("CBCheckRXQueueInvertido");
    cbQueue_->hide();
    connect(cbQueue_, &QCheckBox::toggled, this, [this] { CBCheckRXQueueInvertidoClick(); });
    for (QWidget* w : std::initializer_list<QWidget*>{cb50_, cb60_, cbMusculo_, tbMU_, cbLineaDeBase_, tbLB_, cbQueue_}) {
        fila->addWidget(w);
    }
    fila->addStretch(1);

    // The recorder's status flags get a row of their own below the others
    // while they are shown: beside the channel boxes and the buttons their
    // six texts do not fit the design width.
    auto* filaEstado = new QHBoxLayout();
    filaEstado->setContentsMargins(0, 0, 0, 0);
    filas->addLayout(filaEstado);
    filaEstado->addWidget(gbHSMonitoreo2_);
    filaEstado->addStretch(1);

    sb_ = new QStatusBar(this);
    sb_->setObjectName("SBErrorPuerto");
    sb_->setSizeGripEnabled(false);
    // The status bar's text is not bold like the rest of the window.
    QFont normal = fuente;
    normal.setBold(false);
    sb_->setFont(normal);
    static const int kAnchos[3] = {45, 150, 350};
    for (int i = 0; i < 3; ++i) {
        sbPanel_[i] = new QLabel(sb_);
        sbPanel_[i]->setFixedWidth(kAnchos[i]);
        sbPanel_[i]->setFrameShape(QFrame::Panel);
        sbPanel_[i]->setFrameShadow(QFrame::Sunken);
        sb_->addWidget(sbPanel_[i]);
    }
    sbPanel_[0]->setText("ESTADO");
    // Wide enough for its text in whatever font stands in for the design's.
    sbPanel_[0]->setFixedWidth(std::max(kAnchos[0], sbPanel_[0]->fontMetrics().horizontalAdvance("ESTADO") + 10));
    raiz->addWidget(sb_);

    popup_ = std::make_unique<QMenu>();
    showWindow1_ = popup_->addAction("Mostrar Ventana");
    showWindow1_->setObjectName("ShowWindow1");
    popup_->setDefaultAction(showWindow1_);
    menuHabilitar_ = popup_->addAction("Habilitar");
    menuHabilitar_->setObjectName("MenuHabilitar");
    menuHabilitar_->setEnabled(false);
    popup_->addSeparator()->setObjectName("N1");
    exit1_ = popup_->addAction("Salir");
    exit1_->setObjectName("Exit1");
    connect(showWindow1_, &QAction::triggered, this, [this] { ShowWindow1Click(); });
    connect(menuHabilitar_, &QAction::triggered, this, [this] { MenuHabilitarClick(); });
    connect(exit1_, &QAction::triggered, this, [this] { Exit1Click(); });
    tray_->SetPopupMenu(popup_.get());

    // The component wiring of the form description.
    auto& chain = c_->HolterFiltrosmonitoreo;
    chain.SetPendiente(0.005859375);
    chain.OnChangeFiltros = [this](void*) { HolterFiltrosmonitoreoChangeFiltros(); };
    chain.ONErrorFiltro = [this](void*, const std::string& archivos) { ErrorFiltros(archivos); };
    auto& holder = c_->DataHolterONLINEmonitoreo;
    holder.SetFiltros(&chain);
    grafica_->SetDataHolterONLINE(&holder);
    grafica_->CambioOpcionesCanal = [this](void*) { GraficaHolterOnLineMonitoreoCambioOpcionesCanal(); };
    grafica_->permitirMedidas = false;
    grafica_->ColorearTrazos = true;
    grafica_->MostrarBloques = false;

    usb_ = new TUSBChangeDetect(this, std::move(fuenteUSB));
    usb_->setObjectName("USBChangeDetect1");
    usb_->OnUSBRemove = [this](void*) { USBChangeDetect1USBRemove(); };
    usb_->OnUSBArrival = [this](void*) { USBChangeDetect1USBArrival(); };

    // KeyPreview: the window sees every key before its controls, which then
    // never receive one.
    qApp->installEventFilter(this);
}

// --- timers ----------------------------------------------------------------

void TFormCaptura::Armar(vcl::TTimer& timer, void (TFormCaptura::*handler)()) {
    timer.OnTimer = [this, handler] { Ejecutar("timer", [this, handler] { (this->*handler)(); }); };
    // Re-arming restarts the interval.
    timer.SetEnabled(false);
    timer.SetEnabled(true);
}

void TFormCaptura::Desarmar(vcl::TTimer& timer) {
    timer.OnTimer = nullptr;
    timer.SetEnabled(false);
}

void TFormCaptura::Ejecutar(const char* nombre, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirevo: %s: %s\n", nombre, e.what());
    } catch (...) {
        std::fprintf(stderr, "mirevo: %s failed\n", nombre);
    }
}

// --- state machine ---------------------------------------------------------

std::string TFormCaptura::NombreEstado(std::uint8_t estado) const {
    switch (estado) {
        case kIndefinido: return Diccionario.TxtIndefinido();
        case kBuscandoPuerto: return Diccionario.TxtBuscandoPuerto();
        case kEsperandoParametros: return Diccionario.TxtEsperandoParametros();
        case kAdquiriendo: return Diccionario.TxtAdquiriendo();
        case kPausa: return Diccionario.TxtPausa();
        case kDeshabilitada: return Diccionario.TxtDeshabilitada();
        default: return {};
    }
}

QString TFormCaptura::TextoPanelEstado(int panel) const { return sbPanel_[panel]->text(); }

void TFormCaptura::ActualizarPanelEstado() {
    if (estado_ <= kDeshabilitada) {
        sbPanel_[1]->setText(Q(NombreEstado(estado_)));
    }
    std::string hint = Diccionario.TxtEstado() + " :" + sbPanel_[1]->text().toStdString();
    // What the status says of the last recorder, while the window is hidden.
    if (!sbPanel_[2]->text().isEmpty()) {
        hint += " - " + sbPanel_[2]->text().toStdString();
    }
    tray_->SetHint(hint);
}

void TFormCaptura::SetEstadoMonitoreo(std::uint8_t value) {
    timerRX_.SetEnabled(false);
    if (value != kPausa) {
        secuencia_.CancelarReintentos();
    }
    const std::uint8_t anterior = estado_;
    estado_ = value;
    switch (value) {
        case kIndefinido:
        case kBuscandoPuerto:
            CerrarDispositivoSI();
            menuHabilitar_->setEnabled(false);
            tray_->SetIconList(imageList4_);
            Armar(timerBusca_, &TFormCaptura::TimerBuscaPuertoCompatibleTimer);
            MinimizarAplicacion();
            TrayOcultarVentana();
            break;
        case kEsperandoParametros:
            esperaParametros_ = {};
            parametrosVencidos_ = false;
            respuestaIncorrecta_ = false;
            Maximizar();
            break;
        case kAdquiriendo: IniciarADQ(); break;
        case kPausa: PararADQ(); break;
        case kDeshabilitada:
            CerrarDispositivoSI();
            MinimizarAplicacion();
            TrayOcultarVentana();
            menuHabilitar_->setEnabled(true);
            tray_->SetIconList(imageList3_);
            tray_->ShowBalloonHint(Diccionario.TxtDeshabilitacionAutomatica(),
                                   Diccionario.TxtElMonitoreoSeDeshabilita() + kSaltoGlobo + Diccionario.TxtPresioneHabilitar(),
                                   tray::TBalloonHintIcon::bitInfo, 10);
            break;
        default: break;
    }
    if (value != kBuscandoPuerto) {
        Desarmar(timerBusca_);
    }
    if (value != kAdquiriendo) {
        Desarmar(timerEsperaDatos_);
    }
    if (value == kPausa && !cerrada_) {
        Armar(timerPausa_, &TFormCaptura::TimerDispositivoEnPausaTimer);
    } else {
        Desarmar(timerPausa_);
    }
    if (value == kEsperandoParametros && (anterior == kIndefinido || anterior == kBuscandoPuerto)) {
        Armar(timerEsperandoParametros_, &TFormCaptura::TimerEsperandoParametrosTimer);
    } else {
        Desarmar(timerEsperandoParametros_);
    }
    if (value >= kBuscandoPuerto && value <= kAdquiriendo && !cerrada_) {
        timerRX_.SetEnabled(true);
    }
    ActualizarPanelEstado();
}

void TFormCaptura::TimerInicialTimer() {
    Desarmar(timerInicial_);
    if (estado_ == kIndefinido) {
        SetEstadoMonitoreo(kBuscandoPuerto);
    }
    if (std::exchange(activacionPendiente_, false)) {
        Activar();
    }
}

bool TFormCaptura::BuscarSI() {
    const std::int32_t codigo = BuscarDispositivoSI(false);
    if (codigo != 0 || HandleSI == 0) {
        return false;
    }
    return secuencia_.Detectar();
}

void TFormCaptura::TimerBuscaPuertoCompatibleTimer() {
    if (ocupado_ > 0) {
        // A poll is waiting for the recorder: search when it has returned.
        Armar(timerBusca_, &TFormCaptura::TimerBuscaPuertoCompatibleTimer);
        return;
    }
    Desarmar(timerBusca_);
    bool encontrado = false;
    {
        Ocupacion ocupacion(*this);
        encontrado = HayPuertoCompatible();
    }
    if (cierrePendiente_ || estado_ != kBuscandoPuerto) {
        // Something else decided during the search (a removal, the menu, the exit).
        if (estado_ == kBuscandoPuerto && !cierrePendiente_) {
            Armar(timerBusca_, &TFormCaptura::TimerBuscaPuertoCompatibleTimer);
        }
        return;
    }
    if (encontrado) {
        SetEstadoMonitoreo(kEsperandoParametros);
    } else {
        Armar(timerBusca_, &TFormCaptura::TimerBuscaPuertoCompatibleTimer);
    }
}

void TFormCaptura::TimerRXCharTimer() {
    timerRX_.SetEnabled(false);
    if (ocupado_ > 0) {
        // Never nest inside a handler that is waiting for the recorder.
        timerRX_.SetEnabled(true);
        return;
    }
    // Whatever happens inside, polling goes on while the state asks for it.
    struct Rearme {
        TFormCaptura& f;
        ~Rearme() {
            f.sbPanel_[1]->setText(Q(f.NombreEstado(f.estado_)));
            const bool reintento = f.estado_ == kPausa && f.secuencia_.HayReintentos();
            if (((f.estado_ >= kBuscandoPuerto && f.estado_ <= kAdquiriendo) || reintento) && !f.cerrada_) {
                f.timerRX_.SetEnabled(true);
            }
        }
    } rearme{*this};
    Ocupacion ocupacion(*this);
    switch (estado_) {
        case kEsperandoParametros:
            if (parametrosVencidos_) {
                ParametrosVencidos();
            }
            if (estado_ == kEsperandoParametros) {
                AdquirirParametros();
            }
            break;
        case kAdquiriendo:
            if (c_->DataHolterONLINEmonitoreo.ONLINE()) {
                AdquirirDatos();
            }
            break;
        case kPausa:
            if (secuencia_.HayReintentos()) {
                if (secuencia_.Reintentar([this] { return SigueEn(kPausa); })) {
                    SetEstadoMonitoreo(kAdquiriendo);
                }
            } else {
                PararADQ();
            }
            break;
        default: break;
    }
    if (DispositivoPerdidoSI()) {
        // Pulled without a removal event (none comes where no udev daemon
        // runs, and one can be lost): the failed call stands for it.
        RegistradorRetirado();
    }
}

void TFormCaptura::AdquirirParametros() {
    if (HandleSI == 0) {
        BuscarDispositivoSI(false);
        if (HandleSI == 0) {
            return;
        }
    }
    if (!secuencia_.Directo()) {
        TPaqueteSI paquete{};
        if (LeerPaqueteParametros(paquete, esperaParametros_) != kPaqueteBueno) {
            return;
        }
        if (!DecodificarParametros(paquete, frecuenciaADQ_, pendienteADQ_)) {
            // A code table that gives no scale (a gain of 0): try the next frame.
            return;
        }
        if (!TDataHolterPROCESOS::FrecuenciaGraficable(frecuenciaADQ_)) {
            // The rate the code table gives cannot be drawn as it is: nothing
            // is drawn on a wrong time base, as for a second generation's.
            respuestaIncorrecta_ = true;
            AvisarFrecuencia(frecuenciaADQ_);
            // One frame is read a poll: the next one read is what the
            // recorder sends then, not a backlog of this rate's frames.
            BorrarBuffersSI();
            return;
        }
        frecuenciaAvisada_.reset();
        parametroADQ_ = paquete[1];
        SetADQParameters(frecuenciaADQ_, pendienteADQ_);
        SetEstadoMonitoreo(kAdquiriendo);
        tray_->HideBalloonHint();
        return;
    }
    AdquirirParametros2();
    if (estado_ == kPausa && !cierrePendiente_) {
        IniciarMonitoreo2();
        if (estado_ == kPausa && !cierrePendiente_) {
            // The recorder may have taken the start and only its answer got
            // lost: it streams while the window says "Pausa". Ask again.
            secuencia_.ArmarReintentos();
        }
    }
}

bool TFormCaptura::SigueEn(std::uint8_t estado) const {
    return estado_ == estado && !cierrePendiente_ && !DispositivoPerdidoSI();
}

void TFormCaptura::AdquirirParametros2() {
    TConfiguracionDirecto config;
    // The wait for parameters ended during an exchange: the sequence stops
    // there and the poll acts on it.
    const auto sigue = [this] { return SigueEn(kEsperandoParametros) && !parametrosVencidos_; };
    switch (secuencia_.PedirConfiguracion(sigue, config)) {
        case TSecuenciaDirecto::TPedido::Hecho: break;
        case TSecuenciaDirecto::TPedido::Rechazado: respuestaIncorrecta_ = false; return;
        case TSecuenciaDirecto::TPedido::Incorrecto: respuestaIncorrecta_ = true; return;
        case TSecuenciaDirecto::TPedido::SinFrecuencia:
            // Nothing is drawn on a time base that is not the recorder's.
            respuestaIncorrecta_ = true;
            AvisarFrecuencia(config.frecuencia);
            return;
        case TSecuenciaDirecto::TPedido::Interrumpido: return;
    }
    frecuenciaAvisada_.reset();
    fmHolter_ = config.frecuencia;
    unmVHolter_ = config.cuentasPormV;
    dsnHolter_ = config.dsn;
    rsnHolter_ = config.rsn;
    SetADQParameters2(fmHolter_, unmVHolter_);
    tray_->HideBalloonHint();
    SetEstadoMonitoreo(kPausa);
}

void TFormCaptura::IniciarMonitoreo2() {
    if (secuencia_.Iniciar([this] { return SigueEn(kPausa); })) {
        SetEstadoMonitoreo(kAdquiriendo);
    }
}

void TFormCaptura::SetADQParameters(std::int32_t frecuencia, std::int32_t pendiente) {
    c_->DataHolterONLINEmonitoreo.SetFrecuenciaDeMuestreo(frecuencia);
    c_->HolterFiltrosmonitoreo.SetFrecuenciaDeMuestreo(frecuencia);
    c_->HolterFiltrosmonitoreo.SetPendiente(pendiente * 1e-9);
}

void TFormCaptura::SetADQParameters2(std::int32_t frecuencia, std::int32_t cuentasPormV) {
    c_->DataHolterONLINEmonitoreo.SetFrecuenciaDeMuestreo(frecuencia);
    c_->HolterFiltrosmonitoreo.SetFrecuenciaDeMuestreo(frecuencia);
    if (cuentasPormV != 0) {
        c_->HolterFiltrosmonitoreo.SetPendiente(1.0 / cuentasPormV);
    }
}

void TFormCaptura::AdquirirDatos() {
    if (BytesEnColaRX() == 0) {
        return;
    }
    Desarmar(timerEsperaDatos_);
    TArrayOfTArrayOfSmallint bloque;
    bool perdida = false;
    std::uint8_t estado = 0;
    std::int32_t cantidad = 0;
    bool leido = false;
    if (!secuencia_.Directo()) {
        leido = LeerMuestras(bloque, perdida, estado, cantidad);
    } else {
        std::uint16_t palabra = palabraEstado_;
        leido = LeerMuestrasDirecto(bloque, perdida, estado, cantidad, palabra);
        if (leido && cantidad > 0) {
            palabraEstado_ = palabra;
            MostrarEtiquetasDeEstado(palabra);
        }
    }
    if (leido) {
        if (perdida) {
            labelPierdeDatos_->show();
        }
        if (cantidad > 0 && !bloque.empty() && static_cast<std::int32_t>(bloque[0].size()) == cantidad) {
            c_->DataHolterONLINEmonitoreo.AgregarDatos(bloque, estado);
            CerrarAdvertencia();
        }
    }
    const bool otraGeneracion = OtraGeneracionRX();
    if (otraGeneracion || (!secuencia_.Directo() && OtroParametroRX())) {
        // The recorder's own frames carry other parameters than those the
        // acquisition was set up from, or are those of the other generation
        // (it changed on the line): none of them is drawn on the old scale
        // and rate; the parameters are read again, in its new generation.
        if (otraGeneracion) {
            secuencia_.OtraGeneracion();
        }
        VaciarBufferRX();
        SetEstadoMonitoreo(kEsperandoParametros);
        return;
    }
    Armar(timerEsperaDatos_, &TFormCaptura::TimerEsperaDeDatosTimer);
}

void TFormCaptura::MostrarEtiquetasDeEstado(std::uint16_t palabra) {
    for (int bit = 0; bit < 5; ++bit) {
        flags_[bit]->setVisible((palabra >> bit) & 1U);
    }
    flags_[5]->setVisible(((palabra >> 5) & 1U) == 0);
}

void TFormCaptura::IniciarADQ() {
    labelPierdeDatos_->hide();
    // A rate is drawn: a warning that the last one could not be is wrong now,
    // shown or still to be shown.
    frecuenciaPendiente_.reset();
    if (avisoFrecuencia_ != nullptr) {
        avisoFrecuencia_->close();
    }
    // What the status said of the last recorder holds until one is drawn.
    sbPanel_[2]->clear();
    auto& holder = c_->DataHolterONLINEmonitoreo;
    holder.LimpiarDatos();
    c_->HolterFiltrosmonitoreo.InicializarEstados();
    // A first-generation frame that carries another parameter byte is not
    // one of this acquisition's frames.
    ReiniciarLecturaRX(HolterDirecto() ? std::nullopt : std::optional<std::uint8_t>(parametroADQ_));
    holder.SetONLINE(true);
    timerRX_.SetEnabled(true);
    Armar(timerEsperaDatos_, &TFormCaptura::TimerEsperaDeDatosTimer);
}

void TFormCaptura::PararADQ() {
    c_->DataHolterONLINEmonitoreo.SetONLINE(false);
    timerRX_.SetEnabled(false);
}

void TFormCaptura::Maximizar() {
    auto& holder = c_->DataHolterONLINEmonitoreo;
    holder.LimpiarDatos();
    holder.SetONLINE(false);
    TrayMostrarVentana();
}

void TFormCaptura::Minimizar() {
    PararADQ();
    SetEstadoMonitoreo(kBuscandoPuerto);
    MinimizarAplicacion();
    TrayOcultarVentana();
}

void TFormCaptura::TimerEsperandoParametrosTimer() {
    Desarmar(timerEsperandoParametros_);
    if (ocupado_ > 0) {
        // A poll is waiting for the recorder (a second generation's polls
        // nearly always are, with an answer that never comes whole): the wait
        // is over all the same, and the poll acts on it once the exchange
        // under way has ended.
        parametrosVencidos_ = true;
        return;
    }
    ParametrosVencidos();
}

void TFormCaptura::ParametrosVencidos() {
    parametrosVencidos_ = false;
    if (estado_ != kEsperandoParametros) {
        return;
    }
    // A recorder whose answers cannot be used (also a first generation's
    // rate that cannot be drawn: it did send) is told in the status, and the
    // search goes on as for a device that does not answer as a recorder. A
    // second generation that refuses may be busy and take the commands
    // later: it is asked on.
    if (respuestaIncorrecta_) {
        sbPanel_[2]->setText(Q(Diccionario.TxtRespuestaIncorrectaDelGrabador()));
        SetEstadoMonitoreo(kBuscandoPuerto);
        return;
    }
    if (secuencia_.Directo()) {
        return;
    }
    if (BuscarDispositivoSI(false) == 0) {
        MostrarAdvertencia();
    }
    SetEstadoMonitoreo(kBuscandoPuerto);
}

void TFormCaptura::TimerEsperaDeDatosTimer() {
    if (ocupado_ > 0) {
        Armar(timerEsperaDatos_, &TFormCaptura::TimerEsperaDeDatosTimer);
        return;
    }
    Desarmar(timerEsperaDatos_);
    if (estado_ == kAdquiriendo) {
        SetEstadoMonitoreo(kBuscandoPuerto);
    }
    c_->DataHolterONLINEmonitoreo.SetONLINE(false);
    if (BuscarDispositivoSI(false) == 0 && !secuencia_.Directo()) {
        MostrarAdvertencia();
    }
}

void TFormCaptura::TimerDispositivoEnPausaTimer() {
    if (estado_ != kPausa) {
        Desarmar(timerPausa_);
        return;
    }
    // A poll still running in the pause (a start sent again) watches the
    // device itself.
    if (ocupado_ > 0) {
        return;
    }
    // No removal event comes where no udev daemon runs: the hung-up device
    // sends the window back to searching just the same.
    if (ComprobarPerdidaSI()) {
        RegistradorRetirado();
    }
}

void TFormCaptura::USBChangeDetect1USBRemove() {
    // Other devices come and go without concern for the monitor: only the
    // recorder it has open (or the hub it hangs from) counts.
    const std::string retirado = usb_->Cambio().ruta;
    const std::string propio = DispositivoUSBSI();
    if (retirado.empty() || propio.empty() ||
        (propio != retirado && propio.compare(0, retirado.size() + 1, retirado + "/") != 0)) {
        return;
    }
    RegistradorRetirado();
}

void TFormCaptura::RegistradorRetirado() {
    switch (estado_) {
        case kIndefinido:
        case kEsperandoParametros:
        case kPausa:
        case kDeshabilitada:
            SetEstadoMonitoreo(kBuscandoPuerto);
            tray_->HideBalloonHint();
            break;
        default: break;
    }
}

// --- window and tray --------------------------------------------------------

void TFormCaptura::MinimizarAplicacion() {
    if (isVisible()) {
        // The monitor's own way to the tray: an open no-data dialog stays,
        // it is what the user must see while the monitor searches.
        const bool previo = std::exchange(minimizandoAlIcono_, true);
        showMinimized();
        minimizandoAlIcono_ = previo;
    }
}

void TFormCaptura::TrayMostrarVentana() {
    if (cerrada_) {
        return;
    }
    showNormal();
    raise();
    activateWindow();
    // Without a window manager nothing else keeps the dialogs above.
    for (vcl::ModalForm* dialogo : {advertencia_.data(), avisoFrecuencia_.data()}) {
        if (dialogo != nullptr) {
            dialogo->raise();
        }
    }
}

void TFormCaptura::TrayOcultarVentana() { hide(); }

void TFormCaptura::Activar() {
    if (cerrada_) {
        return;
    }
    if (estado_ == kIndefinido) {
        // Shown now, the window would be hidden again by the first search a
        // moment later: it comes forward once that has begun.
        activacionPendiente_ = true;
        return;
    }
    if (!isVisible()) {
        show();
    }
    if (isMinimized()) {
        showNormal();
    } else {
        raise();
        activateWindow();
    }
    for (vcl::ModalForm* dialogo : {advertencia_.data(), avisoFrecuencia_.data()}) {
        if (dialogo != nullptr) {
            dialogo->raise();
        }
    }
}

// --- captions, controls, warnings -------------------------------------------

void TFormCaptura::Traducir() {
    if (auto* paginas = findChild<TPageControlTarquen*>("PageControlGeneral")) {
        paginas->setCurrentIndex(0);
    }
    labelPierdeDatos_->setText(Q(Diccionario.TxtPierdeDatos()));
    btnMinimizar_->setToolTip(Q(Diccionario.TxtMinimizarPantalla()));
    btnMinimizar_->setText(Q(Diccionario.TxtMinimizar()));
    btnReset_->setToolTip(Q(Diccionario.TxtResetearLaAdquisicionDeDatos()));
    btnReset_->setText(Q(Diccionario.TxtResetear()));
    for (int i = 0; i < 3; ++i) {
        cbInv_[i]->setText(Q(Diccionario.TxtInvertirInvert() + " " + Diccionario.TxtCanalAbreviatura() + " " +
                             std::to_string(i + 1)));
    }
    cb50_->setText("50Hz");
    cb60_->setText("60Hz");
    cbMusculo_->setText(Q(Diccionario.TxtMusculo()));
    cbLineaDeBase_->setText(Q(Diccionario.TxtLineaDeBase()));
    showWindow1_->setText(Q(Diccionario.TxtMostrarVentana()));
    menuHabilitar_->setText(Q(Diccionario.TxtHabilitar()));
    exit1_->setText(Q(Diccionario.TxtSalir()));
    grafica_->TextoMinutos = Diccionario.TxtUnidadMin();
    grafica_->textoAumentar = Diccionario.TxtAumentar();
    grafica_->textoDisminuir = Diccionario.TxtDisminuir();
    grafica_->textoHabilitarCanales = Diccionario.TxtHabilitarCanales();
    grafica_->textoInvertirCanal = Diccionario.TxtInvertirCanal();
    grafica_->textoTodos = Diccionario.TxtTodos();
    grafica_->textoGraficarCanales = Diccionario.TxtGraficarCanales();
    grafica_->textoseg = Diccionario.TxtUnidadSeg();
    grafica_->textommmV = Diccionario.TxtUnidadMmPorMv();
    grafica_->textommseg = Diccionario.TxtUnidadMmPorSeg();
    grafica_->textoCargando = Diccionario.TxtCargando();
    grafica_->textoProcesando = Diccionario.TxtProcesando();
    tray_->SetHint(Diccionario.TxtMonitoreo());
    tray_->SetHint(Diccionario.TxtMonitoreoSylvar());
    setWindowTitle(Q(Diccionario.TxtMonitoreoSylvar()));
    cb50_->hide();
    {
        const QSignalBlocker bloqueo(cb50_);
        cb50_->setChecked(false);
    }
}

void TFormCaptura::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TFormCaptura::FormShow() {
    if (estado_ == kIndefinido) {
        Armar(timerInicial_, &TFormCaptura::TimerInicialTimer);
    }
}

void TFormCaptura::closeEvent(QCloseEvent* event) {
    if (ocupado_ > 0) {
        // A handler is waiting for the recorder further down the stack: its
        // wait ends now and the window closes as soon as it has returned.
        event->ignore();
        if (!cierrePendiente_) {
            cierrePendiente_ = true;
            vcl::Terminate();
        }
        return;
    }
    // Their own loops end as soon as this handler has returned.
    for (vcl::ModalForm* dialogo : {advertencia_.data(), avisoFrecuencia_.data()}) {
        if (dialogo != nullptr) {
            dialogo->close();
        }
    }
    if (!cerrada_) {
        FormClose();
        cerrada_ = true;
    }
    event->accept();
    if (OnCerrada) {
        OnCerrada();
    }
}

void TFormCaptura::FormClose() {
    Desarmar(timerBusca_);
    Desarmar(timerEsperaDatos_);
    timerRX_.SetEnabled(false);
    Desarmar(timerEsperandoParametros_);
    Desarmar(timerInicial_);
    Desarmar(timerPausa_);
    GuardarConfiguracion();
}

bool TFormCaptura::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched == labelPierdeDatos_) {
        LabelPierdeDatosClick();
        return false;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this) {
            if (event->type() == QEvent::KeyPress) {
                auto* tecla = static_cast<QKeyEvent*>(event);
                FormKeyDown(tecla->key(), tecla->modifiers());
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormCaptura::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
    if (!c_->DataHolterONLINEmonitoreo.ONLINE()) {
        switch (key) {
            case Qt::Key_PageUp: grafica_->RetrocederFija(); break;
            case Qt::Key_PageDown: grafica_->AvanzarFija(); break;
            case Qt::Key_Left: grafica_->RetrocederScrollCorto(); break;
            case Qt::Key_Up: grafica_->AvanzarGrafica(); break;
            case Qt::Key_Right: grafica_->AvanzarScrollCorto(); break;
            case Qt::Key_Down: grafica_->RetrocederGrafica(); break;
            default: break;
        }
    }
    if (key == Qt::Key_Space) {
        if (estado_ == kAdquiriendo) {
            SetEstadoMonitoreo(kPausa);
        } else if (estado_ == kPausa) {
            // The recorder kept streaming during the pause: that backlog is
            // not live any more and must not be drawn as if it were.
            BorrarBuffersSI();
            SetEstadoMonitoreo(kAdquiriendo);
        }
    }
    if (key == Qt::Key_F11 && (shift & Qt::ShiftModifier)) {
        gbHSMonitoreo2_->setVisible(!gbHSMonitoreo2_->isVisible());
        cbQueue_->setVisible(!cbQueue_->isVisible());
        // The panel grows by the flags' row while it is shown.
        panelControles_->setFixedHeight(kAltoPanelControles + (gbHSMonitoreo2_->isHidden()
                                                                   ? 0
                                                                   : gbHSMonitoreo2_->sizeHint().height() + 1));
    }
}

void TFormCaptura::LabelPierdeDatosClick() { labelPierdeDatos_->hide(); }

void TFormCaptura::ErrorFiltros(const std::string& archivos) {
    erroresFiltrosPendientes_ = archivos;
    EncolarAvisos();
}

void TFormCaptura::AvisarFrecuencia(std::int32_t frecuencia) {
    // Once for a rate, however often the recorder is found and asked again.
    if (frecuenciaAvisada_ == frecuencia) {
        return;
    }
    frecuenciaAvisada_ = frecuencia;
    frecuenciaPendiente_ = frecuencia;
    EncolarAvisos();
}

void TFormCaptura::EncolarAvisos() {
    // The texts arrive while a poll may be running; the modal warning waits
    // until the poll has returned, so the recorder's bytes keep flowing.
    if (!avisosEnCola_) {
        avisosEnCola_ = true;
        QTimer::singleShot(0, this, [this] { MostrarAvisos(); });
    }
}

void TFormCaptura::MostrarAvisos() {
    if (ocupado_ > 0) {
        // Posted from inside a poll, this comes up in that poll's own wait
        // for the recorder when one follows (a second generation's start
        // follows its parameters): a modal warning there would hold that
        // poll, and every later one, until the user answered it.
        QTimer::singleShot(kIntervaloRX, this, [this] { MostrarAvisos(); });
        return;
    }
    avisosEnCola_ = false;
    if (const auto frecuencia = std::exchange(frecuenciaPendiente_, std::nullopt)) {
        // Owned by the window, as the no-data warning is: it stays above the
        // window that comes up when the recorder is found, and goes once a
        // rate is drawn (IniciarADQ), when it says nothing true any more.
        Ejecutar("AvisarFrecuencia", [this, frecuencia] {
            MostrarDialogoPropio(avisoFrecuencia_, [frecuencia] {
                mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog,
                                 Diccionario.TxtNoSePuedeGraficarLaFrecuenciaDeMuestreo(std::to_string(*frecuencia)),
                                 Diccionario.TxtAdvertencia(), 0x30);
            });
        });
    }
    const std::string lista = std::exchange(erroresFiltrosPendientes_, std::string());
    if (!lista.empty()) {
        mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog,
                         Diccionario.TxtNoSePudieronCargarLosSiguientesFiltros() + ":\r" + lista,
                         Diccionario.TxtAdvertencia(), 0x30);
    }
}

void TFormCaptura::MostrarAdvertencia() {
    // On Linux the balloon serves when the desktop shows tray messages, the
    // modal dialog otherwise.
    if (tray_->SupportsMessages()) {
        tray_->ShowBalloonHint(Diccionario.TxtNoSeRecibenDatos(),
                               Diccionario.TxtSiElEquipoTieneLaTarjetaPuesta() + kSaltoGlobo +
                                   Diccionario.TxtMantengaPresionadoElBotonDeEventos(),
                               tray::TBalloonHintIcon::bitInfo, 10);
        return;
    }
    // The dialog runs its own event loop: opened from inside a timer's
    // handler it would keep that timer from firing until the user closed it
    // (a watchdog that never fires again). It opens from the event loop
    // instead, and one at a time: later silences say nothing new.
    if (advertenciaAbierta_ || advertenciaEnCola_) {
        if (advertenciaOculta_) {
            // Gone with its minimised window, and asked for again: it shows again.
            MostrarAdvertenciaOculta();
        }
        return;
    }
    advertenciaEnCola_ = true;
    QTimer::singleShot(0, this, [this] { AbrirAdvertencia(); });
}

void TFormCaptura::CerrarAdvertencia() {
    // The warning said no data arrive: once they do, it is wrong.
    advertenciaEnCola_ = false;
    if (advertencia_ != nullptr) {
        advertencia_->close();
    }
}

void TFormCaptura::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The old state an event carries is not always the one before (a window
    // manager's change may arrive already applied): the window keeps its own.
    if (event->type() != QEvent::WindowStateChange || isMinimized() == minimizada_) {
        return;
    }
    minimizada_ = isMinimized();
    if (advertencia_ == nullptr || (minimizada_ && minimizandoAlIcono_)) {
        return;
    }
    // The dialog stays above every window: left on screen while its window
    // is minimised it would stand alone over other programs. It goes and
    // comes back with its window, as owned windows do on Windows (a tool
    // window has no place of its own in a task bar, and window managers need
    // not minimise it).
    if (minimizada_ && advertencia_->isVisible()) {
        advertenciaOculta_ = true;
        advertencia_->hide();
    } else if (!minimizada_ && advertenciaOculta_) {
        MostrarAdvertenciaOculta();
    }
}

void TFormCaptura::MostrarAdvertenciaOculta() {
    advertenciaOculta_ = false;
    if (advertencia_ != nullptr) {
        advertencia_->show();
        advertencia_->raise();
    }
}

void TFormCaptura::AbrirAdvertencia() {
    if (cerrada_ || !advertenciaEnCola_) {
        // Closed, or data flowed again before the dialog could open.
        advertenciaEnCola_ = false;
        return;
    }
    if (ocupado_ > 0) {
        // Not inside a poll that waits for the recorder: it would hold every
        // later poll until the dialog closed.
        QTimer::singleShot(kIntervaloRX, this, [this] { AbrirAdvertencia(); });
        return;
    }
    advertenciaEnCola_ = false;
    advertenciaAbierta_ = true;
    struct Cerrada {
        bool& abierta;
        ~Cerrada() { abierta = false; }
    } cerrada{advertenciaAbierta_};
    Ejecutar("MostrarAdvertencia", [this] {
        const std::string titulo = Diccionario.TxtNoSeRecibenDatos();
        const std::string texto = Diccionario.TxtSiElEquipoTieneLaTarjetaPuesta() + "\r" +
                                  Diccionario.TxtMantengaPresionadoElBotonDeEventos();
        // The dialog comes up on its own; the window stays where the state
        // machine put it (hidden in the tray while searching).
        const std::string caption = QString::fromStdString(Diccionario.TxtMonitoreo()).toUpper().toStdString();
        advertenciaOculta_ = false;
        MostrarDialogoPropio(advertencia_, [&] {
            mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog, titulo + "\r" + texto, caption, 0x30);
        });
    });
}

void TFormCaptura::MostrarDialogoPropio(QPointer<vcl::ModalForm>& dialogo, const std::function<void()>& mostrar) {
    // The dialog belongs to the window, stays above it when it comes back and
    // blocks nothing, so that a close of the window reaches it (and closes
    // the dialog too). Only this dialog: another one opened meanwhile runs as
    // usual.
    bool usado = false;
    vcl::ModalRunner previo = vcl::SetModalRunner(nullptr);
    struct Restaurar {
        vcl::ModalRunner previo;
        ~Restaurar() { vcl::SetModalRunner(std::move(previo)); }
    } restaurar{previo};
    vcl::SetModalRunner([this, previo, &usado, &dialogo](vcl::ModalForm& form) {
        if (usado) {
            previo ? previo(form) : static_cast<void>(form.exec());
            return;
        }
        usado = true;
        // One opened while another of its kind is open (a later rate) keeps
        // the earlier one in view again once it is answered.
        const QPointer<vcl::ModalForm> anterior = dialogo;
        dialogo = &form;
        if (previo) {
            vcl::AsignarPropietario(form, *this);
            previo(form);
        } else {
            vcl::CorrerSinBloquear(form, *this);
        }
        dialogo = anterior;
    });
    mostrar();
}

void TFormCaptura::CB50HzClick(QCheckBox* sender) {
    const bool con50 = cb50_->isChecked();
    const bool con60 = cb60_->isChecked();
    auto& chain = c_->HolterFiltrosmonitoreo;
    if (sender->property("Tag").toInt() == 50) {
        chain.SetFiltrar60(false);
        {
            const QSignalBlocker bloqueo(cb60_);
            cb60_->setChecked(false);
        }
        chain.SetFiltrar50(con50);
    } else {
        chain.SetFiltrar50(false);
        {
            const QSignalBlocker bloqueo(cb50_);
            cb50_->setChecked(false);
        }
        chain.SetFiltrar60(con60);
    }
}

void TFormCaptura::CBMusculoClick() {
    c_->HolterFiltrosmonitoreo.SetFiltrarMusculo(cbMusculo_->isChecked());
    tbMU_->setVisible(cbMusculo_->isChecked());
}

void TFormCaptura::CBLineaDeBaseClick() {
    c_->HolterFiltrosmonitoreo.SetFiltrarBase(cbLineaDeBase_->isChecked());
    tbLB_->setVisible(cbLineaDeBase_->isChecked());
}

void TFormCaptura::TBMUChange() {
    c_->HolterFiltrosmonitoreo.SetNivelFiltroLP(static_cast<std::uint8_t>(tbMU_->value()));
}

void TFormCaptura::TBLBChange() {
    c_->HolterFiltrosmonitoreo.SetNivelFiltroHP(static_cast<std::uint8_t>(tbLB_->value()));
}

void TFormCaptura::HolterFiltrosmonitoreoChangeFiltros() {
    auto& chain = c_->HolterFiltrosmonitoreo;
    {
        const QSignalBlocker b1(cb50_), b2(cb60_), b3(cbMusculo_), b4(cbLineaDeBase_), b5(tbMU_), b6(tbLB_);
        cb50_->setChecked(chain.GetFiltrar50());
        cb60_->setChecked(chain.GetFiltrar60());
        cbMusculo_->setChecked(chain.GetFiltrarMusculo());
        tbMU_->setVisible(cbMusculo_->isChecked());
        // A level outside 0 to 3 leaves the bar where it is.
        if (const std::uint8_t lp = chain.GetNivelFiltroLP(); lp <= 3) {
            tbMU_->setValue(lp);
        }
        cbLineaDeBase_->setChecked(chain.GetFiltrarBase());
        tbLB_->setVisible(cbLineaDeBase_->isChecked());
        if (const std::uint8_t hp = chain.GetNivelFiltroHP(); hp <= 3) {
            tbLB_->setValue(hp);
        }
    }
    if (c_->DataHolterONLINEmonitoreo.ONLINE()) {
        c_->DataHolterONLINEmonitoreo.LimpiarDatos();
    }
}

void TFormCaptura::CBC1InvClick(QCheckBox* sender) {
    const int tag = sender->property("Tag").toInt();
    TOpcionesCanal opciones = grafica_->GetOpcionesCanal(tag);
    opciones.Invertido = sender->isChecked();
    grafica_->SetOpcionesCanal(tag, opciones);
}

void TFormCaptura::GraficaHolterOnLineMonitoreoCambioOpcionesCanal() {
    for (int i = 0; i < 3; ++i) {
        cbInv_[i]->setChecked(grafica_->GetOpcionesCanal(i + 1).Invertido);
    }
}

// The link reads the configuration value itself at every queue query.
void TFormCaptura::CBCheckRXQueueInvertidoClick() { ::CheckRXQueueInvertido = cbQueue_->isChecked(); }

void TFormCaptura::btnResetClick() { SetEstadoMonitoreo(kBuscandoPuerto); }

void TFormCaptura::ShowWindow1Click() { TrayMostrarVentana(); }

void TFormCaptura::MenuHabilitarClick() { SetEstadoMonitoreo(kBuscandoPuerto); }

void TFormCaptura::Exit1Click() { close(); }

// --- configuration -----------------------------------------------------------

void TFormCaptura::CargarConfiguracion() {
    CargarIniResidente();
    auto* g = grafica_;
    g->SetColor(FijaColorFondo);
    g->SetFijaVisible(FijaVisible);
    g->SetFijaColorFondo(FijaColorFondo);
    g->SetFijaColorCuadro(FijaColorCuadro);
    g->SetFijaFuente(Fuente(FijaFuenteCharset, FijaFuenteColor, FijaFuenteHeight, FijaFuenteName, FijaFuenteStyle));
    g->SetFijaAnchoTotalEnSeg(FijaAnchoTotalEnSeg);
    g->SetFijaScrollCortoEnSeg(FijaScrollCortoEnSeg);
    g->SetFijaAltoEnPix(FijaAltoEnPix);
    g->SetFijamVPorCanal(FijamVPorCanal);
    g->SetGrillaColorFondo(GrillaColorFondo);
    g->SetGrillaColor1mm(GrillaColor1mm);
    g->SetGrillaColor5mm(GrillaColor5mm);
    g->SetGrillaColor25mm(GrillaColor25mm);
    g->SetGrillaMostrar(GrillaMostrar);
    g->SetGrillaMostrar1mm(GrillaMostrar1mm);
    g->SetGrilla1mmEnLineas(Grilla1mmEnLineas);
    g->SetGrillaAncho1mm(GrillaAncho1mm);
    g->SetGrillaAncho5mm(GrillaAncho5mm);
    g->SetGrillaAncho25mm(GrillaAncho25mm);
    g->SetGrillaAncho1mmPuntos(GrillaAncho1mmPuntos);
    g->SetGraficaAnchoTotalEnSeg(GraficaAnchoTotalEnSeg);
    g->SetGraficammPormV(GraficammPormV);
    g->SetGraficaFuente(
        Fuente(GraficaFuenteCharset, GraficaFuenteColor, GraficaFuenteHeight, GraficaFuenteName, GraficaFuenteStyle));
    auto& holder = c_->DataHolterONLINEmonitoreo;
    holder.SetDatosPorFlush(DatosPorFlush);
    holder.SetMaximoSegundos(MaximoSegundos);
    auto& chain = c_->HolterFiltrosmonitoreo;
    chain.SetFiltrar50(Filtar50);
    chain.SetFiltrar60(Filtar60);
    chain.SetFiltrarMusculo(FiltarMusculo);
    chain.SetFiltrarBase(FiltarBase);
    chain.SetNivelFiltroLP(NivelFiltroLP);
    chain.SetNivelFiltroHP(NivelFiltroHP);
    timerBusca_.SetInterval(std::clamp<int>(MSecPuertoCompatible, kMinMSecPuertoCompatible, kMaxMSecPuertoCompatible));
    timerEsperaDatos_.SetInterval(std::clamp<int>(MSecEsperaDeDatos, kMinMSecEsperaDeDatos, kMaxMSecEsperaDeDatos));
    {
        const QSignalBlocker bloqueo(cbQueue_);
        cbQueue_->setChecked(::CheckRXQueueInvertido);
    }
}

void TFormCaptura::GuardarConfiguracion() {
    auto* g = grafica_;
    FijaVisible = g->FijaVisible();
    FijaColorFondo = g->FijaColorFondo();
    FijaColorCuadro = g->FijaColorCuadro();
    DeFuente(g->FijaFuente(), FijaFuenteCharset, FijaFuenteColor, FijaFuenteHeight, FijaFuenteName, FijaFuenteStyle);
    FijaAnchoTotalEnSeg = g->FijaAnchoTotalEnSeg();
    FijaScrollCortoEnSeg = g->FijaScrollCortoEnSeg();
    FijaAltoEnPix = g->FijaAltoEnPix();
    FijamVPorCanal = g->FijamVPorCanal();
    GrillaColorFondo = g->GrillaColorFondo();
    GrillaColor1mm = g->GrillaColor1mm();
    GrillaColor5mm = g->GrillaColor5mm();
    GrillaColor25mm = g->GrillaColor25mm();
    GrillaMostrar = g->GrillaMostrar();
    GrillaMostrar1mm = g->GrillaMostrar1mm();
    Grilla1mmEnLineas = g->Grilla1mmEnLineas();
    GrillaAncho1mm = g->GrillaAncho1mm();
    GrillaAncho5mm = g->GrillaAncho5mm();
    GrillaAncho25mm = g->GrillaAncho25mm();
    GrillaAncho1mmPuntos = g->GrillaAncho1mmPuntos();
    GraficaAnchoTotalEnSeg = g->GraficaAnchoTotalEnSeg();
    GraficammPormV = g->GraficammPormV();
    DeFuente(g->GraficaFuente(), GraficaFuenteCharset, GraficaFuenteColor, GraficaFuenteHeight, GraficaFuenteName,
             GraficaFuenteStyle);
    const auto& holder = c_->DataHolterONLINEmonitoreo;
    DatosPorFlush = holder.DatosPorFlush();
    MaximoSegundos = holder.MaximoSegundos();
    const auto& chain = c_->HolterFiltrosmonitoreo;
    Filtar50 = chain.GetFiltrar50();
    Filtar60 = chain.GetFiltrar60();
    FiltarMusculo = chain.GetFiltrarMusculo();
    FiltarBase = chain.GetFiltrarBase();
    // The chain answers the level asked for even before it has loaded a
    // bank; anything outside 0 to 3 never replaces the configured level.
    if (const std::uint8_t lp = chain.GetNivelFiltroLP(); lp <= 3) {
        NivelFiltroLP = lp;
    }
    if (const std::uint8_t hp = chain.GetNivelFiltroHP(); hp <= 3) {
        NivelFiltroHP = hp;
    }
    // The timers run on the configured intervals brought into range; the
    // configured values themselves stay as the user wrote them unless an
    // interval was changed since.
    const auto intervalo = [](const vcl::TTimer& timer, std::int32_t& valor, int minimo, int maximo) {
        if (timer.Interval() != std::clamp<int>(valor, minimo, maximo)) {
            valor = timer.Interval();
        }
    };
    intervalo(timerBusca_, MSecPuertoCompatible, kMinMSecPuertoCompatible, kMaxMSecPuertoCompatible);
    intervalo(timerEsperaDatos_, MSecEsperaDeDatos, kMinMSecEsperaDeDatos, kMaxMSecEsperaDeDatos);
    GuardarIniResidente();
}

TDataHolterONLINE& TFormCaptura::DataHolterONLINEmonitoreo() { return c_->DataHolterONLINEmonitoreo; }
THolterFiltros& TFormCaptura::HolterFiltrosmonitoreo() { return c_->HolterFiltrosmonitoreo; }
