// Device search, byte services and the first-generation protocol, against the
// recorder simulator on a pseudo-terminal.
#include "LinkFixture.h"

#include "link/PuenteCP210x.h"
#include "link/U_InterfaceSiUSBXpDll.h"
#include "link/Unit_HandShakingDirecto.h"
#include "Unit_Diccionario.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "vcl/Aplicacion.h"

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace link_test {
namespace {

using recorder_sim::Bytes;
using recorder_sim::RecorderSimulator;
using recorder_sim::Samples;

using SearchTest = LinkTest;

TEST_F(SearchTest, NoBridgeAnswersZeroAndLeavesTheHandleEmpty) {
    RecorderSimulator sim(QuietRecorder());
    sim.Unplug();
    EXPECT_EQ(BuscarDispositivoSI(true), 0);
    EXPECT_EQ(HandleSI, 0u);
    EXPECT_TRUE(logs_.Has(Diccionario.TxtNoHayDispositivosUSBCompatibles()));
    EXPECT_TRUE(logs_.HasMessage(Diccionario.TxtNoHayDispositivosUSBCompatibles()));
}

TEST_F(SearchTest, SkipsAnotherBridgeAndOpensTheRecorder) {
    auto o = QuietRecorder();
    o.tty = "ttyUSB1";
    RecorderSimulator sim(o);
    sim.AddPassiveDevice("ttyUSB0", "CP2102 USB to UART Bridge Controller");

    EXPECT_EQ(AbrirDispositivoSI(0, false), kNoEsElRegistrador);
    EXPECT_EQ(HandleSI, 0u);
    EXPECT_EQ(BuscarDispositivoSI(true), 0);
    ASSERT_NE(HandleSI, 0u);
    // The open handle is the recorder's: its bytes arrive through it.
    Deliver(sim, Bytes{1, 2, 3});
    EXPECT_EQ(BytesEnColaRX(), 3u);
    EXPECT_EQ(sim.HostBaudRate(), 460800u);

    EXPECT_TRUE(logs_.Has(Diccionario.TxtEtiquetaDeDispositivo() + "=CP2102 USB to UART Bridge Controller"));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtEtiquetaDeDispositivo() + "=QV-450 Tarquen"));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtIDFabricante() + " =4292(0x10C4)"));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtIDProducto() + "=60000(0xEA60)"));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtDispositivoEncontrado() + ": QV-450 Tarquen"));
    EXPECT_TRUE(logs_.HasMessage(Diccionario.TxtDispositivoEncontrado() + ": QV-450 Tarquen"));
}

TEST_F(SearchTest, ProductStringMustMatchExactly) {
    struct Case {
        std::string product;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"QV-450 Tarquen", 0},
        {"Holter SYLVAR", 0},
        {"qv-450 tarquen", kNoEsElRegistrador},
        {"HOLTER SYLVAR", kNoEsElRegistrador},
        {"QV-450 Tarquen ", kNoEsElRegistrador},
        {" Holter SYLVAR", kNoEsElRegistrador},
        {"Holter SYLVAR\n", kNoEsElRegistrador},
        {"QV-450 Tarque", kNoEsElRegistrador},
        // Longer than the 64-byte buffer: cut to it, never read past it.
        {"QV-450 Tarquen" + std::string(100, ' '), kNoEsElRegistrador},
        {"", kNoEsElRegistrador},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("product '" + c.product + "'");
        auto o = QuietRecorder();
        o.product = c.product;
        RecorderSimulator sim(o);
        const std::size_t descriptors = OpenDescriptors();
        EXPECT_EQ(AbrirDispositivoSI(0, true), c.expected);
        EXPECT_EQ(HandleSI != 0, c.expected == 0);
        // The manufacturing query never outlives the open.
        EXPECT_EQ(puente::Abiertos(puente::Tipo::Fabricacion), 0u);
        CerrarDispositivoSI();
        EXPECT_EQ(OpenDescriptors(), descriptors);
        EXPECT_EQ(puente::Abiertos(puente::Tipo::Datos), 0u);
    }
}

