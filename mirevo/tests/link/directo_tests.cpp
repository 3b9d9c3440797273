// The second-generation protocol against the recorder simulator: command
// frames, exchanges and their results, detection, state and configuration,
// the sample reader and its status word.
#include "LinkFixture.h"

#include "link/U_InterfaceSiUSBXpDll.h"
#include "Unit_Diccionario.h"
#include "link/Unit_HandShakingDirecto.h"

#include "vcl/Aplicacion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>


namespace link_test {
namespace {

using recorder_sim::Bytes;
using recorder_sim::Generation;
using recorder_sim::RecorderSimulator;
using recorder_sim::Reply;
using recorder_sim::Samples;

// Whether a read finds samples, whatever it returns with them.
bool LeerAlgunaMuestra() {
    TArrayOfTArrayOfSmallint block;
    bool loss = false;
    std::uint8_t status = 0;
    std::int32_t count = 0;
    std::uint16_t word = 0;
    // The outputs are dropped. The tests that call this expect false, once with the device closed
    // and once with the recorder unplugged while its handle is still open.
    return LeerMuestrasDirecto(block, loss, status, count, word);
}

// Starts a test with a second-generation recorder plugged in and its device already open, so a
// body may send commands at once. A test that needs no device must first call CerrarDispositivoSI.
class DirectoTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        sim_ = std::make_unique<RecorderSimulator>(QuietRecorder(Generation::Second));
        ASSERT_EQ(BuscarDispositivoSI(false), 0);
        // The search answers 0 also when it finds no bridge, so only a handle other than 0 shows
        // that the recorder was opened.
        ASSERT_NE(HandleSI, 0u);
    }
    void TearDown() override {
        // The simulator outlives the base teardown: the far end of the link is still there while
        // the base class finishes.
        LinkTest::TearDown();
        sim_.reset();
    }
    std::unique_ptr<RecorderSimulator> sim_;
};

TEST(ComandoDirecto, FrameLayoutAndCheckByte) {
    TComandoDirecto c;
    // Bytes other than zero beforehand, so that the comparison with a zeroed command proves the
    // clearing.
    c.fill(0xEE);
    LimpiarComando(c);
    EXPECT_EQ(c, TComandoDirecto{});
    c[0] = 0x5B;
    c[1] = 0x15;
    c[7] = 0x22;
    EXPECT_TRUE(CalcularXORComando(c));
    // The check byte is the XOR of bytes 1 to 14, here 0x15 ^ 0x22 = 0x37. With the header 0x5B
    // counted in, it would be 0x6C.
    EXPECT_EQ(c[15], 0x15 ^ 0x22);
    EXPECT_TRUE(VerificarXORComando(c));
    // Byte 0 is outside the check; any other byte is inside it.
    c[0] = 0x00;
    EXPECT_TRUE(VerificarXORComando(c));
    // One flipped bit changes the XOR whether it falls in the data or in the check byte itself, so
    // positions 1 to 15 must each be refused.
    for (std::size_t i = 1; i < 16; ++i) {
        TComandoDirecto d = c;
        d[i] ^= 0x01;
        EXPECT_FALSE(VerificarXORComando(d)) << i;
    }
}

TEST_F(DirectoTest, EachRoutineSendsItsCommand) {
    std::uint8_t header = 0x5B;
    int result = -1;
    EXPECT_TRUE(Holter_Estas_Ahi(header, result));
    EXPECT_EQ(result, kResultadoACK);
    EXPECT_TRUE(Holter_HS_Monitoreo(header));
    std::uint16_t rate = 0, dsn = 0, rsn = 0;
    std::int16_t counts = 0;
    EXPECT_TRUE(Holter_Monitoreo_GetConfig(header, rate, counts, dsn, rsn));
    std::uint8_t state = 0, extra = 0;
    // The 1 is the state the caller expects. It does not travel: the frame logged for this query
    // holds only zeros between its code and its check byte.
    EXPECT_TRUE(Holter_Dar_Estado_HS(header, 1, state, extra));
    EXPECT_TRUE(Holter_Monitoreo_Start(header));

    const std::vector<recorder_sim::Frame16> sent = sim_->Commands();
    ASSERT_EQ(sent.size(), 5u);
    const std::uint8_t codes[] = {0x00, 0x01, 0x02, 0x15, 0x03};
    for (std::size_t i = 0; i < 5; ++i) {
        recorder_sim::Frame16 expected{};
        expected[0] = 0x5B;
        expected[1] = codes[i];
        // With bytes 2 to 14 at zero, the XOR leaves the command code itself, so byte 15 repeats
        // byte 1.
        expected[15] = codes[i];
        EXPECT_EQ(sent[i], expected) << "command " << i;
    }
    EXPECT_TRUE(logs_.Has(Diccionario.TxtEscribiendo() +
                          ": 0x5B,0x15,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x15"));
}

