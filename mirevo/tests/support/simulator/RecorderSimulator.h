// A QV450 recorder behind a CP210x bridge, for tests: a raw pseudo-terminal
// whose slave is the device node of a fake sysfs and device tree laid out as
// the kernel lays it out, and a thread that plays a first-generation recorder
// (9-byte frames streamed at the chosen rate) or a second-generation one
// (16-byte commands answered, 16-byte frames with a status word after the
// start command). Faults are scripted: bad check bytes, garbage, silence,
// chunked or slow delivery, refused, wrong, short or late replies, unplugging.
//
// A real bridge drops bytes when the host does not read in time, where a
// pseudo-terminal pushes back: the simulator drops what the terminal does not
// take (DroppedBytes counts them).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace recorder_sim {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::array<std::int16_t, 3>;
using Frame16 = std::array<std::uint8_t, 16>;

enum class Generation { First = 1, Second = 2 };

// How the second generation answers a command.
enum class Reply {
    Normal,        // ACK with the command's data (the command takes effect)
    Silent,        // no answer at all
    Nack,          // 0xB7 with a reason code in byte 3
    BadCheck,      // a proper ACK whose check byte is wrong
    WrongEcho,     // ACK for another command code
    Short,         // the first 15 bytes of a proper ACK only
    Unknown,       // byte 2 neither ACK nor NACK
    Late,          // a proper ACK after the late delay (300 ms unless set)
    Raw,           // the bytes given to QueueRawReply, as they stand
    Lost,          // the command takes effect, its answer is lost on the line
};

// Frame builders, shared with the tests' expectations.
Bytes Gen1Frame(std::uint8_t parameter, const Samples& samples);
Bytes Gen2Frame(const Samples& samples, std::uint16_t status, std::uint16_t counter = 0);
Frame16 Gen2Command(std::uint8_t code, std::uint8_t header = 0x5B);
// XOR of bytes 1..n-2 into byte n-1.
void SetCheckByte(std::uint8_t* frame, std::size_t size);

// The default samples: three distinct ramps that never produce the header
// bytes 0x5A and 0x5B, so garbage tests stay predictable.
Samples DefaultSample(std::uint64_t index);

// Samples that never repeat within 62,500 frames and whose bytes are never
// a header byte, for tests that tell each frame's samples apart.
Samples UniqueSample(std::uint64_t index);

// Reproducible garbage: no 0x5A or 0x5B unless `header` is given, which then
// stands at every fifth byte.
Bytes Garbage(std::size_t count, std::optional<std::uint8_t> header = std::nullopt, std::uint32_t seed = 1);

struct Options {
    Generation generation = Generation::First;
    std::string product = "QV-450 Tarquen";
    std::uint16_t vendorId = 0x10C4;
    std::uint16_t productId = 0xEA60;
    std::string driver = "cp210x";
    std::string tty = "ttyUSB0";
    // Frames per second while streaming.
    int rate = 256;
    // Generation 1: the parameter byte of every frame.
    std::uint8_t parameter = 0x60;
    // Generation 2: the configuration reply and the recorder's state.
    std::uint16_t configRate = 256;
    std::int16_t countsPerMv = 400;
    std::uint16_t dsn = 0x1234;
    std::uint16_t rsn = 0x5678;
    std::uint8_t initialState = 0;
    // Generation 2: bytes 1-2 of each frame count the frames; false holds
    // them at 0, as a recorder that leaves them unused would.
    bool frameCounter = true;
    // Generation 1 streams as soon as it is plugged; false keeps it quiet
    // until StartStream.
    bool streamOnPlug = true;
    // Set MIREVO_SYSFS_ROOT and MIREVO_DEV_ROOT for the simulator's lifetime.
    bool setEnvironment = true;
};

class RecorderSimulator {
public:
    explicit RecorderSimulator(Options options = {});
    ~RecorderSimulator();
    RecorderSimulator(const RecorderSimulator&) = delete;
    RecorderSimulator& operator=(const RecorderSimulator&) = delete;

    // The two roots, for MIREVO_SYSFS_ROOT and MIREVO_DEV_ROOT.
    std::string SysfsRoot() const;
    std::string DevRoot() const;
    // The pseudo-terminal slave that the device node leads to.
    std::string SlavePath() const;

    // A further tty in the same tree that plays nothing: another bridge (a
    // different product string) or a tty of another driver.
    // Answers its USB device as udev names it.
    std::string AddPassiveDevice(const std::string& tty, const std::string& product,
                                 const std::string& driver = "cp210x");
    // The recorder's USB device as udev names it ("/devices/...").
    std::string DevPath() const;