TEST_F(SearchTest, ADeviceNodeThatIsNotATerminalIsClosedAndTheSearchGoesOn) {
    auto o = QuietRecorder();
    o.tty = "ttyUSB1";
    RecorderSimulator sim(o);
    sim.AddPassiveDevice("ttyUSB0", "Holter SYLVAR");
    // The first recorder's node is a plain file: it opens, but no terminal
    // can be set up on it.
    const std::filesystem::path node = std::filesystem::path(sim.DevRoot()) / "ttyUSB0";
    std::filesystem::remove(node);
    { std::ofstream(node) << "not a tty"; }
    const std::size_t descriptors = OpenDescriptors();
    EXPECT_NE(AbrirDispositivoSI(0, false), 0);
    EXPECT_EQ(HandleSI, 0u);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(BuscarDispositivoSI(false), 0);
    ASSERT_NE(HandleSI, 0u);
    Deliver(sim, Bytes{9});
    EXPECT_EQ(BytesEnColaRX(), 1u);
}

TEST_F(SearchTest, EverySearchClosesThePreviousDevice) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    const std::uint32_t first = HandleSI;
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    EXPECT_NE(HandleSI, first);
    EXPECT_EQ(puente::Abiertos(puente::Tipo::Datos), 1u);
    CerrarDispositivoSI();
    EXPECT_EQ(HandleSI, 0u);
    EXPECT_EQ(puente::Abiertos(puente::Tipo::Datos), 0u);
}

TEST_F(SearchTest, FiftyUnplugCyclesLeaveNoDescriptorBehind) {
    RecorderSimulator sim(QuietRecorder());
    const std::size_t descriptors = OpenDescriptors();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(BuscarDispositivoSI(false), 0);
        ASSERT_NE(HandleSI, 0u);
        sim.Unplug();
        TArrayOfTArrayOfSmallint block;
        bool loss = false;
        std::uint8_t status = 9;
        std::int32_t count = -1;
        EXPECT_FALSE(LeerMuestras(block, loss, status, count));
        // The search after an unplug closes the dead handle and finds nothing.
        EXPECT_EQ(BuscarDispositivoSI(false), 0);
        EXPECT_EQ(HandleSI, 0u);
        sim.Replug();
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(puente::Abiertos(puente::Tipo::Datos), 0u);
}

// The paused monitor asks whether its recorder is still there: the answer
// comes from the bridge without taking any byte that waits.
TEST_F(SearchTest, APullIsToldWithoutReadingTheWaitingBytes) {
    RecorderSimulator sim(QuietRecorder());
    EXPECT_FALSE(ComprobarPerdidaSI()) << "no device open";
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    Deliver(sim, Bytes{1, 2, 3, 4});
    EXPECT_FALSE(ComprobarPerdidaSI());
    EXPECT_FALSE(DispositivoPerdidoSI());
    EXPECT_EQ(BytesEnColaRX(), 4u) << "nothing was read";
    sim.Unplug();
    EXPECT_TRUE(ComprobarPerdidaSI());
    EXPECT_TRUE(DispositivoPerdidoSI());
    EXPECT_TRUE(ComprobarPerdidaSI()) << "it stays gone";
    CerrarDispositivoSI();
    EXPECT_FALSE(ComprobarPerdidaSI());
    sim.Replug();
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    EXPECT_FALSE(ComprobarPerdidaSI()) << "the replugged recorder is there";
}

using ByteServiceTest = LinkTest;

TEST_F(ByteServiceTest, NoDeviceAnswersNothingAndNeverTouchesDescriptorZero) {
    EXPECT_EQ(BytesEnColaRX(), 0u);
    EXPECT_TRUE(logs_.Has("Handle = NIL"));
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(LeerSI(buffer, 4), 0u);
    EXPECT_TRUE(logs_.Has(Diccionario.TxtManejadorInvalido()));
}

