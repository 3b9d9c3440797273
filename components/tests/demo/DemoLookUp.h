// The demo's lookup section: a database of its own in a temporary folder
// with a lookup table, the three lookup panels on it, and pictures of the
// two editors and of the panels.
#pragma once

#include "db/IBDatabase.h"

#include <QString>

class QWidget;

namespace demo {

// Creates the database `carpeta`/lookup.fdb with the table MARCA, its
// generator, views and rows; false after printing the reason.
bool PrepararBaseLookUp(const QString& carpeta, TIBDatabase& db);
// Places the three panels from `y` down; answers where the next section starts.
int SeccionLookUp(QWidget& fondo, int y, TIBDatabase& db);
// Writes `prefijo`_editor1.png, _editor2.png and _editor2_editando.png (the
// second editor in its choosing mode, editing).
bool CapturasEditores(const QString& prefijo, TIBDatabase& db);

}  // namespace demo
