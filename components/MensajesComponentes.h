// How the components speak to the user, through the program's message hook
// (formkit/MessageHook.h), so that tests answer the dialogs and nothing blocks:
// the platform's simple message box, the error dialog, the detail dialog of a
// database's refusal (a modal form of the form kit, run by its modal runner),
// and the guard that every event handler of a component runs inside.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace componentes {

// The simple message box: the text, the application's name as its title,
// one OK button.
void ShowMessage(const std::string& texto);
// The error dialog: the text with the error icon and one OK button.
void MostrarError(const std::string& texto);
// A refusal of the database told once, in the form kit's detail dialog: the
// headline (a dictionary text) with the database's reason, which the user
// unfolds; as an error, or as information with `informacion`.
void MostrarFallo(const std::string& titular, const std::string& motivo, bool informacion = false);

// Runs the body of an event handler (a click, a key, a timer tick, a paint).
// An exception it raises never goes on into Qt, which would end the program:
// it is shown in the error dialog, or, while painting (where a dialog would
// paint again), written to standard error. Answers false after an exception.
bool Resguardar(const std::function<void()>& manejador, bool pintando = false) noexcept;

// Inside a catch block: the text of the exception being handled, whatever
// was thrown ("Excepción desconocida" for what is no std::exception).
std::string TextoDelError();

}  // namespace componentes