TEST_F(ByteServiceTest, WaitEndsWhenTheBytesAreThereWhilePumpingEvents) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    // The bytes are sent from a timer that only a pumped event loop runs.
    bool fired = false;
    QTimer::singleShot(5, [&] {
        fired = true;
        sim.Send(Bytes(16, 0x33));
    });
    QElapsedTimer clock;
    clock.start();
    EsperarBytesRX(16, 20000);
    EXPECT_TRUE(fired);
    EXPECT_GE(BytesEnColaRX(), 16u);
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(ByteServiceTest, QuittingEndsTheWait) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    QTimer::singleShot(5, [] { vcl::Terminate(); });
    QElapsedTimer clock;
    clock.start();
    EsperarBytesRX(16, 60000);
    EXPECT_TRUE(vcl::Terminated());
    EXPECT_LT(clock.elapsed(), 30000);
    // A terminating program does not pump any more.
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EsperarBytesRX(16, 20);
    EXPECT_FALSE(ran);
    vcl::ClearTerminated();
    QApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST_F(ByteServiceTest, AQuitAskedOfTheApplicationEndsTheWait) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    bool waited = false;
    QElapsedTimer clock;
    clock.start();
    // A handler of the running program waits; another handler asks the
    // application to quit in the middle of that wait.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(5, [] { QCoreApplication::quit(); });
        EsperarBytesRX(16, 60000);
        waited = true;
    });
    QTimer guard;  // ends the loop should the wait never end
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(40000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(vcl::Terminated());
    EXPECT_LT(clock.elapsed(), 30000);
    vcl::ClearTerminated();
}

TEST_F(ByteServiceTest, WaitEndsAtItsTimeOut) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    EsperarBytesRX(16, 30);
    EXPECT_EQ(BytesEnColaRX(), 0u);
}

TEST_F(ByteServiceTest, AHandlerThatThrowsEndsTheWait) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    QTimer::singleShot(5, [] { throw std::runtime_error("handler failed"); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_NO_THROW(EsperarBytesRX(16, 60000));
    EXPECT_LT(clock.elapsed(), 30000);
}

// Parameter decoding with the code tables.
TEST(DecodificarParametros, UsesTheThreeCodeTables) {
    InicializarCodificaciones();
    struct Case {
        std::uint8_t parameter;
        std::int32_t rate;
        std::int32_t slope;
    };
    // slope = LBS div gain with the built-in tables (LBS 1262796, gains
    // 1 1 1 2 4 8 16 32, rates 256 300 500 1000).
    const Case cases[] = {
        {0x60, 256, 631398},  {0x00, 256, 1262796}, {0x01, 300, 1262796},
        {0x02, 500, 1262796}, {0x03, 1000, 1262796}, {0x80, 256, 315699},
        {0xA1, 300, 157849},  {0xC2, 500, 78924},   {0xFF, 1000, 39462},
        {0x1C, 256, 1262796},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.parameter));
        TPaqueteSI p{0x5A, c.parameter};
        std::int32_t rate = -1, slope = -1;
        EXPECT_TRUE(DecodificarParametros(p, rate, slope));
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(slope, c.slope);
    }
}

TEST(DecodificarParametros, TruncatesTowardZeroAndRefusesAZeroGain) {
    InicializarCodificaciones();
    LBS_n[1] = -7;
    Ganancia_n[3] = 2;
    TPaqueteSI p{0x5A, 0x64};  // LSB code 1, gain code 3
    std::int32_t rate = 0, slope = 0;
    EXPECT_TRUE(DecodificarParametros(p, rate, slope));
    EXPECT_EQ(slope, -3);

    Ganancia_n[3] = 0;
    rate = 11;
    slope = 22;
    EXPECT_FALSE(DecodificarParametros(p, rate, slope));
    EXPECT_EQ(rate, 11);
    EXPECT_EQ(slope, 22);

    LBS_n[1] = std::numeric_limits<std::int32_t>::min();
    Ganancia_n[3] = -1;
    EXPECT_FALSE(DecodificarParametros(p, rate, slope));
    InicializarCodificaciones();
}

