// A dialog with the VCL modal rules: ShowModal runs until ModalResult turns
// non-zero (a button with a modal result sets it on click, closing the window
// sets cancel, 2) and answers it. The run itself goes through a replaceable
// runner, so tests drive a dialog without a blocking event loop.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

namespace vcl {

inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrAll = 8;
inline constexpr int mrNoToAll = 9;
inline constexpr int mrYesToAll = 10;

class ModalForm : public QDialog {
public:
    explicit ModalForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ModalForm() override;

    // Shows the dialog modally and answers its modal result.
    int ShowModal();
    bool IsModal() const { return modal_; }
    int ModalResult() const { return modal_result_; }
    // A non-zero result ends a modal run; 0 keeps the dialog open.
    void SetModalResult(int result);

    // With KeyPreview every key of the window reaches VistaPreviaDeTecla
    // before the focused control; a key accepted there goes no further.
    // Off by default, so that a window's controls keep their own keys.
    bool KeyPreview() const { return key_preview_; }
    void SetKeyPreview(bool value);

protected:
    // Told each key first while KeyPreview is on; the event arrives ignored.
    virtual void VistaPreviaDeTecla(QKeyEvent& event) { (void)event; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    void closeEvent(QCloseEvent* event) override;
    // Keys reach the form through keyPressEvent only; Qt's own Esc and Enter
    // handling of dialogs is not used.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int modal_result_ = mrNone;
    bool modal_ = false;
    bool key_preview_ = false;
    // The key last previewed and its first receiver: Qt hands the same event
    // on to the receiver's parents, which must not preview it again.
    const QEvent* tecla_vista_ = nullptr;
    QPointer<QWidget> receptor_visto_;
};

// Runs a dialog modally; the default shows it with QDialog::exec.
using ModalRunner = std::function<void(ModalForm& form)>;
ModalRunner SetModalRunner(ModalRunner runner);

// Installs a runner for the lifetime of the object (tests).
class ScopedModalRunner {
public:
    explicit ScopedModalRunner(ModalRunner runner) : previous_(SetModalRunner(std::move(runner))) {}
    ~ScopedModalRunner() { SetModalRunner(std::move(previous_)); }
    ScopedModalRunner(const ScopedModalRunner&) = delete;
    ScopedModalRunner& operator=(const ScopedModalRunner&) = delete;

private:
    ModalRunner previous_;
};

// Runs a dialog until it is answered as belonging to `owner`: its window is
// transient for the owner's (the window manager keeps it above the owner)
// and blocks nothing, so the owner keeps its input and can be closed while
// the dialog is open. For a dialog that the owner must be able to close.
void CorrerSinBloquear(ModalForm& form, QWidget& owner);
// Makes the dialog's window transient for the owner's.
void AsignarPropietario(ModalForm& form, QWidget& owner);

// The modal result of `widget`'s window when it is a ModalForm (what a button
// with a modal result sets on click).
void SetWindowModalResult(QWidget& widget, int result);

}  // namespace vcl