TEST_F(DirectoTest, ExchangeResults) {
    struct Case {
        const char* name;
        Reply reply;
        std::uint8_t reason;
        int expected;
        std::string log;
    };
    // The reason byte counts only for refusals: 6, 14 and 4 have texts of their own, and 99 falls
    // back to the unknown text. A short reply ends as a time-out whose log tells that 15 of the 16
    // bytes came; a silent one tells 0.
    const Case cases[] = {
        {"ack", Reply::Normal, 0, kResultadoACK, Diccionario.TxtComprendidoACK()},
        {"nack", Reply::Nack, 6, kResultadoNACK, Diccionario.TxtNoComprendidoNACK() + ": " + Diccionario.TxtNoHayTarjeta()},
        {"nack button", Reply::Nack, 14, kResultadoNACK,
         Diccionario.TxtNoComprendidoNACK() + ": " + Diccionario.TxtEstadoInvalido() + "(" + Diccionario.TxtBoton() + ")"},
        {"nack fat", Reply::Nack, 4, kResultadoNACK, Diccionario.TxtNoComprendidoNACK() + ": FAT"},
        {"nack unknown reason", Reply::Nack, 99, kResultadoNACK,
         Diccionario.TxtNoComprendidoNACK() + ": " + Diccionario.TxtDesconocido()},
        {"bad check byte", Reply::BadCheck, 0, kResultadoCRC, Diccionario.TxtCRCIncorrecto()},
        {"wrong echo", Reply::WrongEcho, 0, kResultadoComandoIncorrecto, Diccionario.TxtComandoIncorrecto()},
        {"unknown", Reply::Unknown, 0, kResultadoDesconocido, Diccionario.TxtRespuestaDesconocida()},
        {"short", Reply::Short, 0, kResultadoTimeOut,
         Diccionario.TxtExpiroElTiempoDeRespuesta() + ", " + Diccionario.TxtConteoDeEntrada("15")},
        {"silent", Reply::Silent, 0, kResultadoTimeOut,
         Diccionario.TxtExpiroElTiempoDeRespuesta() + ", " + Diccionario.TxtConteoDeEntrada("0")},
    };
    TComandoDirecto command;
    LimpiarComando(command);
    command[0] = 0x5B;
    command[1] = kCmdEstasAhi;
    // The check byte comes last because it covers the bytes set before it. A change to the command
    // after this call would leave it wrong.
    CalcularXORComando(command);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected != kResultadoTimeOut) {
            // The wait ends with the whole answer, however long a busy
            // machine holds the simulator's thread.
            logs_ = {};
            // The scripted reply must be queued before the exchange, since EnviarComandoDirecto
            // sends and waits in the same call.
            sim_->QueueReply(c.reply, c.reason);
            TComandoDirecto reply;
            EXPECT_EQ(EnviarComandoDirecto(command, reply, 60000), c.expected);
            EXPECT_TRUE(logs_.Has(c.log));
            continue;
        }
        // The real wait runs out. A short reply the machine delivered only
        // after it proves nothing (its count would be 0): the exchange is
        // asked again, once the late reply has gone out (the next exchange
        // flushes it), until the reply came within the wait.
        int resultado = kResultadoACK;
        TComandoDirecto reply;
        for (int intento = 0; intento < 50; ++intento) {
            logs_ = {};
            sim_->QueueReply(c.reply, c.reason);
            // A filler other than zero, so that the zeros expected after the loop can only have
            // been written by the exchange.
            reply.fill(0xEE);
            resultado = EnviarComandoDirecto(command, reply, kTimeOutComandoMs);
            // Only the short case is tried again, and only when its log tells a count of 0. The
            // silent case, whose right count is 0, leaves the loop on its first pass.
            if (c.reply != Reply::Short || !logs_.Has(Diccionario.TxtExpiroElTiempoDeRespuesta() + ", " +
                                                      Diccionario.TxtConteoDeEntrada("0"))) {
                break;
            }
            ASSERT_TRUE(sim_->WaitOutputDrained(std::chrono::seconds(60)));
        }
        EXPECT_EQ(resultado, c.expected);
        EXPECT_TRUE(logs_.Has(c.log));
        // Nothing of a short reply is judged or kept.
        EXPECT_EQ(reply, TComandoDirecto{});
    }
}