using ParameterFrameTest = LinkTest;

TEST_F(ParameterFrameTest, ResultCodes) {
    const Bytes good = recorder_sim::Gen1Frame(0x60, {100, -200, 300});
    Bytes badCheck = good;
    badCheck[8] ^= 0x01;
    Bytes noHeader(20, 0x11);
    Bytes shortAfterHeader = {0x11, 0x5A, 0x60, 1, 2, 3, 4, 5, 6};  // 7 bytes after the header
    Bytes garbageThenGood = {0x11, 0x22, 0x33};
    garbageThenGood.insert(garbageThenGood.end(), good.begin(), good.end());
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
    };
    const Case cases[] = {
        {"good", good, kPaqueteBueno},
        {"garbage then good", garbageThenGood, kPaqueteBueno},
        {"bad check byte", badCheck, kPaqueteXORIncorrecto},
        {"no header", noHeader, kSinPaquete},
        {"header too late", shortAfterHeader, kSinPaquete},
        {"eight bytes only", Bytes(good.begin(), good.begin() + 8), kPaqueteTimeOut},
        {"nothing", Bytes{}, kPaqueteTimeOut},
    };
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    TimeOutInPAck = 30;
    // The wait in one call, and the wait that goes on from call to call.
    for (bool stepping : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (stepping ? ", call to call" : ", one call"));
            SI_FlushBuffers(HandleSI, 1, 1);
            if (!c.bytes.empty()) Deliver(sim, c.bytes);
            TPaqueteSI frame{};
            int result = kPaqueteEsperando;
            if (stepping) {
                TEsperaPaquete wait;
                while ((result = LeerPaqueteParametros(frame, wait)) == kPaqueteEsperando) {
                    std::this_thread::sleep_for(5ms);
                }
                EXPECT_EQ(wait.inicio, -1) << "the next call begins a new wait";
            } else {
                result = LeerPaqueteParametros(frame);
            }
            EXPECT_EQ(result, c.expected);
            if (c.expected == kPaqueteBueno) {
                EXPECT_EQ(Bytes(frame.begin(), frame.end()), good);
            }
        }
    }
}

// A silent recorder: each call answers at once, and the wait ends with its
// time-out only once TimeOutInPAck has passed since its first call; a frame
// that comes during it ends it. Each answer is held to the times around its
// call, which a busy machine only spreads out: a call made 302 ms or more
// after the first one returned (the link's clock counts whole milliseconds)
// may no longer wait, and the time-out may not come before 300 ms have
// passed since the first call began.
TEST_F(ParameterFrameTest, TheWaitGoesOnFromCallToCallWithinItsLimit) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    TimeOutInPAck = 300;
    TPaqueteSI frame{};
    TEsperaPaquete wait;
    using Clock = std::chrono::steady_clock;
    const auto desde = [](Clock::time_point t) { return Clock::now() - t; };
    int calls = 0;
    int result = kPaqueteEsperando;
    Clock::time_point firstBegan;
    Clock::time_point firstEnded;
    for (;;) {
        const auto began = Clock::now();
        result = LeerPaqueteParametros(frame, wait);
        if (calls++ == 0) {
            firstBegan = began;
            firstEnded = Clock::now();
        }
        if (result != kPaqueteEsperando) {
            EXPECT_GT(desde(firstBegan), 300ms) << "timed out within the wait";
            break;
        }
        EXPECT_LT(began - firstEnded, 302ms) << "still waiting after the wait";
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(result, kPaqueteTimeOut);
    EXPECT_GE(calls, 2);

    EXPECT_EQ(LeerPaqueteParametros(frame, wait), kPaqueteEsperando);
    const Bytes good = recorder_sim::Gen1Frame(0x60, {7, 8, 9});
    Deliver(sim, good);
    EXPECT_EQ(LeerPaqueteParametros(frame, wait), kPaqueteBueno);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), good);
}

