/*
 * Plays a serial recorder on a pseudo-terminal and builds a temporary sysfs and dev tree in which
 * a host program can find it. A worker thread sleeps in poll; on waking, Step reads the host's
 * bytes, acts on whole commands and queues answers and frames that are due, and Flush writes the
 * queue to the master side. Other threads reach the shared state through methods that lock mutex_,
 * some of which also wake the worker through a pipe. The worker signals changed_ after each step,
 * which is what the waiting methods sleep on.
 */
#include "RecorderSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace recorder_sim {

namespace {

constexpr std::uint8_t kAck = 0xB2;
constexpr std::uint8_t kNack = 0xB7;
// Limit on the bytes waiting in out_. Past it QueueOut counts bytes as dropped, so slow chunking
// cannot make the queue grow without end.
constexpr std::size_t kOutLimit = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), "recorder simulator: " + what);
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("recorder simulator: cannot write " + path.string());
}

// Gives the form of a sysfs id file, four lower-case digits and a newline: 0x10C4 becomes "10c4".
// With the terminator that takes six of the eight characters.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x\n", value);
    return text;
}

// A relative link is resolved from the folder that holds it, so the target is expressed relative
// to the link's parent, which must already exist.
void RelativeLink(const fs::path& target, const fs::path& link) {
    fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
}

// The B constants are codes and not portable as numbers, hence the table. 0 stands for a speed
// that is not listed.
std::uint32_t SpeedValue(speed_t speed) {
    switch (speed) {
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        case B230400: return 230400;
        case B460800: return 460800;
        case B500000: return 500000;
        case B921600: return 921600;
        default: return 0;
    }
}

}  // namespace

// The last byte becomes the XOR of everything between the header and itself. The header is left
// out, so changing it does not disturb the check. The frame must have at least one byte.
void SetCheckByte(std::uint8_t* frame, std::size_t size) {
    std::uint8_t x = 0;
    for (std::size_t i = 1; i + 1 < size; ++i) x ^= frame[i];
    frame[size - 1] = x;
}

// Nine bytes: header, parameter, three samples with the high byte first, and the check. A sample
// of -300 is 0xFED4 and goes out as FE D4.
Bytes Gen1Frame(std::uint8_t parameter, const Samples& samples) {
    Bytes f(9, 0);
    f[0] = 0x5A;
    f[1] = parameter;
    for (int c = 0; c < 3; ++c) {
        const auto v = static_cast<std::uint16_t>(samples[c]);
        f[2 + 2 * c] = static_cast<std::uint8_t>(v >> 8);
        f[3 + 2 * c] = static_cast<std::uint8_t>(v & 0xFF);
    }
    SetCheckByte(f.data(), f.size());
    return f;
}

// Sixteen bytes: the counter in 1 and 2, the samples in 3 to 8, the status in 9 and 10, zeros up
// to 14 and the check in 15. Multi-byte values have the high byte first.
Bytes Gen2Frame(const Samples& samples, std::uint16_t status, std::uint16_t counter) {
    Bytes f(16, 0);
    f[0] = 0x5B;
    f[1] = static_cast<std::uint8_t>(counter >> 8);
    f[2] = static_cast<std::uint8_t>(counter & 0xFF);
    for (int c = 0; c < 3; ++c) {
        const auto v = static_cast<std::uint16_t>(samples[c]);
        f[3 + 2 * c] = static_cast<std::uint8_t>(v >> 8);
        f[4 + 2 * c] = static_cast<std::uint8_t>(v & 0xFF);
    }
    f[9] = static_cast<std::uint8_t>(status >> 8);
    f[10] = static_cast<std::uint8_t>(status & 0xFF);
    SetCheckByte(f.data(), f.size());
    return f;
}

// The header can be chosen so that a caller can build a command with a wrong one; its check byte
// is still right, so HandleCommand refuses it for the header alone.
Frame16 Gen2Command(std::uint8_t code, std::uint8_t header) {
    Frame16 f{};
    f[0] = header;
    f[1] = code;
    SetCheckByte(f.data(), f.size());
    return f;
}

// Each byte takes 250 values and jumps over 0x58 to 0x5D, so no sample byte can be mistaken for a
// header: 87 stays 0x57 and 88 becomes 0x5E. The high byte advances every 250 frames, so a
// channel's values repeat only after 62500.
Samples UniqueSample(std::uint64_t index) {
    auto value = [](std::uint64_t n) {
        auto safe = [](std::uint64_t k) {
            const auto b = static_cast<std::uint8_t>(k % 250);
            return static_cast<std::uint8_t>(b < 0x58 ? b : b + 6);
        };
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(safe(n / 250) << 8 | safe(n)));
    };
    return {value(index), value(index + 7), value(index + 13)};
}

