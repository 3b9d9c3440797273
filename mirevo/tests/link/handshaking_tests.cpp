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
#include <limits>
#include <map>
#include <random>
#include <set>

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SI_FlushBuffers(HandleSI, 1, 1);
        if (!c.bytes.empty()) Deliver(sim, c.bytes);
        TPaqueteSI frame{};
        EXPECT_EQ(LeerPaqueteParametros(frame), c.expected);
        if (c.expected == kPaqueteBueno) {
            EXPECT_EQ(Bytes(frame.begin(), frame.end()), good);
        }
    }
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
            EXPECT_EQ(status, 0);
            EXPECT_EQ(count, static_cast<std::int32_t>(block[0].size()));
            AppendBlock(r, block);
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
    EXPECT_EQ(BufferRX.size(), 17u);
    EXPECT_EQ(block, (TArrayOfTArrayOfSmallint{{42}}));
    EXPECT_EQ(status, 7);
    EXPECT_EQ(count, -1);

    Deliver(sim, Bytes{stream[17]});
    EXPECT_TRUE(LeerMuestras(block, loss, status, count));
    EXPECT_EQ(block, (TArrayOfTArrayOfSmallint{{1}, {2}, {3}}));
    EXPECT_EQ(BufferRX.size(), 9u);
    EXPECT_FALSE(loss);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 1);

    // Nothing waiting: False, and nothing else touched.
    EXPECT_FALSE(LeerMuestras(block, loss, status, count));
    EXPECT_EQ(BufferRX.size(), 9u);
}

TEST_F(SampleReaderTest, GarbageOfEveryLengthStandsForNoSample) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    const std::vector<Samples> frames = CleanSamples(6, false);
    for (std::size_t garbage = 0; garbage <= 40; ++garbage) {
        SCOPED_TRACE("garbage " + std::to_string(garbage));
        BufferRX.clear();
        SI_FlushBuffers(HandleSI, 1, 1);
        // Noise between two frames, as long as whole frames or not: the
        // frames go on after it and it took no sample's place.
        Bytes stream = recorder_sim::Garbage(garbage, std::nullopt, static_cast<std::uint32_t>(garbage));
        for (const Samples& s : frames) {
            const Bytes f = recorder_sim::Gen1Frame(0x60, s);
            stream.insert(stream.end(), f.begin(), f.end());
        }
        const ReadResult r = ReadInPieces(sim, stream, {stream.size()});
        EXPECT_EQ(r.samples, std::vector<Samples>(frames.begin(), frames.end() - 1));
        EXPECT_EQ(r.loss, garbage >= 9);
        EXPECT_EQ(BufferRX.size(), 9u);
    }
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
    EXPECT_EQ(BufferRX, stream);
    const Bytes next = recorder_sim::Gen1Frame(0x60, {11, 21, 31});
    BufferRX.pop_back();
    r = ReadInPieces(sim, next, {next.size()});
    EXPECT_EQ(r.samples, (std::vector<Samples>{{10, 20, 30}}));
    EXPECT_FALSE(r.loss);
    EXPECT_EQ(BufferRX, next);
}

TEST_F(SampleReaderTest, BadCheckByteAtEveryPosition) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    const std::vector<Samples> frames = CleanSamples(6, false);
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        SCOPED_TRACE("bad frame " + std::to_string(k));
        BufferRX.clear();
        Bytes stream;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            Bytes f = recorder_sim::Gen1Frame(0x60, frames[i]);
            if (i == k) f[8] ^= 0x40;
            stream.insert(stream.end(), f.begin(), f.end());
        }
        const ReadResult r = ReadInPieces(sim, stream, {stream.size()});
        std::vector<Samples> expected(frames.begin(), frames.end() - 1);
        expected[k] = k == 0 ? Samples{0, 0, 0} : frames[k - 1];
        EXPECT_EQ(r.samples, expected);
        EXPECT_TRUE(r.loss);
    }
}

// A stream with everything in it: garbage with and without header bytes, a
// bad frame, good frames.
Bytes MixedGen1Stream(std::mt19937& random) {
    Bytes stream;
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 25);
    for (int part = 0; part < 12; ++part) {
        const int garbage = part % 3 == 0 ? length(random) : 0;
        for (int i = 0; i < garbage; ++i) stream.push_back(static_cast<std::uint8_t>(byte(random)));
        for (int f = 0; f < 3; ++f) {
            Bytes frame = recorder_sim::Gen1Frame(
                static_cast<std::uint8_t>(byte(random)),
                {static_cast<std::int16_t>(byte(random) * 200 - 25000), static_cast<std::int16_t>(byte(random)),
                 static_cast<std::int16_t>(-byte(random))});
            if (part == 5 && f == 1) frame[8] ^= 0x10;
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
    }
    return stream;
}

