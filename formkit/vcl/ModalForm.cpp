/*
 * Runs dialogs until they have an answer and lets a form see keys before its controls do.
 * ShowModal clears the result, hands the form to the installed runner or to exec(), and returns
 * what SetModalResult or closeEvent stored meanwhile. Key preview works through an event filter on
 * the whole application, which therefore has to sort out the keys of its own window.
 */
#include "vcl/ModalForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

namespace vcl {

namespace {

// The platform's one modal-run strategy for the process.
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}

}  // namespace

ModalRunner SetModalRunner(ModalRunner runner) {
    // The old runner is handed back so that ScopedModalRunner can restore it; nested scopes must
    // end in reverse order.
    ModalRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

ModalForm::ModalForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

ModalForm::~ModalForm() { SetKeyPreview(false); }

void ModalForm::SetKeyPreview(bool value) {
    // A repeated value changes nothing. Without an application object the request is dropped and
    // the flag keeps its old value.
    if (value == key_preview_ || QCoreApplication::instance() == nullptr) {
        return;
    }
    key_preview_ = value;
    // Keys go to the focused control first; only the application's filter
    // sees them before it does.
    if (value) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    tecla_vista_ = nullptr;
    receptor_visto_ = nullptr;
}

bool ModalForm::eventFilter(QObject* watched, QEvent* event) {
    if (!key_preview_ || event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    auto* receptor = qobject_cast<QWidget*>(watched);
    // The filter sees the events of every window and also of objects that are not widgets; those
    // pass untouched.
    if (receptor == nullptr || receptor->window() != this) {
        return false;
    }
    // For an edit field inside a panel, the field is previewed first; the panel then gets the same
    // event and is an ancestor of the field, so it is skipped. The address alone would not do,
    // since a later event can reuse it.
    if (event == tecla_vista_ && receptor_visto_ != nullptr && receptor != receptor_visto_.data() &&
        receptor->isAncestorOf(receptor_visto_.data())) {
        return false;  // the same key on its way up to the parents
    }
    tecla_vista_ = event;
    receptor_visto_ = receptor;
    auto& tecla = static_cast<QKeyEvent&>(*event);
    // Starting from ignored makes acceptance the handler's own decision; returning true then stops
    // delivery to the control.
    tecla.ignore();
    VistaPreviaDeTecla(tecla);
    return tecla.isAccepted();
}

int ModalForm::ShowModal() {
    modal_result_ = mrNone;
    modal_ = true;
    // Clears modal_ on every way out, also when the runner throws.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{modal_};
    // Running a copy lets SetModalRunner replace the stored runner during the run.
    const ModalRunner runner = Runner();
    if (runner) {
        runner(*this);
    } else {
        exec();
    }
    if (modal_result_ == mrNone) {
        modal_result_ = mrCancel;  // the run ended without an answer: the window was closed
    }
    hide();
    return modal_result_;
}

void ModalForm::SetModalResult(int result) {
    // Stored before done(), so that code reacting to the end of the dialog already reads the new
    // result. Outside a run it is only stored.
    modal_result_ = result;
    if (result != mrNone && modal_) {
        done(result);
    }
}

void ModalForm::closeEvent(QCloseEvent* event) {
    // An answer given before the close is kept.
    if (modal_ && modal_result_ == mrNone) {
        modal_result_ = mrCancel;
    }
    QDialog::closeEvent(event);
}

void ModalForm::keyPressEvent(QKeyEvent* event) {
    event->ignore();
}

void AsignarPropietario(ModalForm& form, QWidget& owner) {
    // Both need their platform windows; a hidden owner gets one too.
    owner.winId();
    form.winId();
    if (form.windowHandle() != nullptr) {
        form.windowHandle()->setTransientParent(owner.windowHandle());
    }
}

void CorrerSinBloquear(ModalForm& form, QWidget& owner) {
    AsignarPropietario(form, owner);
    // Modality takes effect when a window is shown, so it is set before show().
    form.setWindowModality(Qt::NonModal);
    QEventLoop bucle;
    QObject::connect(&form, &QDialog::finished, &bucle, &QEventLoop::quit);
    QPointer<ModalForm> vivo(&form);
    form.show();
    form.raise();
    form.activateWindow();
    // If the form was already answered and hidden while being shown, its finished signal has
    // passed and the loop would wait for good.
    if (vivo != nullptr && form.isVisible()) {
        bucle.exec(QEventLoop::DialogExec);
    }
}

void SetWindowModalResult(QWidget& widget, int result) {
    if (auto* form = dynamic_cast<ModalForm*>(widget.window())) {
        form->SetModalResult(result);
    }
}

}  // namespace vcl
