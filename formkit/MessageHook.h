// Where the monitor's units send a message for the user. The window layer
// installs the real dialogs at start; tests install fakes so nothing blocks;
// code without a GUI (console tools, early start-up) gets the fallback, which
// writes the text to standard error and answers the default button.
#pragma once

#include <functional>
#include <string>

namespace mirevo_msg {

// Button and icon flags and button results keep the system message box's
// values, because the dialogs take those flags as they stand.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_RETRYCANCEL = 0x05;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class Origin {
    ProgramDialog,  // the program's own message dialog (MostrarMensaje)
    SystemBox,      // the platform's standard message box
};

using Handler = std::function<int(Origin origin, const std::string& text,
                                  const std::string& caption, unsigned flags)>;

// Installs a handler and answers the previous one; an empty handler restores
// the fallback.
Handler SetHandler(Handler handler);

// Shows a message through the installed handler and answers the result of
// the pressed button.
int Show(Origin origin, const std::string& text, const std::string& caption, unsigned flags);

// Restores the previous handler when it goes out of scope (for tests).
class ScopedHandler {
public:
    explicit ScopedHandler(Handler handler) : previous_(SetHandler(std::move(handler))) {}
    ~ScopedHandler() { SetHandler(std::move(previous_)); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

private:
    Handler previous_;
};

}  // namespace mirevo_msg
