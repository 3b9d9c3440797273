#include "MessageHook.h"

#include <cstdio>

namespace mirevo_msg {

namespace {

int Fallback(Origin, const std::string& text, const std::string& caption, unsigned flags) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    switch (flags & 0x0FU) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return (flags & MB_DEFBUTTON2) != 0 ? IDNO : IDYES;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_RETRYCANCEL:
            return IDRETRY;
        default:
            return IDOK;
    }
}

// The one process-wide handler: the user has one screen and one dialog at a time.
Handler& Current() {
    static Handler handler;
    return handler;
}

}  // namespace

Handler SetHandler(Handler handler) {
    Handler previous = std::move(Current());
    Current() = std::move(handler);
    return previous;
}

int Show(Origin origin, const std::string& text, const std::string& caption, unsigned flags) {
    // Copy first: a handler may replace itself while it runs.
    const Handler handler = Current();
    return handler ? handler(origin, text, caption, flags) : Fallback(origin, text, caption, flags);
}

}  // namespace mirevo_msg
