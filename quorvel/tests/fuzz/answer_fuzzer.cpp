// Feeds arbitrary recorder answers and report descriptors to the code that
// reads them: every answer must end in a value, a code or -1, never a crash.
#include "Bittium.h"
#include "ReportDescriptor.h"

#include <spdlog/sinks/null_sink.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace {

// A transport whose every exchange answers the fuzz input.
class ReplayHid : public hid_messages::HidInterface {
public:
    bool IsDeviceAvailable(std::uint16_t, std::uint16_t) override { return true; }
    void Init() override {}
    bool IsInitialized() override { return true; }
    std::pair<bool, std::string> SendMsg(std::uint16_t, std::uint16_t,
                                         const std::string&) override {
        return {true, answer};
    }
    std::string answer;
};

const std::array<const char*, 4> kCommands = {"BATTERY", "TIME", "TIMEZONE", "TIMEDATE"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto logger = std::make_shared<spdlog::logger>(
        "fuzz", std::make_shared<spdlog::sinks::null_sink_st>());
    static const auto hid = std::make_shared<ReplayHid>();
    static hid_messages::devices::Bittium bittium(logger, hid);

    const std::span<const std::uint8_t> input(data, size);
    (void)hid_messages::OutputReportLength(input, 0x3F);
    if (size == 0) {
        return 0;
    }
    // The first byte picks the command; the rest is the recorder's answer,
    // cut at its first zero byte as the transport delivers it.
    const std::string command = kCommands[data[0] % kCommands.size()];
    std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
    answer = answer.substr(0, answer.find('\0'));
    hid->answer = answer;

    const std::string value = bittium.ParseAnswerGet(command, answer);
    if (!value.empty() && value.back() != ';') {
        __builtin_trap();
    }
    (void)bittium.SendGetMessage(command);
    const std::int8_t code = bittium.SendSetMessage(command);
    if (code != 0 && code != 1) {
        __builtin_trap();
    }
    std::string text;
    (void)bittium.SendGetStrMessage(command, &text);
    return 0;
}
