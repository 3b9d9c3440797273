#include "FastIniFileJournal.h"

#include "utils/FileIdentity.h"
#include "utils/FileSystem.h"
#include "utils/TemporaryOutput.h"

#include <spdlog/logger.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace fastini {

namespace {

// The journal of a save in place: "<name>.nuevo-<user id>", its first line
// telling whether it was applied. An earlier version put the whole new text
// alone under "<name>.nuevo".
constexpr std::string_view kJournalMark = ".nuevo-";
constexpr std::string_view kEarlierJournalSuffix = ".nuevo";
constexpr std::string_view kJournalOpen = "INI journal\n";
constexpr std::string_view kJournalApplied = "INI applied\n";
constexpr std::string_view kJournalEnd = "INI journal end\n";
constexpr std::string_view kSetAsideMark = ".not-applied";
// Enough for the first line and the longest line of numbers any version
// wrote (five numbers of twenty digits at most).
constexpr std::size_t kHeadBytes = 160;

// A checksum of both texts, eight bytes at a time: a journal whose blocks
// did not all reach the disk (zeros where text was, a tail of another
// file) gives another one.
std::uint64_t Checksum(std::string_view old, std::string_view text) {
    std::uint64_t h = 0x6a09e667f3bcc909ULL;
    auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
    };
    for (const std::string_view part : {old, text}) {
        std::size_t at = 0;
        for (; at + 8 <= part.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, part.data() + at, 8);
            mix(word);
        }
        std::uint64_t last = 0;
        std::memcpy(&last, part.data() + at, part.size() - at);
        mix(last);
        mix(part.size());
    }
    return h;
}

// The header line, the sizes and the checksum, then the old text, the new
// one and the end line. Nothing in it names the file by device or inode: a
// reboot or a remount may give both other numbers, and the journal must
// still be finished.
std::string JournalText(const std::string& old, const std::string& content) {
    std::string text(kJournalOpen);
    text += std::to_string(old.size()) + " " + std::to_string(content.size()) + " " +
            std::to_string(Checksum(old, content)) + "\n";
    text.reserve(text.size() + old.size() + content.size() + kJournalEnd.size());
    text += old;
    text += content;
    text += kJournalEnd;
    return text;
}

// What a journal's first lines say.
struct JournalHead {
    bool applied = false;
    bool checked = false;  // this version's: a checksum and an end line
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    std::uint64_t checksum = 0;
    std::size_t body = 0;  // where the old text starts
    std::uint64_t total = 0;  // the journal's size, as its head tells it
};

// Reads the head of a journal; answers false for anything this engine did
// not write. The journals of the version before carry no checksum and no
// end line, those of the one before them the file's device and inode
// before the sizes, which are passed over.
bool ParseHead(std::string_view text, JournalHead& h) {
    if (text.rfind(kJournalOpen, 0) == 0) {
        h.applied = false;
    } else if (text.rfind(kJournalApplied, 0) == 0) {
        h.applied = true;
    } else {
        return false;
    }
    const std::size_t start = kJournalOpen.size();
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;
    std::vector<unsigned long long> numbers;
    const char* p = text.data() + start;
    const char* const last = text.data() + end;
    while (p != last && numbers.size() < 5) {
        if (!numbers.empty() && *p++ != ' ') return false;
        unsigned long long n = 0;
        const auto [next, ec] = std::from_chars(p, last, n);
        if (ec != std::errc()) return false;
        numbers.push_back(n);
        p = next;
    }
    if (p != last || numbers.size() < 2 || numbers.size() > 4) return false;
    h.checked = numbers.size() == 3;
    const std::size_t sizes = numbers.size() == 4 ? 2 : 0;
    h.oldSize = numbers[sizes];
    h.newSize = numbers[sizes + 1];
    h.checksum = h.checked ? numbers[2] : 0;
    h.body = end + 1;
    // Sizes no file system holds are no journal's.
    constexpr std::uint64_t kLargest = std::uint64_t{1} << 60;
    if (h.oldSize > kLargest || h.newSize > kLargest) return false;
    h.total = h.body + h.oldSize + h.newSize + (h.checked ? kJournalEnd.size() : 0);
    return true;
}

struct Journal {
    std::string_view old;
    std::string_view text;
};

