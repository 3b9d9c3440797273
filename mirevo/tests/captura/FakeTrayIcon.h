// A notification-area icon that remembers what the window asked of it.
#pragma once

#include "captura/TrayIcon.h"

#include <string>
#include <vector>

namespace captura_test {

// Nothing is drawn: calls that change the icon are written into a Registro supplied by the caller,
// and both queries answer from that same record.
struct Globo {
    std::string titulo;
    std::string texto;
    tray::TBalloonHintIcon icono;
    int segundos;
};

class FakeTrayIcon final : public tray::ITrayIcon {
public:
    struct Registro {
        std::size_t iconos = 0;
        std::string hint;
        std::vector<std::string> hints;
        std::vector<Globo> globos;
        int globosOcultados = 0;
        QMenu* menu = nullptr;
        // Input rather than record: no method here writes it, so SupportsMessages answers false
        // until a test sets it.
        bool mensajes = false;
    };

    // The record outlives the icon, which the window owns.
    explicit FakeTrayIcon(Registro& registro) : r_(registro) {}

    void SetIconList(const std::vector<QIcon>& icons) override { r_.iconos = icons.size(); }
    void SetHint(const std::string& hint) override {
        r_.hint = hint;
        // Repeats are kept: setting "a" twice leaves two entries here but one current hint.
        r_.hints.push_back(hint);
    }
    std::string Hint() const override { return r_.hint; }
    void SetPopupMenu(QMenu* menu) override { r_.menu = menu; }
    void ShowBalloonHint(const std::string& title, const std::string& text, tray::TBalloonHintIcon icon,
                         int seconds) override {
        r_.globos.push_back({title, text, icon, seconds});
    }
    // Counts every call, even with no balloon shown, and leaves globos untouched.
    void HideBalloonHint() override { ++r_.globosOcultados; }
    bool SupportsMessages() const override { return r_.mensajes; }

private:
    Registro& r_;
};

}  // namespace captura_test