Samples DefaultSample(std::uint64_t index) {
    // Values from -300 to 299 in steps that keep both bytes away from 0x5A
    // and 0x5B (and from their neighbours).
    auto value = [](std::uint64_t n) {
        // Steps of 10 from -300 to 290, repeating every 60 frames. The offsets of 20 and 40 below
        // keep the channels a third of a cycle apart.
        return static_cast<std::int16_t>(static_cast<std::int64_t>(n % 60) * 10 - 300);
    };
    return {value(index), value(index + 20), value(index + 40)};
}

// The same arguments give the same bytes. With a header given it stands at every fifth position,
// and the other bytes are never 0x5A or 0x5B, so the number of false headers is known: count / 5.
Bytes Garbage(std::size_t count, std::optional<std::uint8_t> header, std::uint32_t seed) {
    Bytes out;
    std::uint32_t state = seed * 2654435761u + 12345u;
    while (out.size() < count) {
        if (header && out.size() % 5 == 4) {
            out.push_back(*header);
            continue;
        }
        state = state * 1103515245u + 12345u;
        const auto b = static_cast<std::uint8_t>(state >> 16);
        if (b == 0x5A || b == 0x5B) continue;
        out.push_back(b);
    }
    return out;
}

// The argument is moved from first, so the other members are initialised from options_, which has
// to be declared ahead of them in the class.
RecorderSimulator::RecorderSimulator(Options options)
    : options_(std::move(options)),
      rate_(options_.rate),
      parameter_(options_.parameter),
      source_(DefaultSample),
      state_(options_.initialState),
      configRate_(options_.configRate),
      countsPerMv_(options_.countsPerMv),
      dsn_(options_.dsn),
      rsn_(options_.rsn) {
    // mkdtemp replaces the X characters in place, so it needs a writable string of its own.
    std::string pattern = (fs::temp_directory_path() / "recsim-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
    root_ = pattern;
    try {
        fs::create_directories(fs::path(root_) / "sys" / "class" / "tty");
        fs::create_directories(fs::path(root_) / "dev");
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) Fail("pipe2");
        // The pipe must exist by now, because Replug ends by writing to it. The terminal and the
        // tree are complete before the worker first looks at them.
        Replug();
        // The thread is started last: nothing after it in this block can throw, so the handler
        // below never meets a running worker.
        worker_ = std::thread([this] { Run(); });
    } catch (...) {
        // Nothing of a half-built simulator may stay behind.
        ClosePty(pty_);
        // A constructor that throws gets no destructor call, so the clean-up is done here, and the
        // pipe may not have been opened yet.
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
        std::error_code ec;
        fs::remove_all(root_, ec);
        throw;
    }
    if (options_.setEnvironment) {
        // The earlier values are kept for the destructor, which restores them, or removes the
        // variable where there was none.
        if (const char* v = std::getenv("MIREVO_SYSFS_ROOT")) oldSysfs_ = v;
        if (const char* v = std::getenv("MIREVO_DEV_ROOT")) oldDev_ = v;
        ::setenv("MIREVO_SYSFS_ROOT", SysfsRoot().c_str(), 1);
        ::setenv("MIREVO_DEV_ROOT", DevRoot().c_str(), 1);
    }
}

RecorderSimulator::~RecorderSimulator() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Ends the poll at once instead of letting it run to its timeout.
    Wake();
    // The worker polls the master and the pipe without holding the lock, so it must have ended
    // before those descriptors are closed.
    if (worker_.joinable()) worker_.join();
    ClosePty(pty_);
    for (Pty& p : passive_) ClosePty(p);
    ::close(wake_[0]);
    ::close(wake_[1]);
    if (options_.setEnvironment) {
        if (oldSysfs_) ::setenv("MIREVO_SYSFS_ROOT", oldSysfs_->c_str(), 1); else ::unsetenv("MIREVO_SYSFS_ROOT");
        if (oldDev_) ::setenv("MIREVO_DEV_ROOT", oldDev_->c_str(), 1); else ::unsetenv("MIREVO_DEV_ROOT");
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string RecorderSimulator::SysfsRoot() const { return (fs::path(root_) / "sys").string(); }
std::string RecorderSimulator::DevRoot() const { return (fs::path(root_) / "dev").string(); }

// Returns a copy taken under the lock, because Replug puts a new terminal in place, usually under
// another name. The path is empty while unplugged.
std::string RecorderSimulator::SlavePath() const {
    std::lock_guard lock(mutex_);
    return pty_.slavePath;
}

RecorderSimulator::Pty RecorderSimulator::OpenPty() {
    Pty p;
    p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.master < 0) Fail("posix_openpt");
    char name[128];
    if (::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0 || ::ptsname_r(p.master, name, sizeof name) != 0) {
        ::close(p.master);
        Fail("pseudo-terminal set-up");
    }
    p.slavePath = name;
    // The simulator keeps a descriptor of its own on the slave side: HostQueued asks it for the
    // unread bytes, and the terminal stays usable while no host has it open.
    p.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.slave < 0) {
        ::close(p.master);
        Fail("open slave");
    }
    // Raw from the start: bytes sent before the host opens must arrive as
    // they are, and nothing may echo back.
    termios tio{};
    ::tcgetattr(p.slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(p.slave, TCSANOW, &tio);
    return p;
}