// Takes the texts out of a whole journal that its head describes; answers
// false when its content does not prove whole: this version's by its
// checksum and end line, the earlier ones' by holding no NUL byte (which
// no settings text holds, and which a zeroed block brings).
bool TakeTexts(std::string_view text, const JournalHead& h, Journal& j) {
    if (text.size() != h.total) return false;
    j.old = text.substr(h.body, h.oldSize);
    j.text = text.substr(h.body + h.oldSize, h.newSize);
    if (h.checked) {
        return text.substr(h.body + h.oldSize + h.newSize) == kJournalEnd &&
               Checksum(j.old, j.text) == h.checksum;
    }
    return j.old.find('\0') == std::string_view::npos && j.text.find('\0') == std::string_view::npos;
}

// Whether `file` is what writing `text` over `old` in place can leave when
// stopped anywhere, also with its blocks reaching the disk out of order:
// every byte one of theirs at its place, as long as the shorter at least
// and never beyond the longer. The old text and the new one are such mixes.
bool SizeOfAMix(std::uint64_t file, std::uint64_t old, std::uint64_t text) {
    return file >= std::min(old, text) && file <= std::max(old, text);
}

bool TornMix(std::string_view file, std::string_view old, std::string_view text) {
    if (!SizeOfAMix(file.size(), old.size(), text.size())) return false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const bool fromOld = i < old.size() && file[i] == old[i];
        const bool fromText = i < text.size() && file[i] == text[i];
        if (!fromOld && !fromText) return false;
    }
    return true;
}

// Whether a journal was set aside, and for the log where it went or why it
// stays.
struct Aside {
    bool moved = false;
    std::string said;
};

// Renames a journal that is not applied to a name that says so, in place of
// an earlier one set aside under that name (only one is kept for each
// journal name, each as large as the file twice).
Aside SetAside(const Place& place, const std::string& journal) {
    const std::string name = journal + std::string(kSetAsideMark);
    int err = utils::RenameNewAt(place.folder.get(), journal, name);
    if (err == EEXIST) {
        struct stat st {};
        if (::fstatat(place.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && st.st_nlink == 1) {
            err = ::renameat(place.folder.get(), journal.c_str(), place.folder.get(), name.c_str()) == 0 ? 0 : errno;
        } else {
            return {false, "it stays: \"" + place.Beside(name) + "\", where it would be set aside, is another file"};
        }
    }
    if (err == 0) {
        utils::Sync(place.folder.get());
        return {true, "it is kept as \"" + place.Beside(name) + "\""};
    }
    return {false, "it could not be set aside (" + SystemError(err) + ")"};
}

// A journal beside the file: this version's ("<its name>.nuevo-<id>") or an
// earlier one's ("<its name>.nuevo"), of the file's own name or of another
// name of the same file in its folder (a second hard link saved through).
struct FoundJournal {
    std::string name;
    bool earlier = false;
};

std::vector<FoundJournal> JournalsBeside(const Place& place, int fd) {
    std::vector<FoundJournal> found;
    const utils::FileIdentity file = utils::IdentityOf(fd);
    const int listed = utils::ListFolder(place.folder.get(), [&](const utils::FolderEntry& entry) {
        const std::string_view name = entry.name;
        std::string_view of;
        bool earlier = false;
        if (name.ends_with(kEarlierJournalSuffix)) {
            of = name.substr(0, name.size() - kEarlierJournalSuffix.size());
            earlier = true;
        } else if (const std::size_t at = name.rfind(kJournalMark); at != std::string_view::npos) {
            const std::string_view id = name.substr(at + kJournalMark.size());
            if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) return true;
            of = name.substr(0, at);
        } else {
            return true;
        }
        if (of.empty()) return true;
        if (of != place.name && !utils::IdentityAt(place.folder.get(), std::string(of)).SameFile(file)) return true;
        found.push_back({std::string(name), earlier});
        return true;
    });
    if (listed != 0 && found.empty()) {
        // A folder the user may write but not list (mode 0733): the names
        // he can know are looked for, his own journal and an earlier
        // version's, so that his own stopped save is still finished.
        for (const bool earlier : {false, true}) {
            const std::string name = earlier ? place.name + std::string(kEarlierJournalSuffix) : JournalName(place.name);
            struct stat st {};
            if (::fstatat(place.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) found.push_back({name, earlier});
        }
    }
    // This file's own name first, then in a fixed order.
    std::sort(found.begin(), found.end(), [](const FoundJournal& a, const FoundJournal& b) { return a.name < b.name; });
    return found;
}

// Removes a journal whose text the file holds; one that cannot be removed
// is marked as applied, so that it is never applied again.
void RemoveApplied(const Place& place, const std::string& journal, int jfd, bool mine,
                   const std::shared_ptr<spdlog::logger>& log) {
    if (::unlinkat(place.folder.get(), journal.c_str(), 0) == 0) {
        utils::Sync(place.folder.get());
        return;
    }
    const int err = errno;
    const bool marked = WriteAllAt(jfd, kJournalApplied, 0) == 0 && utils::Sync(jfd) == 0;
    // Another user's that stays as it was is his loads' to remove: not
    // told again at each of ours.
    log->log(marked || mine ? spdlog::level::warn : spdlog::level::debug, "The journal \"{}\" cannot be removed ({}); {}.", place.Beside(journal), SystemError(err),
              marked ? "it is marked as applied and never applied again"
                     : "nor can it be marked as applied: its own user's next load removes it");
}

// A journal that belongs to no text the file holds, set aside with a line
// in the log; answers whether it was told. Another user's that cannot be
// moved (a sticky folder keeps it his) is left to that user's loads,
// without a warning at each of ours.
bool NotApplied(const Place& place, const std::string& journal, bool mine, const std::string& reason,
                const std::shared_ptr<spdlog::logger>& log) {
    const Aside kept = SetAside(place, journal);
    if (!mine && !kept.moved) {
        log->debug("The journal \"{}\" of another user was not applied ({}); {}.", place.Beside(journal), reason,
                   kept.said);
        return false;
    }
    log->warn("The journal \"{}\" of a stopped save of \"{}\" was not applied: {}; the file is left as it is and {}.",
              place.Beside(journal), place.path, reason, kept.said);
    return true;
}

// A sentence for the user that also holds back every save of the text read.
void SayAndRefuse(IniLoadNotes& notes, const std::string& sentence) {
    Say(notes.warning, sentence);
    Say(notes.refusal, sentence);
}

// Opens a journal for reading, and for writing where the user may (to mark
// it applied); -1 with errno set otherwise.
utils::Descriptor OpenJournal(const Place& place, const std::string& name) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    utils::Descriptor j(::openat(place.folder.get(), name.c_str(), O_RDWR | flags));
    if (j.get() < 0 && errno == EACCES) j = utils::Descriptor(::openat(place.folder.get(), name.c_str(), O_RDONLY | flags));
    return j;
}