// Chunked reading gives the same positions and the same good samples as one
// piece; only a repeat that opens a call repeats 0 instead of the sample
// before it, which belongs to the previous call.
void ExpectSameSamples(const std::vector<Samples>& chunked, const std::vector<Samples>& whole) {
    ASSERT_EQ(chunked.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const bool repeatAtCallStart = chunked[i] == Samples{0, 0, 0} && i > 0 && whole[i] == whole[i - 1];
        EXPECT_TRUE(chunked[i] == whole[i] || repeatAtCallStart) << "position " << i;
    }
}

TEST_F(SampleReaderTest, EveryChunkingGivesTheSameSamplesAsOnePiece) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    std::mt19937 random(12345);
    for (int round = 0; round < 3; ++round) {
        const Bytes stream = MixedGen1Stream(random);
        BufferRX.clear();
        const ReadResult whole = ReadInPieces(sim, stream, {stream.size()});
        const Bytes tail = BufferRX;
        ASSERT_FALSE(whole.samples.empty());
        for (std::size_t size : {1u, 2u, 5u, 8u, 9u, 10u, 17u, 18u, 19u, 40u}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(size));
            BufferRX.clear();
            std::vector<std::size_t> pieces;
            for (std::size_t at = 0; at < stream.size(); at += size) pieces.push_back(std::min(size, stream.size() - at));
            const ReadResult chunked = ReadInPieces(sim, stream, pieces);
            ExpectSameSamples(chunked.samples, whole.samples);
            EXPECT_EQ(chunked.loss, whole.loss);
            EXPECT_EQ(BufferRX, tail);
        }
    }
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

// --- Damaged links, both generations ------------------------------------------

enum class Damage {
    BadCheckByte,       // a bit error in the check byte
    BadHeader,          // a bit error in the header byte
    ShortFrame,         // a byte lost on the way (an overrun): the next header comes early
    LostFrame,          // a frame lost on the way whole
    Garbage,            // a burst of 40 to 300 bytes of noise between two frames
    GarbageWithHeaders, // the same with the header byte at every fifth byte
};

struct DamagedLink {
    const char* name;
    recorder_sim::Generation generation;
    Damage damage;
    // A first generation's parameter byte; 0x5A puts a header byte second in
    // every frame, where a reader one byte out of step finds it.
    std::uint8_t parameter = 0x60;
};

// Samples that never repeat within a run and never hold a header byte.
Samples UniqueSample(std::uint64_t i) {
    auto value = [](std::uint64_t n) {
        auto safe = [](std::uint64_t k) {
            const auto b = static_cast<std::uint8_t>(k % 250);
            return static_cast<std::uint8_t>(b < 0x58 ? b : b + 6);
        };
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(safe(n / 250) << 8 | safe(n)));
    };
    return {value(i), value(i + 7), value(i + 13)};
}

class DamagedLinkTest : public LinkTest, public ::testing::WithParamInterface<DamagedLink> {};