TEST_F(ParameterFrameTest, FromALiveStream) {
    auto o = QuietRecorder();
    o.streamOnPlug = true;
    o.parameter = 0xA1;
    o.rate = 1000;
    RecorderSimulator sim(o);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    TPaqueteSI frame{};
    ASSERT_EQ(LeerPaqueteParametros(frame), kPaqueteBueno);
    std::int32_t rate = 0, slope = 0;
    ASSERT_TRUE(DecodificarParametros(frame, rate, slope));
    EXPECT_EQ(rate, 300);
    EXPECT_EQ(slope, 1262796 / 8);  // gain code 5
}

// --- The first-generation sample reader -------------------------------------

struct ReadResult {
    std::vector<Samples> samples;
    bool loss = false;
    int calls = 0;       // calls that answered True
};

void AppendBlock(ReadResult& r, const TArrayOfTArrayOfSmallint& block) {
    ASSERT_EQ(block.size(), 3u);
    for (std::size_t i = 0; i < block[0].size(); ++i) r.samples.push_back({block[0][i], block[1][i], block[2][i]});
}

using SampleReaderTest = LinkTest;

// Delivers `stream` in the given pieces, reading after each.
ReadResult ReadInPieces(RecorderSimulator& sim, const Bytes& stream, const std::vector<std::size_t>& pieces) {
    ReadResult r;
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        const Bytes part(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + piece));
        at += piece;
        LinkTest::Deliver(sim, part);
        TArrayOfTArrayOfSmallint block;
        std::uint8_t status = 7;
        std::int32_t count = -1;
        if (LeerMuestras(block, r.loss, status, count)) {
            ++r.calls;
            // A call that met damage only draws nothing yet.
            EXPECT_EQ(count, block.empty() ? 0 : static_cast<std::int32_t>(block[0].size()));
            if (!block.empty()) {
                EXPECT_EQ(status, 0);
                AppendBlock(r, block);
            }
        }
    }
    return r;
}

TEST_F(SampleReaderTest, SeventeenBytesWaitForTheEighteenth) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    Bytes stream = recorder_sim::Gen1Frame(0x60, {1, 2, 3});
    const Bytes second = recorder_sim::Gen1Frame(0x60, {4, 5, 6});
    stream.insert(stream.end(), second.begin(), second.end());

    Deliver(sim, Bytes(stream.begin(), stream.begin() + 17));
    TArrayOfTArrayOfSmallint block{{42}};
    bool loss = false;
    std::uint8_t status = 7;
    std::int32_t count = -1;
    EXPECT_FALSE(LeerMuestras(block, loss, status, count));
    EXPECT_EQ(BufferRX.Bytes().size(), 17u);
    EXPECT_EQ(block, (TArrayOfTArrayOfSmallint{{42}}));
    EXPECT_EQ(status, 7);
    EXPECT_EQ(count, -1);

    Deliver(sim, Bytes{stream[17]});
    EXPECT_TRUE(LeerMuestras(block, loss, status, count));
    EXPECT_EQ(block, (TArrayOfTArrayOfSmallint{{1}, {2}, {3}}));
    EXPECT_EQ(BufferRX.Bytes().size(), 9u);
    EXPECT_FALSE(loss);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 1);

    // Nothing waiting: False, and nothing else touched.
    EXPECT_FALSE(LeerMuestras(block, loss, status, count));
    EXPECT_EQ(BufferRX.Bytes().size(), 9u);
}

