/*
 * Runs a dialog modally and returns its answer: ShowModal clears the result, then blocks in the
 * installed runner, or in exec() when there is none, until SetModalResult calls done() or the
 * window is closed.
 */
#include "vcl/ModalForm.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace vcl {

namespace {

// The platform's one modal-run strategy for the process.
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}

}  // namespace

ModalRunner SetModalRunner(ModalRunner runner) {
    ModalRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

ModalForm::ModalForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

int ModalForm::ShowModal() {
    modal_result_ = mrNone;
    modal_ = true;
    // Clears modal_ even when the runner throws, so that a later SetModalResult does not call
    // done() on a finished run.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{modal_};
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
    modal_result_ = result;
    if (result != mrNone && modal_) {
        done(result);
    }
}

void ModalForm::closeEvent(QCloseEvent* event) {
    if (modal_ && modal_result_ == mrNone) {
        modal_result_ = mrCancel;
    }
    QDialog::closeEvent(event);
}

void ModalForm::keyPressEvent(QKeyEvent* event) {
    // QDialog's own handler is bypassed, so Escape does not reject the dialog and Enter does not
    // press its default button.
    event->ignore();
}

void SetWindowModalResult(QWidget& widget, int result) {
    if (auto* form = dynamic_cast<ModalForm*>(widget.window())) {
        form->SetModalResult(result);
    }
}

}  // namespace vcl
