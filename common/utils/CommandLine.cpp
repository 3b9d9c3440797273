#include "utils/CommandLine.h"

#include <cctype>
#include <exception>
#include <iostream>

namespace utils {

namespace {

constexpr int kRefused = -1;

// docopt's complaint as the inside of a sentence: its first word in lower
// case unless it is an option ("Unexpected argument: x" but "--y requires
// argument").
std::string Complaint(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        (text.size() < 2 || !std::isupper(static_cast<unsigned char>(text[1])))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

CommandLine ReadCommandLine(const std::string& usage, const std::vector<std::string>& args,
                            const std::string& version,
                            const std::function<void(const std::string&)>& log_refusal) {
    CommandLine result;
    try {
        // Options need not come first.
        result.args = docopt::docopt_parse(usage, args, true, true, false);
        return result;
    } catch (const docopt::DocoptExitHelp&) {
        std::cout << usage << std::endl;
    } catch (const docopt::DocoptExitVersion&) {
        std::cout << version << std::endl;
    } catch (const docopt::DocoptArgumentError& e) {
        // One sentence a script can take from standard error, then what
        // would have matched; standard output stays the program's own.
        const std::string sentence =
            "The command line does not match the usage below (" + Complaint(e.what()) + ").";
        std::cerr << sentence << '\n' << usage << std::flush;
        log_refusal(sentence);
        result.exit_code = kRefused;
    } catch (const std::exception& e) {
        // A usage text docopt cannot read: the program's own fault.
        std::cerr << "The usage text could not be read (" << Complaint(e.what()) << ")."
                  << std::endl;
        result.exit_code = kRefused;
    }
    return result;
}

}  // namespace utils
