// What the tests of the program's windows share: a data folder of their own
// (the skin file lands there), a fresh skin per test, and a modal runner that
// records the dialogs shown instead of blocking on them.
#pragma once

#include "TempDir.h"
#include "Unit_Form_Tarquen.h"
#include "vcl/ModalForm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace forms_test {

class ScopedPublic {
public:
    explicit ScopedPublic(const std::filesystem::path& folder) {
        if (const char* old = std::getenv("PUBLIC")) {
            old_ = old;
        }
        ::setenv("PUBLIC", (folder.string() + "/").c_str(), 1);
    }
    ~ScopedPublic() {
        if (old_) {
            ::setenv("PUBLIC", old_->c_str(), 1);
        } else {
            ::unsetenv("PUBLIC");
        }
    }
    ScopedPublic(const ScopedPublic&) = delete;
    ScopedPublic& operator=(const ScopedPublic&) = delete;

private:
    std::optional<std::string> old_;
};

// Every test starts a fresh run of the skin in an empty data folder.
class FormsTest : public testing::Test {
protected:
    FormsTest() { RestablecerSkin(); }
    ~FormsTest() override { RestablecerSkin(); }

    std::filesystem::path SkinFile() const { return dir_ / "Corvane/SYLVAR/SylvarDEMO.ini"; }

    kit_test::TempDir dir_;
    ScopedPublic public_{dir_.path()};
};

// Runs the event loop for `msec` milliseconds.
inline void Esperar(int msec) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < msec) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

inline void Tecla(QWidget& receiver, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&receiver, &press);
}

}  // namespace forms_test
