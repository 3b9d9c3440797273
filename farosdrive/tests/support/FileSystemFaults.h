// The environment that preloads the file-system fault library
// (file_system_faults.cpp) into a program under test, with its faults.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

namespace kit_test {

inline std::map<std::string, std::string> WithFaults(const std::string& library,
                                                     std::map<std::string, std::string> faults) {
    faults["LD_PRELOAD"] = library;
    // A sanitizer build's runtime would insist on coming first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    faults["ASAN_OPTIONS"] = (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                             "verify_asan_link_order=0";
    return faults;
}

}  // namespace kit_test