// The reset makes a second call find nothing to close, so the destructor may run it after Unplug.
void RecorderSimulator::ClosePty(Pty& p) {
    if (p.slave >= 0) ::close(p.slave);
    if (p.master >= 0) ::close(p.master);
    p = Pty{};
}

namespace {
// The USB device folder of a bridge on port `usbPort`, below the sysfs root.
std::string UsbDevPath(int usbPort) { return "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(usbPort); }
}  // namespace

// Lays out what a scan follows: class/tty leads to the class device, its "device" link to the port
// folder, and the port's "driver" link to the driver. The product and id files lie two levels
// above the port, in the USB device folder.
void RecorderSimulator::CreateTree(const std::string& tty, const std::string& product, std::uint16_t vid,
                                   std::uint16_t pid, const std::string& driver, const std::string& slave,
                                   int usbPort) {
    const fs::path sys = SysfsRoot();
    const std::string usbName = "1-" + std::to_string(usbPort);
    // The pieces are joined as text because UsbDevPath starts with a slash; the path operator
    // would take it as absolute and discard the root.
    const fs::path usb = fs::path(sys.string() + UsbDevPath(usbPort));
    const fs::path port = usb / (usbName + ":1.0") / tty;
    const fs::path classDevice = port / "tty" / tty;
    const fs::path driverDir = sys / "bus" / "usb-serial" / "drivers" / driver;
    fs::create_directories(classDevice);
    fs::create_directories(driverDir);
    WriteText(usb / "product", product + "\n");
    WriteText(usb / "idVendor", Hex4(vid));
    WriteText(usb / "idProduct", Hex4(pid));
    WriteText(classDevice / "dev", "188:0\n");
    RelativeLink(driverDir, port / "driver");
    // Resolved from classDevice, three steps up reach the interface folder, and the tty name below
    // it is the port folder.
    fs::create_directory_symlink(fs::path("..") / ".." / ".." / tty, classDevice / "device");
    // This link is made after the files it leads to, so a scan that sees the entry finds them in
    // place.
    RelativeLink(classDevice, sys / "class" / "tty" / tty);
    // The device node is only a link to the slave, so opening it below the dev root opens the
    // pseudo-terminal.
    fs::create_symlink(slave, fs::path(DevRoot()) / tty);
}

// Errors are ignored because Replug also calls this on a tree that was only partly built. The
// driver folder stays; CreateTree accepts one that already exists.
void RecorderSimulator::RemoveTree(const std::string& tty, int usbPort) {
    const fs::path sys = SysfsRoot();
    std::error_code ec;
    fs::remove(sys / "class" / "tty" / tty, ec);
    fs::remove(fs::path(DevRoot()) / tty, ec);
    fs::remove_all(fs::path(sys.string() + UsbDevPath(usbPort)), ec);
}

// Adds a further terminal to the tree that the worker neither reads nor answers, since it serves
// pty_ alone. It stays until the destructor closes it. The result is its device path without the
// sysfs root.
std::string RecorderSimulator::AddPassiveDevice(const std::string& tty, const std::string& product,
                                                const std::string& driver) {
    std::lock_guard lock(mutex_);
    Pty p = OpenPty();
    const int port = nextUsbPort_++;
    CreateTree(tty, product, 0x10C4, 0xEA60, driver, p.slavePath, port);
    passive_.push_back(std::move(p));
    return UsbDevPath(port);
}

// The recorder itself is always placed on port 1.
std::string RecorderSimulator::DevPath() const { return UsbDevPath(1); }

// Returns only once the worker has closed the terminal, so the caller can rely on the hang-up
// having happened. A second call does nothing.
void RecorderSimulator::Unplug() {
    {
        std::unique_lock lock(mutex_);
        if (!plugged_) return;
        plugged_ = false;
        streaming_ = false;
        DropOut();
        pending_.clear();
        // Half a command from before the unplugging must not be joined to the first bytes after
        // the next plug.
        partial_.clear();
        RemoveTree(options_.tty, 1);
        // The worker may be polling the master: it closes the terminal itself,
        // so that the close takes effect at once (a descriptor held by a poll
        // would keep the terminal alive).
        unplugRequested_ = true;
        Wake();
        // The wait releases the mutex, which the worker needs in order to close the terminal and
        // clear the flag.
        changed_.wait(lock, [&] { return !unplugRequested_; });
    }
}

// Opens a fresh terminal and returns the recorder state to its initial value. The configuration,
// the scripted replies and the logs of earlier traffic are kept. It does nothing while already
// plugged.
void RecorderSimulator::Replug() {
    {
        std::lock_guard lock(mutex_);
        if (plugged_) return;
        pty_ = OpenPty();
        try {
            CreateTree(options_.tty, options_.product, options_.vendorId, options_.productId, options_.driver,
                       pty_.slavePath, 1);
        } catch (...) {
            RemoveTree(options_.tty, 1);
            ClosePty(pty_);
            throw;
        }
        plugged_ = true;
        state_ = options_.initialState;
        // Only the first generation starts by itself here; the second waits for command 0x03 or
        // for StartStream.
        if (options_.generation == Generation::First && options_.streamOnPlug) StartStreamLocked();
    }
    Wake();
}

bool RecorderSimulator::Plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

// The caller holds mutex_. Start time and count are reset together because Step derives the frames
// due from both; with an old count the new stream would stay quiet until it caught up. frameIndex_
// runs on, so the samples continue where they were.
void RecorderSimulator::StartStreamLocked() {
    streaming_ = true;
    streamStart_ = Clock::now();
    streamed_ = 0;
}

void RecorderSimulator::StartStream() {
    {
        std::lock_guard lock(mutex_);
        StartStreamLocked();
    }
    Wake();
}

void RecorderSimulator::StopStream() {
    std::lock_guard lock(mutex_);
    streaming_ = false;
}

bool RecorderSimulator::Streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

// A running stream is restarted because frames due are elapsed time times rate: after 10 s at 100
// a change to 200 would otherwise make 1000 frames due at once. The minimum of 1 keeps Step from
// dividing by zero.
void RecorderSimulator::SetRate(int framesPerSecond) {
    std::lock_guard lock(mutex_);
    rate_ = std::max(1, framesPerSecond);
    if (streaming_) StartStreamLocked();
}

void RecorderSimulator::SetParameter(std::uint8_t parameter) {
    std::lock_guard lock(mutex_);
    parameter_ = parameter;
}

// The first generation streams without being asked, so switching to it starts the stream.
// Switching to the second leaves a running stream alone until a command ends it.
void RecorderSimulator::SetGeneration(Generation generation) {
    {
        std::lock_guard lock(mutex_);
        options_.generation = generation;
        if (generation == Generation::First && !streaming_) StartStreamLocked();
    }
    Wake();
}

void RecorderSimulator::SetStatusWord(std::uint16_t status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

// The worker calls the source with mutex_ held, so it must not call back into the simulator's
// locking methods. An empty function selects DefaultSample.
void RecorderSimulator::SetSampleSource(std::function<Samples(std::uint64_t)> source) {
    std::lock_guard lock(mutex_);
    source_ = source ? std::move(source) : std::function<Samples(std::uint64_t)>(DefaultSample);
}

void RecorderSimulator::CorruptNextFrames(int count) {
    std::lock_guard lock(mutex_);
    corrupt_ = std::max(0, count);
}

void RecorderSimulator::ShortenNextFrames(int count, std::size_t which) {
    std::lock_guard lock(mutex_);
    shorten_ = std::max(0, count);
    shortenByte_ = which;
}

void RecorderSimulator::LoseNextFrames(int count) {
    std::lock_guard lock(mutex_);
    lose_ = std::max(0, count);
}

// The count may span several frames, and the skip applies only to the first. With 9-byte frames, a
// count of 12 and a skip of 4, the first loses its last 5 bytes and the second its first 7.
void RecorderSimulator::DropNextBytes(std::size_t count, std::size_t skip) {
    std::lock_guard lock(mutex_);
    drop_ = count;
    dropSkip_ = skip;
}

void RecorderSimulator::OverwriteNextBytes(std::size_t count, bool withHeaders, std::size_t skip) {
    std::lock_guard lock(mutex_);
    overwrite_ = count;
    overwriteHeaders_ = withHeaders;
    overwriteSkip_ = skip;
    // Counting afresh puts the first false header on the fifth overwritten byte.
    noiseCount_ = 0;
}

void RecorderSimulator::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
    if (silent) DropOut();
}

// A chunk of 0 bytes means no limit: Flush then writes everything it has and ignores the gap.
void RecorderSimulator::SetChunking(std::size_t bytes, std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex_);
    chunk_ = bytes;
    chunkGap_ = gap;
}

