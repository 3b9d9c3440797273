// A console program's command line read against its usage text.
#pragma once

#include <docopt.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace utils {

struct CommandLine {
    // The parsed values; none when the run ends here.
    std::optional<std::map<std::string, docopt::value>> args;
    // The run's exit code when it ends here: 0 after --help or --version,
    // -1 for a command line that does not match the usage.
    int exit_code = 0;
};

// --help prints the usage and --version the version text on standard output.
// A command line that does not match the usage is refused with one sentence
// on standard error, the usage after it, and the sentence handed to
// `log_refusal` for the program's log.
CommandLine ReadCommandLine(const std::string& usage, const std::vector<std::string>& args,
                            const std::string& version,
                            const std::function<void(const std::string&)>& log_refusal);

}  // namespace utils
