// The steps both lookup-table editors take the same way, whatever their
// frame and buttons: accepting, cancelling and deleting, the description box
// and the grid's one column. An editor passes itself; it has Datos(), the
// grid DBGrid1, the box EditDescripcion, SetModalResult, Insertar and
// HabilitarRecorriendo.
#pragma once

#include "TabulacionSimpleDatos.h"
#include "vcl/ModalForm.h"

#include <QLineEdit>
#include <QString>

#include <cstdint>
#include <string>

namespace tabulacion {

// The box is filled without it counting as the user's edit.
inline void EscribirDescripcion(TTabulacionSimpleDatos& datos, QLineEdit& edit, const QString& texto) {
    datos.CargandoDescripcion = true;
    edit.setText(texto);
    datos.CargandoDescripcion = false;
}

// Back to browsing, with the grid read again (`modo` as RefrescarQuery).
template <class Editor>
void TerminarCambio(Editor& f, int modo) {
    f.EditDescripcion->setReadOnly(true);
    f.Datos().RefrescarQuery(modo);
    f.HabilitarRecorriendo();
}

// Closes with OK while browsing; otherwise stores the edited or new row,
// and a duplicate or failed one keeps the edit open.
template <class Editor>
void Aceptar(Editor& f) {
    TTabulacionSimpleDatos& datos = f.Datos();
    const QString tecleado = f.EditDescripcion->text();
    // Typed or pasted text is compared and stored composed.
    const std::string texto = FormaCompuesta(tecleado.toStdString());
    const std::int64_t pk = datos.PKEnEdicion;
    if (datos.Recorriendo()) {
        f.SetModalResult(vcl::mrOk);
    } else if (datos.Editando && datos.SinCambios(pk, texto)) {
        // Nothing to store: no statement, and the row keeps its text as it
        // stands (also what the box could not show).
        f.EditDescripcion->setReadOnly(true);
        EscribirDescripcion(datos, *f.EditDescripcion, QString::fromStdString(datos.DescripcionActual()));
        f.HabilitarRecorriendo();
    } else if (!datos.DescripcionAdmitida(texto)) {
        // told once, before the duplicate check would tell it again
    } else if (datos.Editando) {
        if (!datos.YaExisteDescripcion(pk, texto) && datos.Renovar(texto, pk)) {
            TerminarCambio(f, 2);
        } else if (datos.Editando && f.EditDescripcion->text() != tecleado) {
            // A refusal read the grid again, to show the row as it is
            // stored now; the typed text stays, to keep or cancel.
            EscribirDescripcion(datos, *f.EditDescripcion, tecleado);
        }
    } else if (!datos.YaExisteDescripcion(0, texto) && f.Insertar(texto)) {
        TerminarCambio(f, 1);
    } else if (datos.Insertando && f.EditDescripcion->text() != tecleado) {
        // An insert not done read the grid again; the typed text stays.
        EscribirDescripcion(datos, *f.EditDescripcion, tecleado);
    }
}

// Closes with cancel while browsing; otherwise drops the edit.
template <class Editor>
void Cancelar(Editor& f) {
    if (f.Datos().Recorriendo()) {
        f.SetModalResult(vcl::mrCancel);
        return;
    }
    TerminarCambio(f, 2);
}

// Deletes the current row after the user confirms; `habilitado` is the
// window's delete button.
// New and Edit start only from browsing; Edit also needs a row and no
// description being loaded into the box.
template <class Editor>
void Insertar(Editor& f, bool habilitado) {
    if (habilitado && f.Datos().Recorriendo()) {
        f.HabilitarInsertando();
    }
}

template <class Editor>
void Editar(Editor& f) {
    const TTabulacionSimpleDatos& datos = f.Datos();
    if (!datos.CargandoDescripcion && datos.Registros() > 0 && datos.Recorriendo()) {
        f.HabilitarEditando();
    }
}

template <class Editor>
void Borrar(Editor& f, bool habilitado) {
    TTabulacionSimpleDatos& datos = f.Datos();
    if (!habilitado || !datos.Recorriendo() || !datos.confirma_borrar_registro()) {
        return;
    }
    if (datos.Borrar(datos.PKActual())) {
        datos.RefrescarQuery(0);
        f.HabilitarRecorriendo();
    }
}

// The description column fills the grid.
template <class Editor>
void AjustarColumna(Editor& f) {
    if (f.DBGrid1->Modelo().columnCount() > 0) {
        f.DBGrid1->setColumnWidth(0, f.DBGrid1->width() - 45);
    }
}

}  // namespace tabulacion
