// The monitor's only window and its controller: the monitoring state
// machine, the timers that drive the recorder link, the acquisition of
// parameters and samples into the online holder, the tray icon, the status
// bar, the filter and channel controls, the keys, the warnings and the
// hand-off of the resident configuration.
#pragma once

#include "captura/TrayIcon.h"
#include "captura/Unit_SecuenciaDirecto.h"
#include "link/UUsb.h"
#include "link/Unit_HandShaking.h"
#include "vcl/Timer.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QSlider;
class QStatusBar;
class TDataHolterONLINE;
class TGraficaHolterOnLine;
class THolterFiltros;

namespace vcl {
class FancyButton;
class ModalForm;
}

class TFormCaptura : public QWidget {
public:
    // `trayIcon` replaces the real notification-area icon and `fuenteUSB` the
    // udev monitor (tests pass fakes).
    explicit TFormCaptura(std::unique_ptr<tray::ITrayIcon> trayIcon = nullptr,
                          std::unique_ptr<TFuenteCambiosUSB> fuenteUSB = nullptr, QWidget* parent = nullptr);
    ~TFormCaptura() override;
    TFormCaptura(const TFormCaptura&) = delete;
    TFormCaptura& operator=(const TFormCaptura&) = delete;

    // The language of every text the monitor shows: Portuguese.
    static constexpr std::uint8_t kIdioma = 2;

    // Monitoring states.
    static constexpr std::uint8_t kIndefinido = 0;
    static constexpr std::uint8_t kBuscandoPuerto = 1;
    static constexpr std::uint8_t kEsperandoParametros = 2;
    static constexpr std::uint8_t kAdquiriendo = 3;
    static constexpr std::uint8_t kPausa = 4;
    static constexpr std::uint8_t kDeshabilitada = 5;

    std::uint8_t EstadoMonitoreo() const { return estado_; }
    void SetEstadoMonitoreo(std::uint8_t value);

    // State machine and acquisition.
    bool BuscarSI();
    bool SICompatible() { return BuscarSI(); }
    bool HayPuertoCompatible() { return BuscarSI(); }
    void TimerBuscaPuertoCompatibleTimer();
    void AdquirirParametros();
    void SetADQParameters(std::int32_t frecuencia, std::int32_t pendiente);
    void SetADQParameters2(std::int32_t frecuencia, std::int32_t cuentasPormV);
    void AdquirirDatos();
    void IniciarADQ();
    void PararADQ();
    void Maximizar();
    void Minimizar();
    void TimerRXCharTimer();
    void TimerEsperandoParametrosTimer();
    void TimerEsperaDeDatosTimer();
    void TimerInicialTimer();
    // Paused, nothing is read: this slow check of the device alone notices a
    // recorder pulled without a removal event.
    void TimerDispositivoEnPausaTimer();
    void USBChangeDetect1USBRemove();
    void USBChangeDetect1USBArrival() {}
    void MostrarAdvertencia();

    // Captions, controls, warnings, configuration.
    void Traducir();
    void FormShow();
    void FormClose();
    // Every key of the window comes here and goes no further.
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void LabelPierdeDatosClick();
    void ErrorFiltros(const std::string& archivos);
    // The recorder's rate (a second generation's claim, or a first
    // generation's from the code table) cannot be drawn.
    void AvisarFrecuencia(std::int32_t frecuencia);
    void CB50HzClick(QCheckBox* sender);
    void CBMusculoClick();
    void CBLineaDeBaseClick();
    void TBMUChange();
    void TBLBChange();
    void CBC1InvClick(QCheckBox* sender);
    void GraficaHolterOnLineMonitoreoCambioOpcionesCanal();
    void HolterFiltrosmonitoreoChangeFiltros();
    void CBCheckRXQueueInvertidoClick();
    void CargarConfiguracion();
    void GuardarConfiguracion();
    void btnMinimizarClick() { Minimizar(); }
    void btnResetClick();
    void ShowWindow1Click();
    void MenuHabilitarClick();
    void Exit1Click();

