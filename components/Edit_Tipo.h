// A one-line edit box that keeps its text to one kind of content: whole
// numbers, decimal numbers, letters only, or anything. It never blocks a
// key: after every change (typed, pasted or assigned) the text is filtered,
// put back and the caret restored, then OnChangeConTipo reports the change.
// A change that needed filtering is reported twice: first for the clean
// text the filter set, then for the change that started it.
#pragma once

#include "ComponentesSkin.h"
#include "TiposEventos.h"

#include <QLineEdit>
#include <QString>

enum T_tipo { ttEntero, ttDecimal, ttSoloLetras, ttlibre };

// What the filter of `tipo` leaves of `texto`: characters stay or go, none
// is changed. ttEntero keeps digits and a leading "-"; ttDecimal also the
// first "." (always a point, whatever the locale); ttSoloLetras the ASCII
// letters; ttlibre everything but NUL, which no edit box keeps (it would
// end a statement's text where it stands).
QString FiltrarTexto(const QString& texto, T_tipo tipo);

// A plain edit box that drops every NUL put into it (by paste or by
// program), the caret kept after the same character.
void DescartarNulos(QLineEdit& edit);

class TEdit_Tipo : public QLineEdit, public IEditTipo {
public:
    // The owner is also the parent, so an edit made at run time shows at
    // once inside it.
    explicit TEdit_Tipo(QWidget* owner = nullptr);

    T_tipo Tipo() const { return tipo_; }
    // Filters nothing now; the next change is filtered.
    void SetTipo(T_tipo tipo) { tipo_ = tipo; }

    TNotifyEvent OnChangeConTipo;

protected:
    // Fires OnChangeConTipo; a descendant overrides it to hear filtered
    // changes.
    virtual void CambioConTipo();

private:
    void Cambio();

    T_tipo tipo_ = ttlibre;
};