void RecorderSimulator::Send(const Bytes& bytes) {
    {
        std::lock_guard lock(mutex_);
        QueueOut(bytes);
    }
    Wake();
}

void RecorderSimulator::InjectGarbage(std::size_t count, bool withHeaders) {
    const std::uint8_t header = options_.generation == Generation::First ? 0x5A : 0x5B;
    Send(Garbage(count, withHeaders ? std::optional<std::uint8_t>(header) : std::nullopt,
                 static_cast<std::uint32_t>(FramesSent() + count)));
}

void RecorderSimulator::QueueReply(Reply reply, std::uint8_t nackReason) {
    std::lock_guard lock(mutex_);
    scripted_.emplace_back(reply, nackReason);
}

// The two queues move together: each Raw entry in scripted_ uses up one element of raw_.
void RecorderSimulator::QueueRawReply(const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    scripted_.emplace_back(Reply::Raw, 0);
    raw_.push_back(bytes);
}

void RecorderSimulator::SetReply(Reply reply, std::uint8_t nackReason) {
    std::lock_guard lock(mutex_);
    standing_ = {reply, nackReason};
}

std::vector<RecorderSimulator::CommandTiming> RecorderSimulator::CommandTimes() const {
    std::lock_guard lock(mutex_);
    return timings_;
}

