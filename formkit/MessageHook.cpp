#include "MessageHook.h"

#include <cstdio>

namespace mirevo_msg {

namespace {

// The dialogs' line breaks (CR, as on Windows) as a terminal shows them: a
// lone CR would print the next line over the first one.
std::string ParaTerminal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

int Fallback(Origin, const std::string& text, const std::string& caption, unsigned flags) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), ParaTerminal(text).c_str());
    std::fflush(stderr);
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
