/*
 * Filters the text of edit boxes after each change instead of refusing keys. TEdit_Tipo hears its
 * own textChanged, runs Cambio, and puts back what FiltrarTexto leaves under the current tipo_.
 * DescartarNulos gives a plain QLineEdit the same treatment for NUL alone. Both write the text
 * from inside the change signal, so they run again nested and rely on clean text passing through
 * unchanged to stop.
 */
#include "Edit_Tipo.h"

#include "MensajesComponentes.h"

#include <algorithm>

namespace {

bool EsDigito(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool EsLetraAscii(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

}  // namespace

QString FiltrarTexto(const QString& texto, T_tipo tipo) {
    if (tipo == ttlibre && !texto.contains(QChar(0))) return texto;
    QString limpio;
    limpio.reserve(texto.size());
    bool punto = false;
    // Positions are those of the unfiltered text, so "-" stays only as its very first character:
    // "a-5" as ttEntero gives "5". With ttDecimal, "1.2.3" gives "1.23".
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        bool queda = false;
        switch (tipo) {
            case ttEntero:
                queda = EsDigito(c) || (c == QLatin1Char('-') && i == 0);
                break;
            case ttDecimal:
                queda = EsDigito(c) || (c == QLatin1Char('-') && i == 0) || (c == QLatin1Char('.') && !punto);
                punto = punto || c == QLatin1Char('.');
                break;
            case ttSoloLetras:
                queda = EsLetraAscii(c);
                break;
            case ttlibre:
                queda = true;
                break;
        }
        queda = queda && !c.isNull();
        if (queda) limpio.append(c);
    }
    return limpio;
}

void DescartarNulos(QLineEdit& edit) {
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [&edit](const QString& texto) {
        if (!texto.contains(QChar(0))) {
            return;
        }
        // The caret stays after the same character.
        const int caret = edit.cursorPosition();
        // With the caret at 3 in "a", NUL, "b", one NUL lies before it and the caret goes to 2. It
        // is counted before setText, which moves the caret to the end.
        const auto antes = static_cast<int>(texto.left(caret).count(QChar(0)));
        QString limpio = texto;
        limpio.remove(QChar(0));
        edit.setText(limpio);
        edit.setCursorPosition(caret - antes);
    });
}

TEdit_Tipo::TEdit_Tipo(QWidget* owner) : QLineEdit(owner) {
    connect(this, &QLineEdit::textChanged, this, [this] { Cambio(); });
}

void TEdit_Tipo::CambioConTipo() {
    if (OnChangeConTipo) componentes::Resguardar([this] { OnChangeConTipo(this); });
}

void TEdit_Tipo::Cambio() {
    const int caret = cursorPosition();
    const QString limpio = FiltrarTexto(text(), tipo_);
    // Setting the clean text reports a further change, which runs this
    // again on the clean text.
    if (limpio != text()) setText(limpio);
    // The filtered text can be shorter than the old caret position: "12a" with the caret at 3
    // becomes "12" with the caret at 2.
    setCursorPosition(std::min(caret, static_cast<int>(text().size())));
    CambioConTipo();
}