// An earlier version's journal, the whole new text alone. Without the old
// text nothing tells a torn file from one edited or replaced since, so it
// is never written over the file: removed where the file holds its text,
// else set aside and told. One that is no file of its own (another link to
// it) or whose user may not write the file is nobody's journal: left alone,
// and the file's own saves go on.
void SettleEarlier(const Place& place, const std::string& name, int jfd, const struct stat& js, int fd,
                   const struct stat& file, const std::string& now, IniLoadNotes& notes,
                   const std::shared_ptr<spdlog::logger>& log) {
    const std::string shown = place.Beside(name);
    if (js.st_nlink != 1 || !utils::MayWriteAs(js.st_uid, file, fd)) {
        log->debug("\"{}\" is no journal of a save of \"{}\": {}; it is left alone.", shown, place.path,
                   js.st_nlink != 1 ? "it has other links" : "its user may not write the file");
        return;
    }
    if (static_cast<std::uint64_t>(js.st_size) == now.size()) {
        std::string text;
        if (ReadAllOf(jfd, text) == 0 && text == now) {
            if (::unlinkat(place.folder.get(), name.c_str(), 0) != 0) {
                log->debug("\"{}\", whose text the file holds, stays: {}.", shown, SystemError(errno));
            }
            return;
        }
    }
    const bool mine = js.st_uid == ::geteuid();
    if (NotApplied(place, name, mine,
                   "it holds an earlier version's new text without the old one, which cannot tell a save "
                   "stopped in the middle from a file changed since",
                   log)) {
        Say(notes.warning, "File \"" + place.path + "\" was read as it is, though it may hold a save of an earlier "
                           "version that stopped in the middle: that save's whole new text was in \"" + shown +
                           "\", which is kept beside it as \"" + shown + std::string(kSetAsideMark) + "\".");
    }
}

}  // namespace

std::string JournalName(const std::string& name) {
    return name + std::string(kJournalMark) + std::to_string(::geteuid());
}