void RecorderSimulator::SetCommandReply(std::uint8_t code, Reply reply, std::uint8_t nackReason) {
    std::lock_guard lock(mutex_);
    byCode_[code] = {reply, nackReason};
}

void RecorderSimulator::SetLateDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    lateDelay_ = delay;
}

// Brings waiting answers forward to now but never postpones one that is already due.
void RecorderSimulator::ReleaseLateReplies() {
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (Pending& p : pending_) p.due = std::min(p.due, now);
        // A start's stream begins with its answer.
        if (streaming_ && streamStart_ > now) {
            streamStart_ = now;
            streamed_ = 0;
        }
    }
    Wake();
}

void RecorderSimulator::SetReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    replyDelay_ = delay;
}

void RecorderSimulator::SetStreamThroughCommands(bool on) {
    std::lock_guard lock(mutex_);
    streamThroughCommands_ = on;
}

void RecorderSimulator::SetRecorderState(std::uint8_t state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

std::uint8_t RecorderSimulator::RecorderState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void RecorderSimulator::SetConfig(std::uint16_t rate, std::int16_t countsPerMv, std::uint16_t dsn, std::uint16_t rsn) {
    std::lock_guard lock(mutex_);
    configRate_ = rate;
    countsPerMv_ = countsPerMv;
    dsn_ = dsn;
    rsn_ = rsn;
}

Bytes RecorderSimulator::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<Frame16> RecorderSimulator::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<std::uint8_t> RecorderSimulator::CommandCodes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> codes;
    for (const Frame16& c : commands_) codes.push_back(c[1]);
    return codes;
}

void RecorderSimulator::ClearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
    commands_.clear();
}

// Counts the commands received since the last ClearReceived, not since the call, so commands that
// came earlier satisfy it at once.
bool RecorderSimulator::WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
}

// Holds the samples as the source gave them, including those of frames that were then lost or
// damaged, so a test can work out what the host should have missed.
std::vector<Samples> RecorderSimulator::SentSamples() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::uint64_t RecorderSimulator::FramesSent() const {
    std::lock_guard lock(mutex_);
    return sent_.size();
}

std::uint64_t RecorderSimulator::DroppedBytes() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

// Asks the slave side how many bytes the host has not read yet. The answer is 0 while unplugged.
std::size_t RecorderSimulator::HostQueued() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    if (pty_.slave < 0 || ::ioctl(pty_.slave, TIOCINQ, &count) != 0) return 0;
    return static_cast<std::size_t>(count);
}