// A thousand frames with ten damaged stretches, read as the monitor reads a
// 1 kHz recorder (40 frames' worth of bytes per poll). Every intact frame is
// drawn, each damaged frame is filled with the last sample drawn, and across
// each damaged stretch the count of samples drawn moves against the count
// sent by at most one; by none where the damage leaves a trace to count.
TEST_P(DamagedLinkTest, SamplesDrawnKeepStepWithSamplesSent) {
    const DamagedLink c = GetParam();
    const bool second = c.generation == recorder_sim::Generation::Second;
    const std::size_t frameSize = second ? 16 : 9;
    const std::uint8_t header = second ? 0x5B : 0x5A;
    RecorderSimulator sim(QuietRecorder(c.generation));
    ASSERT_EQ(BuscarDispositivoSI(false), 0);

    constexpr std::size_t kFrames = 1000;
    // Multiples of both frame lengths among them.
    const std::size_t bursts[] = {40, 45, 64, 135, 144, 160, 217, 288, 299, 300};
    std::vector<std::size_t> damaged;
    for (std::size_t j = 0; j < 10; ++j) damaged.push_back(40 + 97 * j);
    const bool garbage = c.damage == Damage::Garbage || c.damage == Damage::GarbageWithHeaders;
    Bytes stream;
    std::vector<bool> intact(kFrames, true);
    std::set<std::size_t> afterStretch;  // the intact frame that ends each stretch
    for (std::size_t i = 0, j = 0; i < kFrames; ++i) {
        Bytes f = second ? recorder_sim::Gen2Frame(UniqueSample(i), 0x0021, static_cast<std::uint16_t>(i))
                         : recorder_sim::Gen1Frame(c.parameter, UniqueSample(i));
        if (j < damaged.size() && damaged[j] == i) {
            intact[i] = garbage;
            afterStretch.insert(garbage ? i : i + 1);
            switch (c.damage) {
                case Damage::BadCheckByte: f.back() ^= 0x24; break;
                case Damage::BadHeader: f.front() ^= 0x01; break;
                case Damage::ShortFrame: {
                    // With the header byte second, a frame that loses exactly
                    // that byte reads the same as the frame one byte on, which
                    // checks too: no reader can tell, so it is left out.
                    const std::size_t first = c.parameter == header ? 2 : 1;
                    f.erase(f.begin() + static_cast<std::ptrdiff_t>(first + j % (frameSize - first)));
                    break;
                }
                case Damage::LostFrame: f.clear(); break;
                case Damage::Garbage:
                case Damage::GarbageWithHeaders: {
                    const Bytes g = recorder_sim::Garbage(
                        bursts[j], c.damage == Damage::Garbage ? std::nullopt : std::optional<std::uint8_t>(header),
                        static_cast<std::uint32_t>(j + 1));
                    stream.insert(stream.end(), g.begin(), g.end());
                    break;
                }
            }
            ++j;
        }
        stream.insert(stream.end(), f.begin(), f.end());
    }

    std::vector<Samples> drawn;
    std::set<std::size_t> callStarts;
    bool loss = false;
    const std::size_t piece = 40 * frameSize;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        Deliver(sim, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                           stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, stream.size()))));
        TArrayOfTArrayOfSmallint block;
        std::uint8_t status = 0;
        std::int32_t count = 0;
        std::uint16_t word = 0;
        const bool read = second ? LeerMuestrasDirecto(block, loss, status, count, word)
                                 : LeerMuestras(block, loss, status, count);
        if (!read || count == 0) continue;
        callStarts.insert(drawn.size());
        for (std::int32_t k = 0; k < count; ++k) drawn.push_back({block[0][k], block[1][k], block[2][k]});
    }
    // A frame lost whole leaves no trace to tell.
    EXPECT_EQ(loss, c.damage != Damage::LostFrame);

    // Where each intact frame was drawn; the last one waits in the tail.
    std::map<Samples, std::size_t> where;
    for (std::size_t k = 0; k < drawn.size(); ++k) where.emplace(drawn[k], k);
    std::set<std::size_t> own;
    long drift = 0;
    long total = 0;
    for (std::size_t i = 0; i + 1 < kFrames; ++i) {
        if (!intact[i]) continue;
        const auto it = where.find(UniqueSample(i));
        ASSERT_NE(it, where.end()) << "intact frame " << i << " was not drawn";
        own.insert(it->second);
        const long now = static_cast<long>(it->second) - static_cast<long>(i);
        const long step = now - drift;
        drift = now;
        if (afterStretch.count(i) == 0) {
            EXPECT_EQ(step, 0) << "frame " << i << " moved without damage before it";
            continue;
        }
        total += step;
        switch (c.damage) {
            case Damage::BadCheckByte:
            case Damage::BadHeader:
            case Damage::ShortFrame:
                EXPECT_EQ(step, 0) << "stretch before frame " << i;
                break;
            case Damage::LostFrame:  // nothing of it reached the link to count
                EXPECT_TRUE(step == 0 || step == -1) << "stretch before frame " << i << ": " << step;
                break;
            case Damage::Garbage:
            case Damage::GarbageWithHeaders:
                EXPECT_LE(std::abs(step), 1) << "stretch before frame " << i << ": " << step;
                break;
        }
    }
    EXPECT_LE(std::abs(total), 10);
    EXPECT_EQ(drawn.size(), kFrames - 1 + static_cast<std::size_t>(total));
    // Every other sample drawn fills a damaged position with the sample
    // before it, 0 when it opens a call.
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        if (own.count(k) != 0) continue;
        const Samples fill = callStarts.count(k) != 0 ? Samples{0, 0, 0} : drawn[k - 1];
        EXPECT_EQ(drawn[k], fill) << "position " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothGenerations, DamagedLinkTest,
    ::testing::Values(DamagedLink{"Gen1BadCheckBytes", recorder_sim::Generation::First, Damage::BadCheckByte},
                      DamagedLink{"Gen1BadHeaders", recorder_sim::Generation::First, Damage::BadHeader},
                      DamagedLink{"Gen1ShortFrames", recorder_sim::Generation::First, Damage::ShortFrame},
                      DamagedLink{"Gen1ShortFramesHeaderSecond", recorder_sim::Generation::First, Damage::ShortFrame,
                                  0x5A},
                      DamagedLink{"Gen1LostFrames", recorder_sim::Generation::First, Damage::LostFrame},
                      DamagedLink{"Gen1Garbage", recorder_sim::Generation::First, Damage::Garbage},
                      DamagedLink{"Gen1GarbageWithHeaders", recorder_sim::Generation::First, Damage::GarbageWithHeaders},
                      DamagedLink{"Gen2BadCheckBytes", recorder_sim::Generation::Second, Damage::BadCheckByte},
                      DamagedLink{"Gen2BadHeaders", recorder_sim::Generation::Second, Damage::BadHeader},
                      DamagedLink{"Gen2ShortFrames", recorder_sim::Generation::Second, Damage::ShortFrame},
                      DamagedLink{"Gen2LostFrames", recorder_sim::Generation::Second, Damage::LostFrame},
                      DamagedLink{"Gen2Garbage", recorder_sim::Generation::Second, Damage::Garbage},
                      DamagedLink{"Gen2GarbageWithHeaders", recorder_sim::Generation::Second, Damage::GarbageWithHeaders}),
    [](const ::testing::TestParamInfo<DamagedLink>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace link_test
