#include "Readers/FarosJsonFile.h"

#include "utils/Descriptor.h"
#include "utils/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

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

std::string ErrnoText() { return std::strerror(errno); }

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    const std::string folder = std::filesystem::path(file_name_).parent_path().string();
    const utils::Descriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return SaveFailed("opening the folder of " + file_name_ + " failed: " + ErrnoText());
    }
    return SaveIn(dir.get());
}

bool FarosJsonFile::SaveFailed(const std::string& reason) {
    failure_ = reason;
    if (logger_) {
        logger_->error("{}: Could save the file {}.", "Save", file_name_);
        logger_->error("{}: {}", "Save", reason);
    }
    return false;
}

bool FarosJsonFile::SaveIn(int folder) {
    const std::string name = std::filesystem::path(file_name_).filename().string();
    const std::string temporary_name = name + ".tmp";
    const std::string temporary = file_name_ + ".tmp";
    failure_.clear();
    bool created = false;
    auto fail = [&](const std::string& reason) {
        if (created) {
            ::unlinkat(folder, temporary_name.c_str(), 0);
        }
        return SaveFailed(reason);
    };

    // Laid out before anything on the medium changes.
    std::string text;
    try {
        text = config_.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return fail(std::string("the configuration cannot be written as JSON: ") + e.what());
    }

    // Whatever holds the temporary name (the leftover of an interrupted run,
    // a link, a second name of another file, an empty folder) is removed,
    // never opened, and the file is then created new: writing through it
    // would change a file that is not ours. A folder with something in it is
    // left alone and stops the save: what it holds is not ours to delete.
    if (::unlinkat(folder, temporary_name.c_str(), 0) != 0 && errno != ENOENT) {
        const int unlink_error = errno;
        struct stat held {};
        if (::fstatat(folder, temporary_name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(held.st_mode)) {
            return fail("removing the old " + temporary + " failed: " +
                        std::strerror(unlink_error));
        }
        if (::unlinkat(folder, temporary_name.c_str(), AT_REMOVEDIR) != 0) {
            if (errno == ENOTEMPTY || errno == EEXIST) {
                return fail(temporary + " is a folder with something in it, which is left as it is");
            }
            return fail("removing the folder " + temporary + " failed: " + ErrnoText());
        }
    }
    utils::Descriptor file(::openat(folder, temporary_name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        return fail("creating " + temporary + " failed: " + ErrnoText());
    }
    created = true;
    if (!WriteAll(file.get(), text)) {
        return fail("writing " + temporary + " failed: " + ErrnoText());
    }
    // On the medium before it takes the real name.
    if (const int err = utils::Sync(file.get()); err != 0) {
        return fail("flushing " + temporary + " failed: " + std::strerror(err));
    }
    // What was written: its inode alone could pass to another file once
    // this one is closed, its size with it hardly (its times are left out:
    // some FUSE drivers set them as the file is closed). Taken before the
    // rename, so that nothing that can fail lies between the rename and
    // the check.
    const utils::FileIdentity written = utils::IdentityOf(file.get());
    if (!written.known) {
        return fail("reading back " + temporary + " failed: " + ErrnoText());
    }
    if (!file.Close()) {
        return fail("closing " + temporary + " failed: " + ErrnoText());
    }
    if (::renameat(folder, temporary_name.c_str(), folder, name.c_str()) != 0) {
        return fail("renaming " + temporary + " failed: " + ErrnoText());
    }
    created = false;
    // Another program may have put something else (a link to a file
    // elsewhere, say) under the temporary name just before the rename: the
    // recorder would then read a configuration that was not written here.
    const utils::FileIdentity in_place = utils::IdentityAt(folder, name);
    if (!in_place.SameFile(written) || in_place.size != written.size) {
        return fail(file_name_ + " is not the file written: another program put something else "
                    "under the name " + temporary + " as it was renamed; what is there now is "
                    "left as it is");
    }
    // The new name must reach the medium as well: the drive is unplugged
    // right after the program ends. The file is in place either way.
    if (const int err = utils::Sync(folder); err != 0 && logger_) {
        logger_->warn("{}: {} is in place, but its folder could not be synced ({}): it may not "
                      "survive unplugging the drive at once.",
                      "Save", file_name_, std::strerror(err));
    }
    return true;
}

nlohmann::json FarosJsonFile::GetJson() const { return config_; }

const std::string& FarosJsonFile::SaveFailure() const { return failure_; }

}  // namespace ravlune::readers