// This polls because nothing signals changed_ when the host reads. The lock is taken anew for each
// look, so the worker can go on writing.
bool RecorderSimulator::WaitHostQueued(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (HostQueued() >= count) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Covers only the simulator's own queues; bytes already in the terminal may still be unread, which
// HostQueued tells.
bool RecorderSimulator::WaitOutputDrained(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return out_.empty() && pending_.empty(); });
}

// On Linux the master reports the settings of the slave, so this is the speed the host has set, or
// 0 for one outside the table.
std::uint32_t RecorderSimulator::HostBaudRate() const {
    std::lock_guard lock(mutex_);
    termios tio{};
    if (pty_.master < 0 || ::tcgetattr(pty_.master, &tio) != 0) return 0;
    return SpeedValue(::cfgetospeed(&tio));
}

// The pipe does not block. If it is full the write fails, which does no harm, as the bytes already
// in it will wake the worker.
void RecorderSimulator::Wake() const {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

// The caller holds mutex_. queued_ counts every byte ever accepted, so an answer is identified by
// the position of its last byte: 16 bytes after 18 earlier ones give 34, and Flush marks the
// answer as given when the bytes written reach 34.
void RecorderSimulator::QueueOut(const Bytes& bytes, std::optional<std::size_t> answerTo) {
    if (silent_) return;
    for (std::uint8_t b : bytes) {
        if (out_.size() >= kOutLimit) {
            ++dropped_;
        } else {
            out_.push_back(b);
            ++queued_;
        }
    }
    if (answerTo) awaitingWrite_.push_back({queued_, *answerTo});
}

void RecorderSimulator::DropOut() {
    // Discarded bytes count as taken, otherwise later positions would no longer agree with
    // queued_.
    taken_ += out_.size();
    out_.clear();
    // Answers dropped before they went out were never given.
    while (!awaitingWrite_.empty() && awaitingWrite_.front().first <= taken_) awaitingWrite_.pop_front();
}

// The lock is not held during poll, so other threads can get in. The timeout is 1 ms while there
// is something to send or complete and 20 ms when idle.
void RecorderSimulator::Run() {
    for (;;) {
        int master = -1;
        std::chrono::milliseconds timeout{20};
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            master = pty_.master;
            if (streaming_ || !out_.empty() || !pending_.empty() || !partial_.empty()) timeout = std::chrono::milliseconds(1);
        }
        // A negative master means unplugged; then only the pipe is polled.
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, POLLIN, 0}};
        ::poll(fds, master >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // The pipe is emptied completely, since a byte left in it would make every later poll
            // return at once.
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        std::lock_guard lock(mutex_);
        if (stop_) return;
        if (unplugRequested_) {
            // Closing the master hangs the host's descriptor up, as a pulled
            // cable does to the driver's tty.
            ClosePty(pty_);
            unplugRequested_ = false;
        }
        Step(Clock::now());
        changed_.notify_all();
    }
}

