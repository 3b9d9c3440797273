// Event shapes shared by the signal units. A VCL method pointer (object plus
// method) becomes a std::function; the sender is passed as an untyped pointer
// because observers only compare it with the objects they know.
#pragma once

#include <functional>
#include <string>

// Reports the coefficient files that failed to load: one text holding every
// failed path, each preceded by a carriage return.
using TOnLoadfromFile = std::function<void(void* sender, const std::string& Archivo)>;

// A plain change notification (sender only).
using TNotifyEvent = std::function<void(void* sender)>;