TEST_F(DirectoTest, FailedRoutinesLogTheirNameAndKeepTheirOutputs) {
    // SetReply sets the standing answer, so the five routines below are all refused; QueueReply
    // would script a single exchange.
    sim_->SetReply(Reply::Nack, 12);
    std::uint8_t header = 0x5B;
    int result = -1;
    EXPECT_FALSE(Holter_Estas_Ahi(header, result));
    // The result code is the exception to the kept outputs: it is written on failure too, so the
    // caller can tell a refusal from a time-out.
    EXPECT_EQ(result, kResultadoNACK);
    EXPECT_TRUE(logs_.Has(Diccionario.TxtErrorEn("Holter_Estas_Ahi")));
    EXPECT_FALSE(Holter_HS_Monitoreo(header));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtErrorEn("Holter_HS_Monitoreo")));
    EXPECT_FALSE(Holter_Monitoreo_Start(header));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtErrorEn("Holter_Monitoreo_Start")));
    // Four different values, so that an output overwritten or swapped by a refused query shows up.
    std::uint16_t rate = 1, dsn = 2, rsn = 3;
    std::int16_t counts = 4;
    EXPECT_FALSE(Holter_Monitoreo_GetConfig(header, rate, counts, dsn, rsn));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtErrorEn("Holter_Monitoreo_GetConfig")));
    EXPECT_EQ(rate, 1);
    EXPECT_EQ(counts, 4);
    EXPECT_EQ(dsn, 2);
    EXPECT_EQ(rsn, 3);
    std::uint8_t state = 77, extra = 88;
    EXPECT_FALSE(Holter_Dar_Estado_HS(header, 1, state, extra));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtErrorEn("Holter_Dar_Estado_HS")));
    EXPECT_EQ(state, 77);
    EXPECT_EQ(extra, 88);
}

// The configuration's 16-bit fields come low byte first, unlike the samples of the stream. Bytes
// 00 01 give 0x0100 = 256, 80 FF give 0xFF80, which is -128 as a signed value, and 34 12 give
// 0x1234.
TEST_F(DirectoTest, ConfigurationReplyDecoding) {
    // Reply bytes 3-10 = 00 01 80 FF 34 12 78 56.
    Bytes reply = {0x5B, 0x02, 0xB2, 0x00, 0x01, 0x80, 0xFF, 0x34, 0x12, 0x78, 0x56, 0, 0, 0, 0, 0};
    // Without a matching check byte the exchange would end as a check error and nothing would be
    // decoded.
    recorder_sim::SetCheckByte(reply.data(), reply.size());
    sim_->QueueRawReply(reply);
    std::uint16_t rate = 0, dsn = 0, rsn = 0;
    std::int16_t counts = 0;
    ASSERT_TRUE(Holter_Monitoreo_GetConfig(0x5B, rate, counts, dsn, rsn));
    EXPECT_EQ(rate, 256);
    EXPECT_EQ(counts, -128);
    EXPECT_EQ(dsn, 0x1234);
    EXPECT_EQ(rsn, 0x5678);

    // The raw reply served one exchange only. From here the simulator builds its own answer from
    // these values, which checks the whole way from its settings to the outputs.
    sim_->SetConfig(1000, 400, 7, 9);
    ASSERT_TRUE(Holter_Monitoreo_GetConfig(0x5B, rate, counts, dsn, rsn));
    EXPECT_EQ(rate, 1000);
    EXPECT_EQ(counts, 400);
    EXPECT_EQ(dsn, 7);
    EXPECT_EQ(rsn, 9);
}