// The caller holds mutex_. The order matters: commands are read first, since one may stop the
// stream, then answers and frames are queued by time, and one flush sends them.
void RecorderSimulator::Step(Clock::time_point now) {
    if (!plugged_ || pty_.master < 0) return;
    // What the host wrote.
    std::uint8_t in[512];
    for (;;) {
        const ssize_t n = ::read(pty_.master, in, sizeof in);
        if (n <= 0) break;  // nothing more, or no host has the terminal open
        received_.insert(received_.end(), in, in + n);
        if (partial_.empty()) partialSince_ = now;
        partial_.insert(partial_.end(), in, in + n);
    }
    // Commands are cut by length alone, without looking for a header, so one with a wrong header
    // still reaches HandleCommand and is refused there.
    while (partial_.size() >= 16) {
        Frame16 command;
        std::copy_n(partial_.begin(), 16, command.begin());
        partial_.erase(partial_.begin(), partial_.begin() + 16);
        partialSince_ = now;
        commands_.push_back(command);
        // The first generation logs what it receives but never answers.
        if (options_.generation == Generation::Second) HandleCommand(command, now);
    }
    // A torn command (the host flushed half of it) does not shift the next.
    if (!partial_.empty() && now - partialSince_ > std::chrono::milliseconds(100)) partial_.clear();

    // Answers go out in time order with the frames, as the recorder sends
    // them: the start's answer before the first frame.
    const auto answersUpTo = [&](Clock::time_point until) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due <= until) {
                QueueOut(it->bytes, it->command);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    };
    if (streaming_ && now >= streamStart_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - streamStart_).count();
        // Counting from the stream's start keeps rounding from adding up and makes up for late
        // wake-ups: at 250 frames per second, 10000 microseconds give 2 frames due.
        const auto due = static_cast<std::uint64_t>(elapsed) * static_cast<std::uint64_t>(rate_) / 1000000u;
        while (streamed_ < due) {
            // Frame n is due once n + 1 frame periods have passed.
            answersUpTo(streamStart_ + std::chrono::microseconds((streamed_ + 1) * 1000000u / static_cast<std::uint64_t>(rate_)));
            // The frame is counted before the silent check, so time spent silent is lost and not
            // sent as a burst afterwards. frameIndex_ stands still meanwhile.
            ++streamed_;
            if (silent_) continue;
            const Samples s = source_(frameIndex_);
            Bytes frame = options_.generation == Generation::First
                              ? Gen1Frame(parameter_, s)
                              : Gen2Frame(s, status_, options_.frameCounter ? static_cast<std::uint16_t>(frameIndex_) : 0);
            ++frameIndex_;
            if (corrupt_ > 0) {
                --corrupt_;
                frame.back() ^= 0xFF;
            }
            // Logged before any loss or damage below, with the true values.
            sent_.push_back(s);
            if (lose_ > 0) {
                --lose_;
                continue;
            }
            // This works on the finished frame, so the check byte is not recomputed. What is left
            // of the count continues in the next frame, from its first byte.
            for (std::size_t b = overwriteSkip_; overwrite_ > 0 && b < frame.size(); ++b, --overwrite_) {
                const std::uint8_t header = options_.generation == Generation::First ? 0x5A : 0x5B;
                if (overwriteHeaders_ && noiseCount_++ % 5 == 4) {
                    frame[b] = header;
                    continue;
                }
                // Draws again until the byte is no header, so false headers appear only where they
                // were asked for.
                do {
                    noise_ = noise_ * 1103515245u + 12345u;
                } while (static_cast<std::uint8_t>(noise_ >> 16) == 0x5A || static_cast<std::uint8_t>(noise_ >> 16) == 0x5B);
                frame[b] = static_cast<std::uint8_t>(noise_ >> 16);
            }
            overwriteSkip_ = 0;
            if (drop_ > 0 && dropSkip_ < frame.size()) {
                const std::size_t n = std::min(drop_, frame.size() - dropSkip_);
                frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(dropSkip_),
                            frame.begin() + static_cast<std::ptrdiff_t>(dropSkip_ + n));
                drop_ -= n;
            }
            dropSkip_ = 0;
            if (shorten_ > 0) {
                --shorten_;
                frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(std::min(shortenByte_, frame.size() - 1)));
            }
            QueueOut(frame);
        }
    }
    // Answers that fell due after the last frame, or with no stream running, are queued here.
    answersUpTo(now);
    Flush(now);
}

// Sends at most one piece per call. With chunking on, nothing leaves until the gap since the
// previous piece has passed.
void RecorderSimulator::Flush(Clock::time_point now) {
    if (out_.empty()) return;
    std::size_t take = out_.size();
    if (chunk_ > 0) {
        if (now - lastChunk_ < chunkGap_) return;
        take = std::min(take, chunk_);
        lastChunk_ = now;
    }
    Bytes piece(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(take));
    // The whole piece leaves the queue before the outcome is known, so refused bytes are never
    // retried.
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(take));
    const ssize_t n = ::write(pty_.master, piece.data(), piece.size());
    const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
    // What the terminal refuses is lost, as a bridge's overrun loses it.
    dropped_ += piece.size() - written;
    // An answer is given once the last of its bytes is in the terminal.
    const auto wrote = Clock::now();
    // Only answers whose last byte was accepted get a time. The loop further down discards those
    // that were cut off, and their time stays empty.
    while (!awaitingWrite_.empty() && awaitingWrite_.front().first <= taken_ + written) {
        timings_[awaitingWrite_.front().second].answered = wrote;
        awaitingWrite_.pop_front();
    }
    taken_ += piece.size();
    while (!awaitingWrite_.empty() && awaitingWrite_.front().first <= taken_) awaitingWrite_.pop_front();
}