    // Brings the window forward (the activation message of a later start).
    // Before the first search the window is not settled yet (entering the
    // search hides it): the activation waits for it.
    void Activar();
    // Runs after the window has closed (the program ends with it).
    std::function<void()> OnCerrada;

    // Components, for the program's tests.
    TDataHolterONLINE& DataHolterONLINEmonitoreo();
    THolterFiltros& HolterFiltrosmonitoreo();
    TGraficaHolterOnLine& GraficaHolterOnLineMonitoreo() { return *grafica_; }
    TUSBChangeDetect& USBChangeDetect1() { return *usb_; }
    tray::ITrayIcon& TrayIcon1() { return *tray_; }
    QStatusBar* SBErrorPuerto() const { return sb_; }
    QString TextoPanelEstado(int panel) const;
    QLabel* LabelPierdeDAtos() const { return labelPierdeDatos_; }
    QGroupBox* GBHSMonitoreo2() const { return gbHSMonitoreo2_; }
    QLabel* EtiquetaEstado(int bit) const { return flags_[bit]; }
    QCheckBox* CB50Hz() const { return cb50_; }
    QCheckBox* CB60Hz() const { return cb60_; }
    QCheckBox* CBMusculo() const { return cbMusculo_; }
    QCheckBox* CBLineaDeBase() const { return cbLineaDeBase_; }
    QCheckBox* CBCheckRXQueueInvertido() const { return cbQueue_; }
    QCheckBox* CBInv(int canal) const { return cbInv_[canal - 1]; }
    QSlider* TBMU() const { return tbMU_; }
    QSlider* TBLB() const { return tbLB_; }
    vcl::FancyButton* btnMinimizar() const { return btnMinimizar_; }
    vcl::FancyButton* btnReset() const { return btnReset_; }
    QAction* ShowWindow1() const { return showWindow1_; }
    QAction* MenuHabilitar() const { return menuHabilitar_; }
    QAction* Exit1() const { return exit1_; }
    QMenu* PopupMenu1() const { return popup_.get(); }
    const vcl::TTimer& TimerBuscaPuertoCompatible() const { return timerBusca_; }
    const vcl::TTimer& TimerEsperaDeDatos() const { return timerEsperaDatos_; }
    const vcl::TTimer& TimerRXChar() const { return timerRX_; }
    const vcl::TTimer& TimerEsperandoParametros() const { return timerEsperandoParametros_; }
    const vcl::TTimer& TimerDispositivoEnPausa() const { return timerPausa_; }
    bool HolterDirecto() const { return secuencia_.Directo(); }
    // True while a poll or a search is running (it may be waiting for the
    // recorder while the event loop runs other handlers).
    bool Ocupado() const { return ocupado_ > 0; }
    int NivelOcupado() const { return ocupado_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The no-data dialog goes and comes back as the window is minimised and
    // restored.
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Componentes;
    class Ocupacion;

    void CrearComponentes(std::unique_ptr<TFuenteCambiosUSB> fuenteUSB);
    void Armar(vcl::TTimer& timer, void (TFormCaptura::*handler)());
    static void Desarmar(vcl::TTimer& timer);
    // Runs a handler as the event loop would: a failure inside is reported and
    // never leaves the event loop.
    void Ejecutar(const char* nombre, const std::function<void()>& handler);
    void AdquirirParametros2();
    void IniciarMonitoreo2();
    // The state is still `estado`, no close is pending and the device is
    // still there: a command sequence that waited may go on.
    bool SigueEn(std::uint8_t estado) const;
    void AbrirAdvertencia();
    // Runs `mostrar`, whose first dialog opens as the window's own (see
    // AbrirAdvertencia), kept in `dialogo` while it is open.
    void MostrarDialogoPropio(QPointer<vcl::ModalForm>& dialogo, const std::function<void()>& mostrar);
    void CerrarAdvertencia();
    void MostrarAdvertenciaOculta();
    // The recorder's own device was removed (its removal event, or a call on
    // it that said it is gone).
    void RegistradorRetirado();
    void MostrarEtiquetasDeEstado(std::uint16_t palabra);
    void ActualizarPanelEstado();
    void TrayMostrarVentana();
    void TrayOcultarVentana();
    void MinimizarAplicacion();
    // The warnings given during a poll, shown once it has returned.
    void EncolarAvisos();
    void MostrarAvisos();
    // The ten seconds of the wait for parameters are over.
    void ParametrosVencidos();
    std::string NombreEstado(std::uint8_t estado) const;

    std::unique_ptr<Componentes> c_;
    std::unique_ptr<tray::ITrayIcon> tray_;
    std::unique_ptr<QMenu> popup_;
    // The tray's two icon lists, drawn once.
    std::vector<QIcon> imageList4_;
    std::vector<QIcon> imageList3_;
    std::uint8_t estado_ = kIndefinido;

    vcl::TTimer timerInicial_;
    vcl::TTimer timerBusca_;
    vcl::TTimer timerRX_;
    vcl::TTimer timerEsperandoParametros_;
    vcl::TTimer timerEsperaDatos_;
    vcl::TTimer timerPausa_;

    // The second generation's commands, and whether the open recorder is one.
    TSecuenciaDirecto secuencia_;
    std::int32_t frecuenciaADQ_ = 0;
    std::int32_t pendienteADQ_ = 0;
    // The first generation's parameter byte the acquisition was set up from.
    std::uint8_t parametroADQ_ = 0;
    std::uint16_t fmHolter_ = 0;
    std::int16_t unmVHolter_ = 0;
    std::uint16_t dsnHolter_ = 0;
    std::uint16_t rsnHolter_ = 0;
    std::uint16_t palabraEstado_ = 0x20;
    std::uint8_t versionWindows_ = 0;

    // The wait for a first-generation parameter frame, which goes on from
    // one receive tick to the next so that the window's events run between.
    TEsperaPaquete esperaParametros_;
    bool advertenciaEnCola_ = false;
    bool advertenciaAbierta_ = false;
    // The no-data dialog while it is open: it stays above the window and
    // closes with it.
    QPointer<vcl::ModalForm> advertencia_;
    // The warning that the recorder's rate cannot be drawn, while it is open.
    QPointer<vcl::ModalForm> avisoFrecuencia_;
    // Hidden while its window is minimised.
    bool advertenciaOculta_ = false;
    bool minimizada_ = false;
    bool minimizandoAlIcono_ = false;
    // An activation that came before the first search.
    bool activacionPendiente_ = false;

    std::string erroresFiltrosPendientes_;
    std::optional<std::int32_t> frecuenciaPendiente_;
    // The last rate told, until a recorder gives one that can be drawn.
    std::optional<std::int32_t> frecuenciaAvisada_;
    bool avisosEnCola_ = false;
    // The wait for parameters ended while a poll was waiting for the recorder.
    bool parametrosVencidos_ = false;
    // The last configuration sequence ended on an answer the monitor cannot use.
    bool respuestaIncorrecta_ = false;

    int ocupado_ = 0;
    bool cierrePendiente_ = false;
    bool cerrada_ = false;

    // Widgets (owned by the window through Qt's parent ownership).
    QStatusBar* sb_ = nullptr;
    QLabel* sbPanel_[3] = {};
    QLabel* labelPierdeDatos_ = nullptr;
    QWidget* panelControles_ = nullptr;
    QGroupBox* gbHSMonitoreo2_ = nullptr;
    QLabel* flags_[6] = {};
    QCheckBox* cb50_ = nullptr;
    QCheckBox* cb60_ = nullptr;
    QCheckBox* cbMusculo_ = nullptr;
    QCheckBox* cbLineaDeBase_ = nullptr;
    QCheckBox* cbQueue_ = nullptr;
    QCheckBox* cbInv_[3] = {};
    QSlider* tbMU_ = nullptr;
    QSlider* tbLB_ = nullptr;
    vcl::FancyButton* btnMinimizar_ = nullptr;
    vcl::FancyButton* btnReset_ = nullptr;
    QAction* showWindow1_ = nullptr;
    QAction* menuHabilitar_ = nullptr;
    QAction* exit1_ = nullptr;
    TGraficaHolterOnLine* grafica_ = nullptr;
    TUSBChangeDetect* usb_ = nullptr;
};