// The exchange itself succeeds here; it is the decoded 0 that makes the routine answer false. No
// output may be written before that value is judged, so the caller keeps 11 even though a usable
// rate of 256 arrived.
TEST_F(DirectoTest, ZeroCountsPerMillivoltIsRefused) {
    sim_->SetConfig(256, 0, 1, 2);
    std::uint16_t rate = 11, dsn = 22, rsn = 33;
    std::int16_t counts = 44;
    EXPECT_FALSE(Holter_Monitoreo_GetConfig(0x5B, rate, counts, dsn, rsn));
    EXPECT_EQ(rate, 11);
    EXPECT_EQ(counts, 44);
    EXPECT_EQ(dsn, 22);
    EXPECT_EQ(rsn, 33);
}

// A state other than the expected one is no failure: the routine answers true, hands over the
// state it got and only logs the mismatch with that state's name. A caller that needs the state
// must compare it.
TEST_F(DirectoTest, StateQueryAnswersAndLogsAMismatch) {
    std::uint8_t state = 99, extra = 99;
    sim_->SetRecorderState(0);
    EXPECT_TRUE(Holter_Dar_Estado_HS(0x5B, 1, state, extra));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(extra, 0);
    EXPECT_TRUE(logs_.Has(Diccionario.TxtNoSePuedeEnviarEsteComandoEnElEstadoActual(Diccionario.TxtEsperar())));

    // The first query left its mismatch line in the log; kept there, it could be found by the
    // search below.
    logs_ = {};
    ASSERT_TRUE(Holter_HS_Monitoreo(0x5B));
    // The handshake just before put the simulator in state 1, so this query meets the state it
    // expects.
    EXPECT_TRUE(VerificarEstadoHolter(0x5B, 1, state));
    EXPECT_EQ(state, 1);
    for (const std::string& line : logs_.log) {
        EXPECT_EQ(line.find(Diccionario.TxtNoSePuedeEnviarEsteComandoEnElEstadoActual("")), std::string::npos) << line;
    }
    // Expected state 0 means "any".
    sim_->SetRecorderState(5);
    logs_ = {};
    EXPECT_TRUE(VerificarEstadoHolter(0x5B, 0, state));
    EXPECT_EQ(state, 5);
    EXPECT_FALSE(logs_.Has(Diccionario.TxtNoSePuedeEnviarEsteComandoEnElEstadoActual(Diccionario.TxtRealizandoEstudio())));
}

TEST(TextoEstadoHolter, EveryState) {
    // States 0 to 6 have names. Other values give the unknown text followed by the value in two
    // upper-case hexadecimal digits, so 42 reads 0x2A and 7 keeps its leading zero.
    const std::pair<std::uint8_t, std::string> cases[] = {
        {0, Diccionario.TxtEsperar()},          {1, Diccionario.TxtMonitoreo()},
        {2, Diccionario.TxtParametros()},       {3, Diccionario.TxtPaciente()},
        {4, Diccionario.TxtProduccion()},       {5, Diccionario.TxtRealizandoEstudio()},
        {6, Diccionario.TxtEstudioCompleto()},  {7, Diccionario.TxtDesconocido() + ": 0x07"},
        {0x2A, Diccionario.TxtDesconocido() + ": 0x2A"}, {0xFF, Diccionario.TxtDesconocido() + ": 0xFF"},
    };
    for (const auto& [state, text] : cases) {
        std::string got;
        TextoEstadoHolter(state, got);
        EXPECT_EQ(got, text) << static_cast<int>(state);
    }
}

TEST_F(DirectoTest, LogTableCodesTheExchangeNeverProduces) {
    LogResultadoComando(kResultadoBloqueIncorrecto, 0);
    // A code outside the table is logged with its value, so that the log still tells what came.
    LogResultadoComando(0x2C, 0);
    EXPECT_TRUE(logs_.Has(Diccionario.TxtBloqueIncorrecto()));
    EXPECT_TRUE(logs_.Has(Diccionario.TxtRespuestaDesconocida() + " 0x2C"));
}

