// The data folder of the monitor, which holds its two INI files. Worked out
// at every call, so a change of the environment takes effect at once.
#pragma once

#include <string>

// The public folder, ending in "/": $PUBLIC when set and not empty, else the
// user's data folder (${XDG_DATA_HOME:-$HOME/.local/share}). When none can be
// found, a message box says so and the answer is empty: there is no data
// folder, and the callers read and write nothing.
std::string DirectorioPublico();

// DirectorioPublico() + "Corvane/SYLVAR/", or empty when there is none.
std::string DirectorioDeDatos();

// Creates a folder with its parents (the data folder before the first file
// is written into it); throws std::filesystem::filesystem_error on failure.
void CrearDirectorioDeDatos(const std::string& directorio);
