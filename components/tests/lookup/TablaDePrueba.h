// A lookup table MARCA with the schema the editors and panels expect (see
// docs/components.md): the key from the generator by a BEFORE INSERT trigger, the
// generator and "Max_" views, the grants, and a table EQUIPO that uses it.
// Rows: (1, NINGUNO), (2, ROJO), (3, AZUL), (9, VERDE); generator at 9.
// The database's character set, which the description column takes, is
// UTF8 unless asked (NONE, as databases filled by Windows clients have it,
// or WIN1252).
#pragma once

#include "BaseDePrueba.h"
#include "MessageHook.h"
#include "Unit_tabulacionSimple.h"
#include "Unit_tabulacionSimple2.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace prueba {

// The file TablaDePrueba copies for a character set: MARCA and EQUIPO with
// their rows, attached by nobody; MARCA_DESC of the type given (a
// collation of its own, say).
inline constexpr const char* kDescripcionMarca = "VARCHAR(80) NOT NULL";
const std::string& PlantillaMarca(const std::string& juego = "UTF8",
                                  const std::string& tipoDescripcion = kDescripcionMarca);

class TablaDePrueba : public BaseDePrueba {
public:
    explicit TablaDePrueba(const std::string& juego = "UTF8");

    // A row with that key: the trigger takes the key from the generator,
    // so the generator is placed just before it.
    void Fila(std::int64_t pk, const std::string& descripcion);
    // The same with the description as an SQL literal: x'D1...' puts those
    // bytes as they stand into a column of character set NONE, as a client
    // in its own code page did.
    void FilaLiteral(std::int64_t pk, const std::string& literal);
    // The bytes the file holds for a row's description, read through
    // another attachment.
    std::string Bytes(std::int64_t pk);
    void Generador(std::int64_t valor);
    std::int64_t ValorGenerador();
    // The rows by key: "pk=description".
    std::vector<std::string> Filas();
};

// The rows of a lookup table by key, "pk=description", as an open
// attachment sees them.
std::vector<std::string> FilasDeTabla(TIBDatabase& db, const std::string& tabla);
inline std::vector<std::string> FilasDeMarca(TIBDatabase& db) { return FilasDeTabla(db, "MARCA"); }
// The rows an editor's grid holds, "pk=description" by key.
std::vector<std::string> FilasDeLaGrilla(const TTabulacionSimpleDatos& datos);

// Another user saving at the same moment: just before the first statement
// of ours that starts with "Insert Into", a second attachment inserts a row
// "OTRO" and commits, so the generator moves under our feet. The hook is
// removed when this ends.
class OtroUsuarioInserta {
public:
    explicit OtroUsuarioInserta(TablaDePrueba& base);
    ~OtroUsuarioInserta();
    OtroUsuarioInserta(const OtroUsuarioInserta&) = delete;
    OtroUsuarioInserta& operator=(const OtroUsuarioInserta&) = delete;
    // Whether the other row went in.
    bool Adelantado() const { return adelantado_; }

private:
    TablaDePrueba& base_;
    OtraConexion otro_;
    bool adelantado_ = false;
};

// Answers the messages the components would show (Yes unless told) and
// keeps them as "caption: text", or the text alone under the program's name;
// a detail dialog by its headline (after its caption unless it is an
// error), and whole in `detalles`.
class Mensajes {
public:
    Mensajes();
    ~Mensajes();
    Mensajes(const Mensajes&) = delete;
    Mensajes& operator=(const Mensajes&) = delete;
    std::vector<std::string> vistos;
    std::vector<Detalle> detalles;
    int respuesta = mirevo_msg::IDYES;

private:
    mirevo_msg::ScopedHandler hook_;
    std::function<void(const Detalle&)> oyente_anterior_;
};

// A lookup table like MARCA (generator, trigger, views, grants) whose
// description column has the given type, e.g. "VARCHAR(20)", and whose key
// column the given integer type.
void CrearTablaDeBusqueda(BaseDePrueba& base, const std::string& tabla, const std::string& tipoDescripcion,
                          const std::string& tipoClave = "INTEGER");

// What a user does: a key pressed in a control; a key to the window's
// focused control, or to the window without one; a click as the mouse
// makes it, at the middle of the widget.
void Tecla(QWidget& w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& texto = {});
void TeclaEn(QWidget& ventana, int key);
void Clic(QWidget& w);

// The keys of each editor: function keys in the first, letters in the
// second.
struct Teclas {
    int insertar, editar, aceptar, cancelar;
};

template <typename E>
Teclas TeclasDe() {
    if constexpr (std::is_same_v<E, TForm_tabulacionSimple>) {
        return {Qt::Key_F1, Qt::Key_F2, Qt::Key_F12, Qt::Key_F10};
    } else {
        return {Qt::Key_N, Qt::Key_E, Qt::Key_Return, Qt::Key_Escape};
    }
}

// Opens editor E through its own function on the given names, runs `guion`
// inside the modal run and answers the function's answer; `abierta` tells
// whether a window was shown at all. Detail dialogs go to RegistrarDetalle.
template <typename E>
bool MostrarEditor(TIBDatabase& db, const std::function<void(E&)>& guion, TOnExecSQL onExecSQL = {},
                   const std::string& tabla = "MARCA", const std::string& pk = "PK_MARCA",
                   const std::string& descripcion = "MARCA_DESC", bool* abierta = nullptr, bool mayusculas = false) {
    Ventanas runner([&](vcl::ModalForm& form) {
        if (abierta != nullptr) {
            *abierta = true;
        }
        auto& f = dynamic_cast<E&>(form);
        f.show();
        guion(f);
    });
    if constexpr (std::is_same_v<E, TForm_tabulacionSimple>) {
        return MostrarTabulacionSimple(db, 0, 0, std::move(onExecSQL), "Marcas", tabla, pk, descripcion, "Marca",
                                       mayusculas, false, true);
    } else {
        return MostrarTabulacionSimple2(db, 0, 0, std::move(onExecSQL), "Marcas", tabla, pk, descripcion, "Marca",
                                        mayusculas, false, true);
    }
}

template <typename E>
bool MostrarEditor(TablaDePrueba& base, const std::function<void(E&)>& guion, TOnExecSQL onExecSQL = {},
                   const std::string& tabla = "MARCA", const std::string& pk = "PK_MARCA",
                   const std::string& descripcion = "MARCA_DESC", bool* abierta = nullptr, bool mayusculas = false) {
    return MostrarEditor<E>(base.Db(), guion, std::move(onExecSQL), tabla, pk, descripcion, abierta, mayusculas);
}

}  // namespace prueba