    // Removes the recorder from the tree and hangs its terminal up; Replug
    // brings it back on a fresh terminal (a second generation starts in its
    // initial state again).
    void Unplug();
    void Replug();
    bool Plugged() const;

    // Streaming (generation 2 starts it on its start command).
    void StartStream();
    void StopStream();
    bool Streaming() const;
    void SetRate(int framesPerSecond);
    // The recorder turns into the other generation on the same line, without
    // being unplugged: the frames streamed from now on are of `generation`
    // (a first generation streams at once; a second one answers commands).
    void SetGeneration(Generation generation);
    void SetParameter(std::uint8_t parameter);
    void SetStatusWord(std::uint16_t status);
    void SetSampleSource(std::function<Samples(std::uint64_t index)> source);
    // The next `count` frames streamed carry a wrong check byte.
    void CorruptNextFrames(int count);
    // The next `count` frames lose their byte `which` on the way, as an
    // overrun loses it: the next header comes one byte early.
    void ShortenNextFrames(int count, std::size_t which = 4);
    // The next `count` frames are lost on the way whole.
    void LoseNextFrames(int count);
    // The next `count` bytes of the stream's frames are lost on the way, from
    // byte `skip` of the next frame on, as an overrun loses them (SentSamples
    // still has those frames).
    void DropNextBytes(std::size_t count, std::size_t skip = 0);
    // Noise replaces the next `count` bytes of the stream's frames, from
    // byte `skip` of the next frame on, as a burst on the line changes the
    // bytes under it (SentSamples still has those frames); with headers,
    // every fifth byte of the noise is the generation's header byte.
    void OverwriteNextBytes(std::size_t count, bool withHeaders, std::size_t skip = 0);
    // Nothing at all goes out (frames and replies are dropped) while silent.
    void SetSilent(bool silent);
    // Output leaves in pieces of at most `bytes`, one piece every `gap`.
    // 0 bytes: everything at once.
    void SetChunking(std::size_t bytes, std::chrono::milliseconds gap);

    // Raw bytes into the stream, at once (garbage, hand-made frames).
    void Send(const Bytes& bytes);
    // `count` garbage bytes into the stream between two frames; with
    // headers, every fifth byte is the generation's header byte.
    void InjectGarbage(std::size_t count, bool withHeaders);

    // Generation 2 replies: the scripted ones are used first, one per
    // command, then the standing one.
    void QueueReply(Reply reply, std::uint8_t nackReason = 0);
    void SetReply(Reply reply, std::uint8_t nackReason = 0);
    // The standing answer to one command code, in place of SetReply's.
    void SetCommandReply(std::uint8_t code, Reply reply, std::uint8_t nackReason = 0);
    // The next command is answered by exactly these bytes.
    void QueueRawReply(const Bytes& bytes);
    void SetLateDelay(std::chrono::milliseconds delay);
    // Every answer still held back (late or delayed) goes out now, and a
    // start's stream begins behind it: an answer late by exactly as much as
    // a test needs, whatever the machine's load.
    void ReleaseLateReplies();
    // Every answer leaves this long after its command (the recorder's own
    // reaction time, 0 unless set); a start streams from then on.
    void SetReplyDelay(std::chrono::milliseconds delay);
    // Once streaming, the recorder goes on streaming while it answers
    // commands, its answers falling between two sample frames (by default a
    // command ends the stream).
    void SetStreamThroughCommands(bool on);
    void SetRecorderState(std::uint8_t state);
    std::uint8_t RecorderState() const;
    void SetConfig(std::uint16_t rate, std::int16_t countsPerMv, std::uint16_t dsn, std::uint16_t rsn);

    // When each command arrived (was read from the terminal) and when its
    // answer went out: the moment its last byte was written to the
    // terminal (none for one that got none, or whose answer was dropped).
    struct CommandTiming {
        std::uint8_t code = 0;
        std::chrono::steady_clock::time_point arrived;
        std::optional<std::chrono::steady_clock::time_point> answered;
    };
    std::vector<CommandTiming> CommandTimes() const;

    // What the host sent: every byte, and the 16-byte commands cut from it.
    Bytes Received() const;
    std::vector<Frame16> Commands() const;
    std::vector<std::uint8_t> CommandCodes() const;
    void ClearReceived();
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;

