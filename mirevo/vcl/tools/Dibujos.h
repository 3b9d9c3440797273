// The picture generator is one program in several files, one per family of
// pictures (the monitor's buttons here, each component family in a file of
// its own), so that a family can be drawn again without touching the others.
// A family registers the routine that writes its PNG files with a
// namespace-scope FamiliaDeDibujos object in its own file.
#pragma once

#include <QDir>
#include <QImage>

namespace dibujos {

// Writes every picture of one family into the folder; false after printing
// the reason on standard error.
using Escritor = bool (*)(const QDir& carpeta);

struct FamiliaDeDibujos {
    FamiliaDeDibujos(const char* nombre, Escritor escribir);
};

// Saves one picture as NAME.png in the folder; false (with the reason on
// standard error) when it cannot be written.
bool Guardar(const QImage& imagen, const QDir& carpeta, const char* nombre);

}  // namespace dibujos