TEST_F(DirectoTest, LateReplyIsDiscardedByTheNextExchange) {
    sim_->SetLateDelay(std::chrono::milliseconds(300));
    sim_->QueueReply(Reply::Late);
    // The answer is due after 300 ms and the wait ends after 100, so this exchange times out
    // although the recorder obeys the command.
    EXPECT_EQ(EnviarComando(recorder_sim::Gen2Command(kCmdHSMonitoreo), 100), kResultadoTimeOut);
    // The late answer lands in the queue...
    ASSERT_TRUE(sim_->WaitHostQueued(16, 2s));
    // ...and the next exchange flushes it and judges its own reply.
    TComandoDirecto reply;
    EXPECT_EQ(EnviarComandoDirecto(recorder_sim::Gen2Command(kCmdDarEstadoHS), reply, 200), kResultadoACK);
    // The stale answer would carry the code of the earlier command here; the echo shows that the
    // reply judged is this exchange's own.
    EXPECT_EQ(reply[1], kCmdDarEstadoHS);
    EXPECT_EQ(reply[3], 1);  // the late command took effect
}

TEST_F(DirectoTest, DetectionOutcomes) {
    struct Case {
        const char* name;
        std::vector<Reply> replies;   // scripted, then the standing one
        Reply standing;
        bool detected;
        std::size_t commands;
    };
    // Time-outs, bad check bytes, wrong echoes and short replies end the search at the third
    // command, while refusals and unknown replies are borne up to 45. The two kinds are counted
    // apart: silent, refused, silent, refused, then answered succeeds at the fifth command, where
    // a shared count would have given up at the third.
    const Case cases[] = {
        {"answers", {}, Reply::Normal, true, 1},
        {"silent", {}, Reply::Silent, false, 3},
        {"always refusing", {}, Reply::Nack, false, 45},
        {"unknown replies", {}, Reply::Unknown, false, 45},
        {"bad check byte", {}, Reply::BadCheck, false, 3},
        {"wrong echo", {}, Reply::WrongEcho, false, 3},
        {"short reply", {}, Reply::Short, false, 3},
        {"two silences, then an answer", {Reply::Silent, Reply::Silent}, Reply::Normal, true, 3},
        {"refusals do not count with time-outs", {Reply::Silent, Reply::Nack, Reply::Silent, Reply::Nack}, Reply::Normal,
         true, 5},
        {"a late reply, then a good exchange", {Reply::Late}, Reply::Normal, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The commands of the case before must go, or the count expected below would include them.
        sim_->ClearReceived();
        sim_->SetReply(c.standing);
        for (Reply r : c.replies) sim_->QueueReply(r);
        std::uint8_t header = 0x00;
        EXPECT_EQ(DetectarHolterDirecto(header), c.detected);
        // The header is set even when nothing is detected, so it says nothing about success; only
        // the returned value does.
        EXPECT_EQ(header, 0x5B);
        const std::vector<recorder_sim::Frame16> sent = sim_->Commands();
        EXPECT_EQ(sent.size(), c.commands);
        for (const recorder_sim::Frame16& f : sent) {
            EXPECT_EQ(f[0], 0x5B);
            EXPECT_EQ(f[1], kCmdEstasAhi);
        }
        // Let a late answer land before the next case.
        sim_->WaitOutputDrained(1s);
    }
}

TEST_F(DirectoTest, QuittingEndsACommandAtOnce) {
    sim_->SetReply(Reply::Silent);
    // The timer can fire only because the wait runs the event loop. It ends the program's run
    // about 5 ms into a wait of 60 s.
    QTimer::singleShot(5, [] { vcl::Terminate(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(EnviarComando(recorder_sim::Gen2Command(kCmdEstasAhi), 60000), kResultadoTimeOut);
    // Half of the full wait is a loose bound: it proves the wait was cut short without asking a
    // busy machine to be quick.
    EXPECT_LT(clock.elapsed(), 30000);
    // Detection of a terminating program gives up without waiting.
    std::uint8_t header = 0x5B;
    EXPECT_FALSE(DetectarHolterDirecto(header));
    // The flag belongs to the whole program. Left set, it would cut short the waits of the tests
    // that follow.
    vcl::ClearTerminated();
}

TEST_F(DirectoTest, EventsRunDuringTheWait) {
    sim_->SetReply(Reply::Late);
    // The answer comes after 50 ms, well within the wait of 1000, so the exchange succeeds and
    // still leaves a 1 ms timer time to tick.
    sim_->SetLateDelay(std::chrono::milliseconds(50));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_EQ(EnviarComando(recorder_sim::Gen2Command(kCmdEstasAhi), 1000), kResultadoACK);
    EXPECT_GT(ticks, 0);
}

TEST_F(DirectoTest, AHandlerThatClosesTheDeviceMidSequence) {
    sim_->SetReply(Reply::Late);
    sim_->SetLateDelay(std::chrono::milliseconds(100));
    // The device is closed after 5 ms, while the answer is due at 100 and the wait lasts 200. With
    // the device open the exchange would have succeeded, so the time-out comes from the closing.
    QTimer::singleShot(5, [] { CerrarDispositivoSI(); });
    EXPECT_EQ(EnviarComando(recorder_sim::Gen2Command(kCmdHSMonitoreo), 200), kResultadoTimeOut);
    EXPECT_EQ(HandleSI, 0u);
    EXPECT_FALSE(Holter_Monitoreo_Start(0x5B));
}

// An empty handle is 0, which is also the descriptor of standard input. One end of a socket pair
// takes that descriptor's place: a stray read would take some of the five bytes waiting there, and
// a stray write would turn up at the other end.
TEST_F(DirectoTest, NoDeviceNeverTouchesDescriptorZero) {
    CerrarDispositivoSI();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Standard input is kept aside so that it can be put back for the rest of the program.
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(::dup2(pair[0], 0), 0);
    ASSERT_EQ(::write(pair[1], "abcde", 5), 5);

    EXPECT_EQ(EnviarComando(recorder_sim::Gen2Command(kCmdEstasAhi), 20), kResultadoTimeOut);
    EXPECT_FALSE(LeerAlgunaMuestra());
    EXPECT_FALSE(BorrarBuffersSI());
    std::uint8_t b = 0;
    EXPECT_EQ(EscribirSI(&b, 1), 0u);

    int unread = 0, written = 0;
    ::ioctl(0, FIONREAD, &unread);
    ::ioctl(pair[1], FIONREAD, &written);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(unread, 5);
    EXPECT_EQ(written, 0);
}

// --- The second-generation sample reader -------------------------------------

struct ReadResult {
    std::vector<Samples> samples;
    bool loss = false;
    // The starting value lets a test see that no good frame has set the word yet.
    std::uint16_t word = 0xFFFF;
};

// Delivers the pieces in turn and reads once after each. The pieces together may not exceed the
// stream. The last word goes in again at the next read; to carry it over from one call of this
// helper to another, pass it as startWord. The loss flag starts at false in each call.
ReadResult ReadInPieces(RecorderSimulator& sim, const Bytes& stream, const std::vector<std::size_t>& pieces,
                        std::uint16_t startWord = 0xFFFF) {
    ReadResult r;
    r.word = startWord;
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        LinkTest::Deliver(sim, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                     stream.begin() + static_cast<std::ptrdiff_t>(at + piece)));
        at += piece;
        TArrayOfTArrayOfSmallint block;
        // Values a good read would not leave, so the checks below show that the reader wrote both
        // outputs.
        std::uint8_t status = 9;
        std::int32_t count = -1;
        if (LeerMuestrasDirecto(block, r.loss, status, count, r.word)) {
            // A call that met damage only draws nothing yet.
            EXPECT_EQ(count, block.empty() ? 0 : static_cast<std::int32_t>(block[0].size()));
            if (block.empty()) continue;
            EXPECT_EQ(block.size(), 3u);
            EXPECT_EQ(status, 0);
            // The reader gives one array per channel; the tests compare one triple per frame.
            for (std::size_t i = 0; i < block[0].size(); ++i) r.samples.push_back({block[0][i], block[1][i], block[2][i]});
        }
    }
    return r;
}

Bytes Stream(const std::vector<Samples>& frames, std::uint16_t word = 0x0021) {
    Bytes out;
    for (const Samples& s : frames) {
        const Bytes f = recorder_sim::Gen2Frame(s, word);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST_F(DirectoTest, ThirtyOneBytesWaitForTheThirtySecond) {
    const Bytes stream = Stream({{-200, 1, 2}, {3, 4, 5}});
    ReadResult r = ReadInPieces(*sim_, stream, {31});
    EXPECT_TRUE(r.samples.empty());
    EXPECT_EQ(BufferRX.Bytes().size(), 31u);
    EXPECT_EQ(r.word, 0xFFFF);
    // The 32nd byte completes the second frame, and with it the first is taken. The second stays
    // in the buffer, its 16 bytes waiting for a frame behind them.
    r = ReadInPieces(*sim_, Bytes{stream[31]}, {1});
    EXPECT_EQ(r.samples, (std::vector<Samples>{{-200, 1, 2}}));
    EXPECT_EQ(r.word, 0x0021);
    EXPECT_EQ(BufferRX.Bytes().size(), 16u);
}

TEST_F(DirectoTest, BigEndianSamplesAndStatusWord) {
    // Bytes 3-4 = FF 38 is -200; the status word is bytes 9-10, big-endian.
    Bytes f(16, 0);
    f[0] = 0x5B;
    f[3] = 0xFF;
    f[4] = 0x38;
    f[5] = 0x7F;
    f[6] = 0xFF;
    f[7] = 0x80;
    f[8] = 0x00;
    f[9] = 0x01;
    f[10] = 0x23;
    recorder_sim::SetCheckByte(f.data(), f.size());
    Bytes stream = f;
    // The same frame again, because a frame is taken only with another behind it; one sample comes
    // out of the two.
    stream.insert(stream.end(), f.begin(), f.end());
    const ReadResult r = ReadInPieces(*sim_, stream, {stream.size()});
    EXPECT_EQ(r.samples, (std::vector<Samples>{{-200, 32767, -32768}}));
    EXPECT_EQ(r.word, 0x0123);
}

TEST_F(DirectoTest, StatusWordOfTheLastGoodFrame) {
    Bytes stream;
    const std::uint16_t words[] = {0x0001, 0x0002, 0x0010, 0x0020};
    for (std::uint16_t w : words) {
        const Bytes f = recorder_sim::Gen2Frame({1, 2, 3}, w);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    Bytes bad = recorder_sim::Gen2Frame({1, 2, 3}, 0x0008);
    // Flipping a bit of the check byte alone leaves the header and the samples as they were, so
    // the frame keeps its place in the stream.
    bad[15] ^= 0x01;
    // The frames read are the first three and the bad one; the last good one
    // read carries 0x0010, the bad one's word is never taken.
    stream.insert(stream.end() - 16, bad.begin(), bad.end());
    const ReadResult r = ReadInPieces(*sim_, stream, {stream.size()});
    EXPECT_EQ(r.word, 0x0010);
    EXPECT_TRUE(r.loss);
}

TEST_F(DirectoTest, DamagedPositionsRepeatTheLastGoodSampleAndLeaveTheStatusWord) {
    const std::vector<Samples> frames = CleanSamples(5, true);
    const std::uint16_t words[] = {0x0021, 0x0023, 0x0008, 0x0025, 0x0027};
    Bytes stream;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Bytes f = recorder_sim::Gen2Frame(frames[i], words[i]);
        if (i == 2) f[15] ^= 0x01;
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // The damaged frame opens the second poll, which draws nothing yet and
    // leaves the word as the last good frame gave it.
    ReadResult r = ReadInPieces(*sim_, Bytes(stream.begin(), stream.begin() + 48), {48}, 0x0ABC);
    // The 48 bytes hold two good frames and the damaged one, which is last and so not judged yet.
    // That is why no loss is told here.
    EXPECT_EQ(r.samples, (std::vector<Samples>{frames[0], frames[1]}));
    EXPECT_EQ(r.word, 0x0023);
    EXPECT_FALSE(r.loss);
    r = ReadInPieces(*sim_, Bytes(stream.begin() + 48, stream.begin() + 64), {16}, r.word);
    EXPECT_TRUE(r.samples.empty());
    EXPECT_EQ(r.word, 0x0023);
    EXPECT_TRUE(r.loss);
    // The next good frame ends the stretch: one repeat of the sample before it.
    r = ReadInPieces(*sim_, Bytes(stream.begin() + 64, stream.end()), {16}, r.word);
    // The fourth frame could be read only now that the fifth stands behind it. The damaged
    // position is filled with the second frame's sample, which keeps the count in step with the
    // frames sent.
    EXPECT_EQ(r.samples, (std::vector<Samples>{frames[1], frames[3]}));
    EXPECT_EQ(r.word, 0x0025);

    // Flushed buffers start the reading anew: a damaged frame before the
    // first good one stands for nothing.
    ASSERT_TRUE(BorrarBuffersSI());
    r = ReadInPieces(*sim_, Bytes(stream.begin() + 32, stream.end()), {48});
    EXPECT_EQ(r.samples, (std::vector<Samples>{frames[3]}));
    EXPECT_FALSE(r.loss);
}

TEST_F(DirectoTest, AcquisitionFromDetectionToStream) {
    // This quickens the stream only, so 300 samples take about 0.3 s; the configuration read below
    // still gives 256.
    sim_->SetRate(1000);
    sim_->SetStatusWord(kEstadoTarjetaPresente | kEstadoBateriaBaja);
    std::uint8_t header = 0;
    ASSERT_TRUE(DetectarHolterDirecto(header));
    ASSERT_TRUE(Holter_HS_Monitoreo(header));
    std::uint8_t state = 0;
    ASSERT_TRUE(VerificarEstadoHolter(header, 1, state));
    std::uint16_t rate = 0, dsn = 0, rsn = 0;
    std::int16_t counts = 0;
    ASSERT_TRUE(Holter_Monitoreo_GetConfig(header, rate, counts, dsn, rsn));
    EXPECT_EQ(rate, 256);
    EXPECT_EQ(counts, 400);
    ASSERT_TRUE(VerificarEstadoHolter(header, 1, state));
    ASSERT_TRUE(Holter_Monitoreo_Start(header));
    // Detection takes one command, as the recorder answers at once. The state is asked before and
    // after the configuration, and the start comes last because any later command would stop the
    // stream.
    EXPECT_EQ(sim_->CommandCodes(), (std::vector<std::uint8_t>{0x00, 0x01, 0x15, 0x02, 0x15, 0x03}));

    std::vector<Samples> got;
    bool loss = false;
    std::uint16_t word = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (got.size() < 300 && std::chrono::steady_clock::now() < deadline) {
        TArrayOfTArrayOfSmallint block;
        std::uint8_t status = 1;
        std::int32_t count = 0;
        // Two frames, 32 bytes, are the least from which the reader takes one.
        EsperarBytesRX(32, 100);
        if (LeerMuestrasDirecto(block, loss, status, count, word)) {
            for (int i = 0; i < count; ++i) got.push_back({block[0][i], block[1][i], block[2][i]});
        }
    }
    ASSERT_GE(got.size(), 300u);
    EXPECT_FALSE(loss);
    EXPECT_EQ(word, kEstadoTarjetaPresente | kEstadoBateriaBaja);
    const std::vector<Samples> sent = sim_->SentSamples();
    ASSERT_GE(sent.size(), got.size());
    // The samples must equal the first ones sent, in order, so a lost, repeated or altered sample
    // fails here.
    EXPECT_EQ(got, std::vector<Samples>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(got.size())));

    // A command stops the stream; its exchange throws away the samples waiting.
    // Frames already on their way when the buffers were flushed can still land
    // in front of the answer, as on the real bridge, so the monitor (like this
    // test) tries again; a stopped stream answers the next try.
    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) stopped = Holter_HS_Monitoreo(header);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(sim_->Streaming());
    EXPECT_TRUE(BufferRX.Bytes().empty());
}

TEST_F(DirectoTest, FiftyUnplugCyclesLeaveNoDescriptorBehind) {
    // A hundred exchanges with the simulator's thread: on a loaded machine
    // under the sanitizers one answer can take longer than a recorder's.
    struct TiempoHolgado {
        TiempoHolgado() { TimeOutComandoDirectoMs = 5000; }
        ~TiempoHolgado() { TimeOutComandoDirectoMs = kTimeOutComandoMs; }
    } holgado;
    // SetUp left a device open. Its descriptor must be gone before the count is taken, or the
    // final count would come out lower.
    CerrarDispositivoSI();
    const std::size_t descriptors = OpenDescriptors();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(BuscarDispositivoSI(false), 0);
        std::uint8_t header = 0x5B;
        int result = -1;
        ASSERT_TRUE(Holter_Estas_Ahi(header, result)) << "cycle " << i << ", result " << result << ", last log: "
                                                      << (logs_.log.empty() ? std::string() : logs_.log.back());
        sim_->Unplug();
        EXPECT_FALSE(LeerAlgunaMuestra());
        // The pulled recorder's handle is still open after the failed read; this closing is what
        // frees its descriptor. One left behind per cycle would add 50 to the final count.
        CerrarDispositivoSI();
        sim_->Replug();
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
}  // namespace link_test