    // The samples of every frame the recorder sent, in order, also those the
    // line damaged or lost on the way.
    std::vector<Samples> SentSamples() const;
    std::uint64_t FramesSent() const;
    std::uint64_t DroppedBytes() const;

    // Bytes waiting on the host's side of the terminal (the driver's receive
    // queue), and a wait until at least `count` are there.
    std::size_t HostQueued() const;
    bool WaitHostQueued(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until everything the simulator holds has gone to the terminal.
    bool WaitOutputDrained(std::chrono::milliseconds timeout) const;

    // The baud rate the host set on the terminal, 0 when unknown.
    std::uint32_t HostBaudRate() const;

private:
    struct Pty {
        int master = -1;
        int slave = -1;   // held so the terminal keeps its settings between opens
        std::string slavePath;
    };
    struct Pending {
        std::chrono::steady_clock::time_point due;
        Bytes bytes;
        std::size_t command;  // its index in timings_
    };

    void CreateTree(const std::string& tty, const std::string& product, std::uint16_t vid, std::uint16_t pid,
                    const std::string& driver, const std::string& slave, int usbPort);
    void RemoveTree(const std::string& tty, int usbPort);
    Pty OpenPty();
    void ClosePty(Pty& pty);
    void Wake() const;
    void Run();
    void Step(std::chrono::steady_clock::time_point now);
    void HandleCommand(const Frame16& command, std::chrono::steady_clock::time_point now);
    // `answerTo`: the bytes are the answer to that command (its index in
    // timings_), stamped once written.
    void QueueOut(const Bytes& bytes, std::optional<std::size_t> answerTo = std::nullopt);
    // Drops what has not gone out yet.
    void DropOut();
    void Flush(std::chrono::steady_clock::time_point now);
    void StartStreamLocked();

    Options options_;
    std::string root_;
    std::optional<std::string> oldSysfs_;
    std::optional<std::string> oldDev_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Pty pty_;
    std::vector<Pty> passive_;
    int nextUsbPort_ = 2;
    bool plugged_ = false;
    bool stop_ = false;
    bool unplugRequested_ = false;
    int wake_[2] = {-1, -1};

    bool streaming_ = false;
    std::chrono::steady_clock::time_point streamStart_;
    std::uint64_t streamed_ = 0;     // frames produced since streamStart_
    std::uint64_t frameIndex_ = 0;   // sample index over the whole run
    int rate_;
    std::uint8_t parameter_;
    std::uint16_t status_ = 0;
    std::function<Samples(std::uint64_t)> source_;
    int corrupt_ = 0;
    int shorten_ = 0;
    std::size_t shortenByte_ = 4;
    int lose_ = 0;
    std::size_t overwrite_ = 0;
    std::size_t overwriteSkip_ = 0;
    std::size_t drop_ = 0;
    std::size_t dropSkip_ = 0;
    bool overwriteHeaders_ = false;
    std::uint32_t noise_ = 12345;
    std::size_t noiseCount_ = 0;
    bool silent_ = false;
    std::size_t chunk_ = 0;
    std::chrono::milliseconds chunkGap_{0};
    std::chrono::steady_clock::time_point lastChunk_;
    std::deque<std::uint8_t> out_;
    // Bytes that ever entered out_, and that ever left it (written or
    // dropped); the answers in it by the count at their last byte.
    std::uint64_t queued_ = 0;
    std::uint64_t taken_ = 0;
    std::deque<std::pair<std::uint64_t, std::size_t>> awaitingWrite_;
    std::vector<Pending> pending_;

    std::deque<std::pair<Reply, std::uint8_t>> scripted_;
    std::deque<Bytes> raw_;
    std::pair<Reply, std::uint8_t> standing_{Reply::Normal, 0};
    std::map<std::uint8_t, std::pair<Reply, std::uint8_t>> byCode_;
    std::chrono::milliseconds lateDelay_{300};
    std::chrono::milliseconds replyDelay_{0};
    bool streamThroughCommands_ = false;
    std::uint8_t state_;
    std::uint16_t configRate_;
    std::int16_t countsPerMv_;
    std::uint16_t dsn_;
    std::uint16_t rsn_;

    Bytes received_;
    Bytes partial_;
    std::chrono::steady_clock::time_point partialSince_;
    std::vector<Frame16> commands_;
    std::vector<CommandTiming> timings_;
    std::vector<Samples> sent_;
    std::uint64_t dropped_ = 0;

    std::thread worker_;
};

}  // namespace recorder_sim
