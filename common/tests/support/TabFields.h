// Test-side reading of tab-separated tables, independent of the code under test.
#pragma once

#include <string>
#include <vector>

namespace kit_test {

// The fields of one line, split at every tab; empty fields are kept, so a
// line of n tabs gives n + 1 fields.
inline std::vector<std::string> TabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

}  // namespace kit_test