bool WriteJournal(const Place& place, int fileFd, const struct stat& file, const std::string& old,
                  const std::string& content, const std::shared_ptr<spdlog::logger>& log) {
    const std::string journal = JournalName(place.name);
    utils::TemporaryOutput t(place.folder.get(), FolderPath(place), place.name, kTemporaryTag, log,
                             utils::TemporaryOutput::Rights::kMakerOnly);
    if (!t.Made()) {
        if (FolderRefused(t.ErrorNumber())) return false;
        ThrowFolderError(place.shownFolder, t.ErrorNumber());
    }
    // Made readable by its saver alone. Then readable as the file is (its
    // ACL too, where it can be given), where it can be given the file's
    // group; else by none of its own group, which is not the file's (the
    // folder's, or the saver's).
    [[maybe_unused]] const int group = ::fchown(t.Fd(), static_cast<uid_t>(-1), file.st_gid);
    struct stat made {};
    int err = ::fstat(t.Fd(), &made) != 0 ? errno : 0;
    if (err == 0) {
        const bool fileGroup = made.st_gid == file.st_gid;
        if (fileGroup) {
            [[maybe_unused]] const int copied = CopyAttributes(fileFd, t.Fd());
        } else {
            DropAcl(t.Fd());
        }
        err = ::fchmod(t.Fd(), (file.st_mode & (fileGroup ? 0666 : 0606)) | 0600) != 0 ? errno : 0;
    }
    if (err == 0) err = WriteAllAt(t.Fd(), JournalText(old, content), 0);
    if (err == 0) err = utils::Sync(t.Fd());
    if (err != 0) ThrowFileError("write", place.path, err);
    if (!t.CommitNew(journal)) {
        if (t.Committed()) {
            ::unlinkat(place.folder.get(), journal.c_str(), 0);
            ThrowFileError("write", place.path, t.ErrorNumber());
        }
        if (t.ErrorNumber() == EEXIST) {
            throw EIniFileError("Cannot write file \"" + place.path + "\": the file \"" + place.Beside(journal) +
                                "\", which its save must make new, is in the way. Nothing was written.");
        }
        ThrowFileError("write", place.path, t.ErrorNumber());
    }
    return true;
}

