// Key-hint prefixes that the dialogs put in front of button captions and
// hints: a key name followed by " - ".
#pragma once

#include <string>

std::string HintDeTecla(const std::string& tecla);

std::string HintDeTeclaF1();
std::string HintDeTeclaB();
std::string HintDeTeclaE();
std::string HintDeTeclaG();
std::string HintDeTeclaI();
std::string HintDeTeclaN();
std::string HintDeTeclaO();
std::string HintDeTeclaR();
std::string HintDeTeclaS();
std::string HintDeTeclaT();
// These three name the key in the dictionary's language.
std::string HintDeTeclaEsc();
std::string HintDeTeclaEnter();
std::string HintDeTeclaDelete();