TEST_F(SampleReaderTest, AFrameAfterGarbageWaitsForTheNextHeader) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    const Bytes frame = recorder_sim::Gen1Frame(0x60, {10, 20, 30});
    // Eight garbage bytes, a frame and one byte: out of step, the frame is
    // only taken once the next header shows the stream goes on after it.
    Bytes stream(8, 0x11);
    stream.insert(stream.end(), frame.begin(), frame.end());
    stream.push_back(0x11);
    ReadResult r = ReadInPieces(sim, stream, {stream.size()});
    EXPECT_TRUE(r.samples.empty());
    EXPECT_EQ(BufferRX.Bytes(), stream);
    // Without the byte behind it, the next frame follows it: the frame is
    // taken, the next waits for its own follower.
    const Bytes next = recorder_sim::Gen1Frame(0x60, {11, 21, 31});
    VaciarBufferRX();
    stream.back() = next[0];
    stream.insert(stream.end(), next.begin() + 1, next.end());
    r = ReadInPieces(sim, stream, {stream.size()});
    EXPECT_EQ(r.samples, (std::vector<Samples>{{10, 20, 30}}));
    EXPECT_FALSE(r.loss);
    EXPECT_EQ(BufferRX.Bytes(), next);
}

TEST_F(SampleReaderTest, LiveStreamArrivesWhole) {
    auto o = QuietRecorder();
    o.rate = 1000;
    RecorderSimulator sim(o);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    sim.StartStream();
    bool loss = false;
    const std::vector<Samples> got = ReadGen1(300, loss, 20s, 100);
    ASSERT_GE(got.size(), 300u);
    EXPECT_FALSE(loss);
    EXPECT_EQ(sim.DroppedBytes(), 0u);
    const std::vector<Samples> sent = sim.SentSamples();
    ASSERT_GE(sent.size(), got.size());
    EXPECT_EQ(got, std::vector<Samples>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(got.size())));
}

TEST_F(SampleReaderTest, ADamagedFrameOpeningAPollRepeatsTheLastGoodSample) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    const std::vector<Samples> frames = CleanSamples(5, false);
    Bytes stream;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Bytes f = recorder_sim::Gen1Frame(0x60, frames[i]);
        if (i == 2) f[8] ^= 0x40;
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Three polls: the damaged frame is the first of the second, and its
    // repeat is drawn in the third, when the next good frame ends it.
    const ReadResult r = ReadInPieces(sim, stream, {27, 9, 9});
    EXPECT_EQ(r.samples, (std::vector<Samples>{frames[0], frames[1], frames[1], frames[3]}));
    EXPECT_TRUE(r.loss);

    // A reading started anew is not in step until its first good frame: a
    // damaged frame before it is no loss and stands for nothing.
    VaciarBufferRX();
    const ReadResult again = ReadInPieces(sim, Bytes(stream.begin() + 18, stream.end()), {27});
    EXPECT_EQ(again.samples, (std::vector<Samples>{frames[3]}));
    EXPECT_FALSE(again.loss);
}

// --- A long noisy run, both generations --------------------------------------

// Reads the stream `sim` sends for `length` as the monitor reads it (one
// poll every 40 ms), calling `damage` with the poll's number before each
// poll, then stops the stream and reads what is left. Answers the samples
// drawn; `polls` is the number of damaged polls.
std::vector<Samples> ReadDamagedStream(RecorderSimulator& sim, bool second, std::chrono::seconds length,
                                       const std::function<void(std::size_t)>& damage, bool& loss,
                                       std::size_t& polls) {
    std::vector<Samples> drawn;
    const auto poll = [&] {
        TArrayOfTArrayOfSmallint block;
        std::uint8_t status = 0;
        std::int32_t count = 0;
        std::uint16_t word = 0;
        const bool read = second ? LeerMuestrasDirecto(block, loss, status, count, word)
                                 : LeerMuestras(block, loss, status, count);
        if (read) {
            for (std::int32_t k = 0; k < count; ++k) drawn.push_back({block[0][k], block[1][k], block[2][k]});
        }
    };
    sim.StartStream();
    polls = 0;
    for (const auto end = std::chrono::steady_clock::now() + length; std::chrono::steady_clock::now() < end; ++polls) {
        damage(polls);
        std::this_thread::sleep_for(40ms);
        poll();
    }
    sim.StopStream();
    EXPECT_TRUE(sim.WaitOutputDrained(5s));
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(40ms);
        poll();
    }
    return drawn;
}

class NoisyLinkTest : public LinkTest, public ::testing::WithParamInterface<recorder_sim::Generation> {};