void FinishStoppedSaves(const Place& place, utils::Descriptor& fd, IniLoadNotes& notes,
                        std::optional<std::string>& fromJournal, const std::shared_ptr<spdlog::logger>& log) {
    const std::vector<FoundJournal> journals = JournalsBeside(place, fd.get());
    if (journals.empty()) return;
    // The exclusive lock, if the user may write the file: no save of it is
    // under way then, and none starts before this load ends.
    bool mayWrite = false;
    {
        utils::Descriptor rw(::openat(place.folder.get(), place.name.c_str(),
                                      O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (rw.get() >= 0 && utils::IdentityOf(rw.get()).SameFile(utils::IdentityOf(fd.get()))) {
            fd = std::move(rw);  // the shared lock goes with the other descriptor
            const Locked locked = LockWithin(fd.get(), true, place.path);
            if (locked == Locked::Busy) {
                Say(notes.warning, HeldByAnother(place.path) + " It was read without its lock.");
                notes.unlocked = true;
                log->warn("{}", notes.warning);
                return;
            }
            mayWrite = true;
        }
    }
    struct stat file {};
    if (::fstat(fd.get(), &file) != 0) ThrowFileError("read", place.path, errno);
    std::string now;
    if (const int err = ReadAllOf(fd.get(), now); err != 0) ThrowFileError("read", place.path, err);
    const uid_t me = ::geteuid();
    for (const FoundJournal& found : journals) {
        const std::string shown = place.Beside(found.name);
        utils::Descriptor j = OpenJournal(place, found.name);
        struct stat js {};
        if (j.get() < 0) {
            // Gone meanwhile (finished by another load), or a link or
            // anything else under such a name: nobody's journal.
            if (errno != EACCES || found.earlier) {
                log->debug("\"{}\" is not read as a journal: {}.", shown, SystemError(errno));
                continue;
            }
            // Unreadable: only a user who could write the file himself may
            // hold it back with a journal.
            if (::fstatat(place.folder.get(), found.name.c_str(), &js, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(js.st_mode) || js.st_nlink != 1 || !utils::MayWriteAs(js.st_uid, file, fd.get())) {
                continue;
            }
            const std::string sentence = "File \"" + place.path + "\" may hold a stopped save of user " +
                                         std::to_string(js.st_uid) + ", whose journal \"" + shown +
                                         "\" this user may not read; the file was read as it is.";
            SayAndRefuse(notes, sentence);
            continue;
        }
        if (::fstat(j.get(), &js) != 0 || !S_ISREG(js.st_mode)) continue;
        if (found.earlier) {
            SettleEarlier(place, found.name, j.get(), js, fd.get(), file, now, notes, log);
            continue;
        }
        const bool mine = js.st_uid == me;
        if (js.st_nlink != 1) {
            // A journal is made new under its name: a file with other links
            // is another file's content, and stays as it is.
            log->debug("\"{}\" has other links and is no journal; it is left alone.", shown);
            continue;
        }
        // The head first: a file too large for what it says it holds (a
        // sparse one, a tail written over) is refused before it is read.
        std::string head(kHeadBytes, '\0');
        const ssize_t got = ::pread(j.get(), head.data(), head.size(), 0);
        head.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        JournalHead h;
        if (!ParseHead(head, h)) {
            // Another user's file that merely bears such a name stays his.
            if (mine) NotApplied(place, found.name, mine, "it is not a whole journal of a save", log);
            continue;
        }
        if (h.applied) {
            // Applied once and then not removable: never applied again.
            ::unlinkat(place.folder.get(), found.name.c_str(), 0);
            continue;
        }
        if (static_cast<std::uint64_t>(js.st_size) != h.total) {
            NotApplied(place, found.name, mine,
                       "it holds " + std::to_string(js.st_size) + " bytes where a whole journal of that save holds " +
                           std::to_string(h.total),
                       log);
            continue;
        }
        if (!SizeOfAMix(now.size(), h.oldSize, h.newSize)) {
            // Its file was changed since (edited, replaced, saved again):
            // the journal belongs to no text the file holds.
            NotApplied(place, found.name, mine, "the file was changed since that save began", log);
            continue;
        }
        std::string text;
        Journal parsed;
        try {
            if (ReadAllOf(j.get(), text) != 0) continue;
        } catch (const std::bad_alloc&) {
            NotApplied(place, found.name, mine, "it is too large to be read", log);
            continue;
        }
        if (!TakeTexts(text, h, parsed)) {
            NotApplied(place, found.name, mine, "its content is not whole (a part of it never reached the disk)",
                       log);
            continue;
        }
        if (now == parsed.text) {
            // Finished, all but its removal.
            RemoveApplied(place, found.name, j.get(), mine, log);
            continue;
        }
        if (!TornMix(now, parsed.old, parsed.text)) {
            NotApplied(place, found.name, mine, "the file was changed since that save began", log);
            continue;
        }
        // Its user could have written that text into the file himself.
        const bool theirs = utils::MayWriteAs(js.st_uid, file, fd.get());
        if (theirs && mayWrite) {
            if (const int err = Overwrite(fd.get(), parsed.text); err != 0) {
                // The file may be torn now; the journal stays for the next load.
                ThrowFileError("write", place.path, err);
            }
            now = std::string(parsed.text);
            RemoveApplied(place, found.name, j.get(), mine, log);
            log->info("A stopped save of \"{}\" was finished from its journal \"{}\".", place.path, shown);
            continue;
        }
        const std::string who = mine ? std::string("this user's") : "user " + std::to_string(js.st_uid) + "'s";
        if (theirs) {
            // A user who may not write the file reads what the next load of
            // one who may will leave in it.
            fromJournal = std::string(parsed.text);
            const std::string sentence =
                "File \"" + place.path + "\" holds " + who + " save stopped before its end; this load read that "
                "save's new text from its journal \"" + shown + "\", and the next load by a user who may write the "
                "file finishes it there.";
            SayAndRefuse(notes, sentence);
            continue;
        }
        if (now == parsed.old) {
            // Stopped before it wrote a byte, or never a save of that user's
            // (who may not write the file): the file is whole.
            NotApplied(place, found.name, mine, "its user may not write the file", log);
            continue;
        }
        const std::string sentence =
            "File \"" + place.path + "\" holds " + who + " save stopped in the middle, by a user who may not "
            "write it; its journal \"" + shown + "\" was not applied. The file was read as it is and is not "
            "saved while that journal is there.";
        SayAndRefuse(notes, sentence);
    }
    if (!notes.warning.empty()) log->warn("{}", notes.warning);
}

}  // namespace fastini
