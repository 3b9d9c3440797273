// Texts on their way into a widget: the units write line breaks the Windows
// way (a carriage return alone, or CR LF), which Qt's labels and editors
// would not break on.
#pragma once

#include <QString>

#include <string>

namespace vcl {

inline QString TextoDeVentana(const std::string& text) {
    QString q = QString::fromStdString(text);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return q;
}

}  // namespace vcl