// Builds the correct answer first, then bends it as the planned reply asks, and computes the check
// byte last.
void RecorderSimulator::HandleCommand(const Frame16& command, Clock::time_point now) {
    // A command ends the stream (the recorder goes back to answering), unless
    // this recorder streams on through its commands.
    if (!streamThroughCommands_) {
        streaming_ = false;
        DropOut();
    }

    // The log's last index identifies this command in pending_ and awaitingWrite_, so entries must
    // not be removed; ClearReceived leaves this log alone.
    timings_.push_back({command[1], now, std::nullopt});
    // The most specific plan wins: the next scripted reply, else the one set for this code, else
    // the standing one. A scripted reply is used up by whatever command comes next.
    std::pair<Reply, std::uint8_t> plan = standing_;
    if (const auto own = byCode_.find(command[1]); own != byCode_.end()) plan = own->second;
    if (!scripted_.empty()) {
        plan = scripted_.front();
        scripted_.pop_front();
    }
    const auto [reply, reason] = plan;
    // Silent returns before the command takes effect, whereas Lost carries it out and only
    // withholds the answer.
    if (reply == Reply::Silent) return;
    // Raw bytes go out as given, without delay, effect on the recorder or an answer time in the
    // log.
    if (reply == Reply::Raw) {
        if (!raw_.empty()) {
            QueueOut(raw_.front());
            raw_.pop_front();
        }
        return;
    }

    Frame16 r{};
    r[0] = 0x5B;
    r[1] = command[1];
    r[2] = kAck;
    // The check byte is recomputed on a copy and compared. The header is tested first, so a
    // command wrong in both ways is refused for its header.
    Frame16 check = command;
    SetCheckByte(check.data(), check.size());
    bool startAfter = false;
    if (command[0] != 0x5B) {
        r[2] = kNack;
        r[3] = 10;  // RX_HEADER
    } else if (check[15] != command[15]) {
        r[2] = kNack;
        r[3] = 9;  // RX_CRC
    } else {
        switch (command[1]) {
            case 0x00:
                break;
            case 0x01:
                // The state changes only for replies that stand for an accepted command; a refused
                // or garbled answer leaves it as it was.
                if (reply == Reply::Normal || reply == Reply::Late || reply == Reply::Lost) state_ = 1;
                break;
            case 0x02:
                // The configuration has the low byte first, unlike the samples in the frames: a
                // rate of 1000, 0x03E8, goes out as E8 03.
                r[3] = static_cast<std::uint8_t>(configRate_ & 0xFF);
                r[4] = static_cast<std::uint8_t>(configRate_ >> 8);
                r[5] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(countsPerMv_) & 0xFF);
                r[6] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(countsPerMv_) >> 8);
                r[7] = static_cast<std::uint8_t>(dsn_ & 0xFF);
                r[8] = static_cast<std::uint8_t>(dsn_ >> 8);
                r[9] = static_cast<std::uint8_t>(rsn_ & 0xFF);
                r[10] = static_cast<std::uint8_t>(rsn_ >> 8);
                break;
            case 0x03:
                // Only noted here, because the stream starts at the answer's due time, which is
                // worked out below.
                startAfter = reply == Reply::Normal || reply == Reply::Late || reply == Reply::Lost;
                break;
            case 0x15:
                r[3] = state_;
                r[4] = 0;
                break;
            default:
                r[2] = kNack;
                r[3] = 11;  // type
                break;
        }
    }
    switch (reply) {
        case Reply::Nack:
            r[2] = kNack;
            // Clears what the command put into the answer, so that a refusal carries only its
            // reason.
            std::fill(r.begin() + 3, r.end(), 0);
            r[3] = reason;
            break;
        case Reply::WrongEcho:
            // One flipped bit makes an echo that differs from every command sent: 0x15 comes back
            // as 0x55.
            r[1] = static_cast<std::uint8_t>(command[1] ^ 0x40);
            break;
        case Reply::Unknown:
            r[2] = 0x00;
            break;
        default:
            break;
    }
    SetCheckByte(r.data(), r.size());
    // Spoiled after the check byte was computed; any earlier and SetCheckByte would repair it.
    if (reply == Reply::BadCheck) r[15] ^= 0xFF;
    Bytes bytes(r.begin(), r.end());
    if (reply == Reply::Short) bytes.pop_back();
    const auto due = now + (reply == Reply::Late ? lateDelay_ : replyDelay_);
    if (reply == Reply::Lost) {
        // Nothing goes out.
    } else if (due > now) {
        // The answer waits in pending_ until Step finds it due, together with its index in the
        // log.
        if (!silent_) pending_.push_back({due, std::move(bytes), timings_.size() - 1});
    } else {
        QueueOut(bytes, timings_.size() - 1);
    }
    // A stream that ran on through the command keeps its own timing. For a new one the start may
    // lie in the future, and Step holds the frames back until then.
    if (startAfter && !streaming_) {
        // Streaming starts when the answer leaves (or would have left).
        streamStart_ = due;
        streamed_ = 0;
        streaming_ = true;
    }
}

}  // namespace recorder_sim
