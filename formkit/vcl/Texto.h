// Texts on their way into a widget: the units write line breaks the Windows
// way (a carriage return alone, or CR LF), which Qt's labels and editors
// would not break on.
#pragma once

#include <QAbstractButton>
#include <QString>

#include <string>

namespace vcl {

inline QString TextoDeVentana(const std::string& text) {
    QString q = QString::fromStdString(text);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return q;
}

// A button that shows or hides details points its arrows (">>" or "<<") the
// way its next click goes. Turns them round; true when they pointed ">", that
// is, when the details are to be shown now.
inline bool AlternarFlechasDeDetalle(QAbstractButton& boton) {
    QString caption = boton.text();
    const bool desplegar = caption.contains(QLatin1Char('>'));
    if (desplegar) {
        boton.setText(caption.replace(QStringLiteral(">>"), QStringLiteral("<<")));
    } else {
        boton.setText(caption.replace(QStringLiteral("<<"), QStringLiteral(">>")));
    }
    return desplegar;
}

}  // namespace vcl