// A recorder streaming at 1 kHz for 15 s, read as the monitor reads it (one
// poll every 40 ms), while the line damages it before every poll: bursts of
// noise of 48 to 320 bytes overwrite the frames under them, with and without
// header bytes in the noise, a frame loses a byte, two frames get a wrong
// check byte. Every sample drawn is one the recorder sent or a repeat of the
// one before it, and across each damaged stretch the samples drawn keep step
// with the samples sent within one.
TEST_P(NoisyLinkTest, SamplesDrawnKeepStepWithSamplesSent) {
    const bool second = GetParam() == recorder_sim::Generation::Second;
    const std::size_t frameSize = second ? 16 : 9;
    auto o = QuietRecorder(GetParam());
    o.rate = 1000;
    RecorderSimulator sim(o);
    sim.SetSampleSource(recorder_sim::UniqueSample);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    // The acquisition knows the first generation's parameter byte.
    ReiniciarLecturaRX(second ? std::nullopt : std::optional<std::uint8_t>(o.parameter));
    const std::size_t bursts[] = {48, 64, 100, 135, 144, 160, 217, 288, 299, 320};
    bool loss = false;
    std::size_t damage = 0;
    const std::vector<Samples> drawn = ReadDamagedStream(
        sim, second, 15s,
        [&](std::size_t k) {
            switch (k % 4) {
                case 0:
                case 1: sim.OverwriteNextBytes(bursts[k % 10], k % 3 == 0, k % frameSize); break;
                case 2: sim.ShortenNextFrames(1, 1 + k % (frameSize - 1)); break;
                default: sim.CorruptNextFrames(2); break;
            }
        },
        loss, damage);
    ASSERT_EQ(sim.DroppedBytes(), 0u) << "the terminal refused bytes: the host did not keep up";
    EXPECT_TRUE(loss);

    const std::vector<Samples> sent = sim.SentSamples();
    std::map<Samples, std::size_t> index;
    for (std::size_t k = 0; k < sent.size(); ++k) index.emplace(sent[k], k);
    // A frame whose header survived the noise passes its 8-bit check by
    // chance once in 256: its samples were never sent, its place counts.
    std::set<Samples> unknown;
    std::size_t last = sent.size();  // the last sample drawn that was sent
    long positions = 0;
    std::size_t stretches = 0;
    long total = 0;
    for (const Samples& d : drawn) {
        if (last != sent.size() && d == sent[last]) {
            ++positions;
            continue;
        }
        const auto it = index.find(d);
        if (it == index.end()) {
            unknown.insert(d);
            ++positions;
            continue;
        }
        if (last != sent.size()) {
            ASSERT_GT(it->second, last) << "samples drawn out of order";
            const auto damaged = static_cast<long>(it->second - last - 1);
            if (damaged == 0) {
                EXPECT_EQ(positions, 0) << "repeats without damage before sample " << it->second;
            } else {
                ++stretches;
                EXPECT_LE(std::labs(positions - damaged), 1) << "stretch before sample " << it->second;
                total += positions - damaged;
            }
        }
        last = it->second;
        positions = 0;
    }
    EXPECT_GE(stretches, damage / 2);
    EXPECT_LE(unknown.size(), 1 + damage / 64);
    EXPECT_LE(std::labs(total), static_cast<long>(1 + 2 * unknown.size()))
        << drawn.size() << " drawn, " << sent.size() << " sent, " << stretches << " damaged stretches";
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, NoisyLinkTest,
                         ::testing::Values(recorder_sim::Generation::First, recorder_sim::Generation::Second),
                         [](const ::testing::TestParamInfo<recorder_sim::Generation>& info) {
                             return info.param == recorder_sim::Generation::First ? std::string("Gen1")
                                                                                  : std::string("Gen2");
                         });

// --- A channel at the header's value, bytes added between frames ------------

