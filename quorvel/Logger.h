// Named rotating-file loggers of quorvel: the same registry-backed logger as
// the other console programs, with quorvel's own warning texts.
#pragma once

#include "logger/LoggerCore.h"

namespace quorvel {

inline constexpr logger_core::WarningTexts kLoggerWarnings{
    "Logger::{}: There was a attempt to create the logger {}, but it is created already",
    "Logger::{}: Tried to get non-existent logger, created logger file with name  "};

using Logger = logger_core::ProgramLogger<kLoggerWarnings>;

}  // namespace quorvel
