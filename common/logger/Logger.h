// Named rotating-file loggers of ravlune and tessmar.
#pragma once

#include "logger/LoggerCore.h"

namespace ravlune {

inline constexpr logger_core::WarningTexts kLoggerWarnings{
    "{}: There was a attempt to create the logger {}, but it is created already",
    "Trying to get non-existent logger, creating logger file with name  "};

using Logger = logger_core::ProgramLogger<kLoggerWarnings>;

}  // namespace ravlune