struct DamagedLinkCase {
    const char* name;
    recorder_sim::Generation generation;
    // Channel 1 held at the header's value (the frame counter held too)
    // under a 20-byte burst before every poll; else 1 to 8 bytes (first
    // generation: 5) added between two frames before every poll.
    bool flatChannel;
};

class DamagedLinkTest : public LinkTest, public ::testing::WithParamInterface<DamagedLinkCase> {};

// Five seconds at 1 kHz read as the monitor reads them. With a channel whose
// low byte is the header, frames shifted inside the stream pass the check
// byte: none may be drawn. Bytes added between frames stand for no sample.
// The count of samples drawn keeps step with the count sent.
TEST_P(DamagedLinkTest, NothingDrawnThatWasNotSentAndTheCountHolds) {
    const DamagedLinkCase c = GetParam();
    const bool second = c.generation == recorder_sim::Generation::Second;
    const std::size_t frameSize = second ? 16 : 9;
    auto o = QuietRecorder(c.generation);
    o.rate = 1000;
    o.parameter = 0x03;  // 1000 Hz
    o.frameCounter = !c.flatChannel;
    RecorderSimulator sim(o);
    sim.SetSampleSource([&](std::uint64_t i) {
        Samples s = recorder_sim::UniqueSample(i);
        if (c.flatChannel) s[0] = second ? 0x5B : 0x5A;
        return s;
    });
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    ReiniciarLecturaRX(second ? std::nullopt : std::optional<std::uint8_t>(o.parameter));
    bool loss = false;
    std::size_t damage = 0;
    // Frames sent when bytes were last added.
    std::uint64_t sentAtLastAddition = 0;
    const std::vector<Samples> drawn = ReadDamagedStream(
        sim, second, 5s,
        [&](std::size_t k) {
            if (c.flatChannel) {
                sim.OverwriteNextBytes(20, false, k % frameSize);
                return;
            }
            // Each addition goes between two frames: after a frame sent since
            // the last one. A busy machine may hold the simulator's thread from
            // one poll to the next, and two additions side by side, longer
            // than a frame together, rightly stand for one frame's place.
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (sim.FramesSent() <= sentAtLastAddition && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(200us);
            }
            sim.InjectGarbage(second ? 1 + k % 8 : 5, false);
            sentAtLastAddition = sim.FramesSent();
        },
        loss, damage);
    ASSERT_EQ(sim.DroppedBytes(), 0u) << "the terminal refused bytes: the host did not keep up";
    EXPECT_TRUE(loss);

    const std::vector<Samples> sent = sim.SentSamples();
    const std::set<Samples> known(sent.begin(), sent.end());
    // A burst that leaves a frame's header may leave a frame whose check
    // passes by chance, once in 256: that much noise may get through.
    const auto invented = static_cast<std::size_t>(
        std::count_if(drawn.begin(), drawn.end(), [&](const Samples& s) { return known.count(s) == 0; }));
    EXPECT_LE(invented, 1 + damage / 64) << "of " << drawn.size() << " drawn";
    ASSERT_FALSE(drawn.empty());
    const auto first = std::find(sent.begin(), sent.end(), drawn.front());
    ASSERT_NE(first, sent.end());
    // The last frame sent waits for a header behind it.
    const auto expected = static_cast<long>(sent.end() - first) - 1;
    EXPECT_LE(std::labs(static_cast<long>(drawn.size()) - expected), 1)
        << drawn.size() << " drawn, " << expected << " sent, " << damage << " damaged stretches";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedLinkTest,
    ::testing::Values(DamagedLinkCase{"Gen1FlatChannelAtTheHeader", recorder_sim::Generation::First, true},
                      DamagedLinkCase{"Gen2FlatChannelAtTheHeader", recorder_sim::Generation::Second, true},
                      DamagedLinkCase{"Gen1BytesAddedBetweenFrames", recorder_sim::Generation::First, false},
                      DamagedLinkCase{"Gen2BytesAddedBetweenFrames", recorder_sim::Generation::Second, false}),
    [](const ::testing::TestParamInfo<DamagedLinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace link_test
