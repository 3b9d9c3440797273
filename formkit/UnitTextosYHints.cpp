/*
 * Builds the prefixes by appending " - " to a key name, so "F1" gives "F1 - ". Letter keys and F1
 * are fixed here, while Esc, Enter and Delete get their names from the dictionary.
 */
#include "UnitTextosYHints.h"

#include "Unit_Diccionario.h"

std::string HintDeTecla(const std::string& tecla) { return tecla + " - "; }

std::string HintDeTeclaF1() { return HintDeTecla("F1"); }
std::string HintDeTeclaB() { return HintDeTecla("B"); }
std::string HintDeTeclaE() { return HintDeTecla("E"); }
std::string HintDeTeclaG() { return HintDeTecla("G"); }
std::string HintDeTeclaI() { return HintDeTecla("I"); }
std::string HintDeTeclaN() { return HintDeTecla("N"); }
std::string HintDeTeclaO() { return HintDeTecla("O"); }
std::string HintDeTeclaR() { return HintDeTecla("R"); }
std::string HintDeTeclaS() { return HintDeTecla("S"); }
std::string HintDeTeclaT() { return HintDeTecla("T"); }
// Diccionario is asked on each call, so a changed Idioma shows in the next prefix built. Without
// the library, Delete gives "Supr - ".
std::string HintDeTeclaEsc() { return HintDeTecla(Diccionario.TxtHintDeTeclaEsc()); }
std::string HintDeTeclaEnter() { return HintDeTecla(Diccionario.TxtHintDeTeclaEnter()); }
std::string HintDeTeclaDelete() { return HintDeTecla(Diccionario.TxtHintDeTeclaDelete()); }
