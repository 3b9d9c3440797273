#include "Readers/FarosJsonFile.h"

#include "utils/File.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace ravlune::readers {

namespace {

// The configuration the recorder is prepared with; only the duration and the
// start mode are ever changed. The object keeps its keys sorted, so the layout
// of this text does not matter.
const std::string kDefaultFarosCfg = R"({
  "config": {
    "activity_monitor": 0,
    "adc_channels": [
      {"idx": 0, "name": "ECG_1"},
      {"idx": 1, "name": "ECG_2"},
      {"idx": 2, "name": "ECG_3"}
    ],
    "bluetooth_baudrate": 921600,
    "bluetooth_timeout": 30,
    "disk_label": "FAROS_DATA",
    "disk_password": "",
    "duration": 4320,
    "ecdsa": {"enabled": 0, "size": 0},
    "high_rate": {"offset_beats": 8, "offset_bpm": 160, "onset_beats": 16, "onset_bpm": 160},
    "low_rate": {"offset_beats": 4, "offset_bpm": 30, "onset_beats": 4, "onset_bpm": 30},
    "meas_config": {
      "acc_range": 2,
      "acc_samplerate": 0,
      "adc_channel_count": 3,
      "adc_samplerate": 250,
      "autostart": 1,
      "bluetooth_hidden_mode": 0,
      "device_id": "corvane_device_id",
      "high_pass_filter": "0.05",
      "hrv_recorded": 0,
      "lead_off_detection": 0,
      "mode": "offline",
      "omega_2ch_electrode": 0,
      "pacemaker_events_recorded": 0,
      "signal_gain": 1,
      "temp_recorded": 0,
      "vbat_recorded": 0,
      "vbus_ends_meas": 1
    },
    "no_rate": {"offset_beats": 12, "offset_bpm": 0, "onset_beats": 0, "onset_bpm": 20},
    "rr_monitor": 0,
    "ui": {"bat_alarm_beep": 1},
    "variant": "ecg"
  }
})";

// Pushes what was written to a file (or a folder's entries) out to the medium:
// the drive is unplugged right after the program ends.
bool SyncToDisk(const std::string& path, int flags, std::string* error) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced) {
        *error = std::strerror(errno);
    }
    ::close(fd);
    return synced;
}

// Removes a leftover of a failed save, never a folder that happens to carry the name.
void RemoveTemporary(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::remove(path, ec);
    }
}

}  // namespace

FarosJsonFile::FarosJsonFile(std::shared_ptr<spdlog::logger> logger, std::string file_name)
    : config_(nlohmann::json::parse(kDefaultFarosCfg)),
      logger_(std::move(logger)),
      file_name_(std::move(file_name)) {}

bool FarosJsonFile::IsValidDuration(std::uint16_t days) { return days <= kMaxDurationDays; }

void FarosJsonFile::SetDuration(std::uint16_t days) {
    if (IsValidDuration(days)) {
        config_["config"]["duration"] = static_cast<int>(days) * kMinutesInADay;
    }
}

void FarosJsonFile::SetAutoStart(bool auto_start) {
    config_["config"]["meas_config"]["autostart"] = auto_start ? 1 : 0;
}

bool FarosJsonFile::Save() {
    const std::string temporary = file_name_ + ".tmp";
    auto fail = [&](const std::string& reason) {
        if (logger_) {
            logger_->error("{}: Could save the file {}.", "Save", file_name_);
            logger_->error("{}: {}", "Save", reason);
        }
        RemoveTemporary(temporary);
        return false;
    };

    if (!utils::File::SaveJsonFile(config_, temporary, logger_)) {
        return fail("writing " + temporary + " failed");
    }
    std::string error;
    if (!SyncToDisk(temporary, O_RDONLY, &error)) {
        return fail("flushing " + temporary + " failed: " + error);
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file_name_, ec);
    if (ec) {
        return fail("renaming " + temporary + " failed: " + ec.message());
    }
    // Make the new directory entry durable as well.
    const std::string folder = std::filesystem::path(file_name_).parent_path().string();
    if (!SyncToDisk(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY, &error) && logger_) {
        logger_->warn("{}: Could not flush the folder of {}: {}", "Save", file_name_, error);
    }
    return true;
}

nlohmann::json FarosJsonFile::GetJson() const { return config_; }

}  // namespace ravlune::readers
