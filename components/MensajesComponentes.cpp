/*
 * Sends the components' messages to the shared message dialogs and catches what event handlers
 * throw. Resguardar runs a handler and hands an exception's text to Informar, which picks the
 * error dialog or standard error.
 */
#include "MensajesComponentes.h"

#include "MessageHook.h"
#include "Unit_MensajeDetalle.h"

#include <QGuiApplication>

#include <cstdio>

namespace componentes {

namespace {

// The title is empty when no Qt application object exists.
std::string Titulo() {
    return QGuiApplication::instance() != nullptr ? QGuiApplication::applicationDisplayName().toStdString()
                                                  : std::string();
}

void Informar(const char* texto, bool pintando) noexcept {
    try {
        if (pintando) {
            std::fprintf(stderr, "%s\n", texto);
        } else {
            // The string is built inside the try, so a failed allocation also ends in the catch
            // below; leaving a noexcept function by an exception would terminate the program.
            MostrarError(texto);
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", texto);  // not even the dialog could be shown
    }
}

}  // namespace

void ShowMessage(const std::string& texto) {
    mirevo_msg::Show(mirevo_msg::Origin::SystemBox, texto, Titulo(), mirevo_msg::MB_OK);
}

void MostrarError(const std::string& texto) {
    mirevo_msg::Show(mirevo_msg::Origin::SystemBox, texto, Titulo(), mirevo_msg::MB_OK | mirevo_msg::MB_ICONERROR);
}

void MostrarFallo(const std::string& titular, const std::string& motivo, bool informacion) {
    MostrarMensajeDetalle(titular, motivo, informacion ? tmdInformacion : tmdError);
}

std::string TextoDelError() {
    try {
        // Rethrows the exception being handled; with none, the language calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Excepción desconocida";
    }
}

bool Resguardar(const std::function<void()>& manejador, bool pintando) noexcept {
    try {
        manejador();
        return true;
    } catch (const std::exception& e) {
        Informar(e.what(), pintando);
    } catch (...) {
        Informar("Excepción desconocida", pintando);
    }
    return false;
}

}  // namespace componentes
