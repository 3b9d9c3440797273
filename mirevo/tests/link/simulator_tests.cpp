// The recorder simulator's own fault scripting, seen through the link.
#include "LinkFixture.h"

#include "link/Unit_HandShakingDirecto.h"

namespace link_test {
namespace {

using recorder_sim::Bytes;
using recorder_sim::Generation;
using recorder_sim::RecorderSimulator;
using recorder_sim::Samples;

using SimulatorTest = LinkTest;

TEST_F(SimulatorTest, ChunkedDeliveryKeepsEveryByteInOrder) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    sim.SetChunking(7, std::chrono::milliseconds(1));
    Bytes all(300);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 37);
    sim.Send(all);
    ASSERT_TRUE(sim.WaitHostQueued(all.size(), 5s));
    Bytes got(all.size());
    EXPECT_EQ(LeerSI(got.data(), static_cast<std::uint32_t>(got.size())), all.size());
    EXPECT_EQ(got, all);
}

TEST_F(SimulatorTest, CorruptedFramesAreLostAndTheStreamGoesOn) {
    auto o = QuietRecorder();
    o.rate = 1000;
    RecorderSimulator sim(o);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    sim.StartStream();
    bool loss = false;
    std::vector<Samples> got = ReadGen1(20, loss);
    EXPECT_FALSE(loss);
    sim.CorruptNextFrames(2);
    const std::vector<Samples> more = ReadGen1(50, loss);
    ASSERT_GE(more.size(), 50u);
    EXPECT_TRUE(loss);
    got.insert(got.end(), more.begin(), more.end());
    const std::vector<Samples> sent = sim.SentSamples();
    ASSERT_LE(got.size(), sent.size());
    // Two positions in a row repeat the sample before them; the rest are
    // what was sent.
    std::vector<std::size_t> repeats;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] == sent[i]) continue;
        repeats.push_back(i);
        ASSERT_GT(i, 0u);
        EXPECT_EQ(got[i], sent[repeats.front() - 1]) << i;
    }
    ASSERT_EQ(repeats.size(), 2u);
    EXPECT_EQ(repeats[1], repeats[0] + 1);
}

TEST_F(SimulatorTest, GarbageInTheStreamIsLostAndTheReaderFindsTheFramesAgain) {
    for (bool withHeaders : {false, true}) {
        SCOPED_TRACE(withHeaders ? "with headers" : "without headers");
        VaciarBufferRX();
        auto o = QuietRecorder();
        o.rate = 1000;
        RecorderSimulator sim(o);
        ASSERT_EQ(BuscarDispositivoSI(false), 0);
        sim.StartStream();
        bool loss = false;
        std::vector<Samples> got = ReadGen1(20, loss);
        EXPECT_FALSE(loss);
        sim.InjectGarbage(37, withHeaders);
        const std::vector<Samples> more = ReadGen1(200, loss);
        EXPECT_TRUE(loss);
        // The last samples read are frames as sent, in order.
        ASSERT_GE(more.size(), 60u);
        const std::vector<Samples> last(more.end() - 40, more.end());
        const std::vector<Samples> sent = sim.SentSamples();
        const auto at = std::search(sent.begin(), sent.end(), last.begin(), last.end());
        EXPECT_NE(at, sent.end());
    }
}

TEST_F(SimulatorTest, SilenceSendsNothing) {
    auto o = QuietRecorder();
    o.rate = 1000;
    RecorderSimulator sim(o);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    sim.SetSilent(true);
    sim.StartStream();
    EsperarBytesRX(9, 60);
    EXPECT_EQ(BytesEnColaRX(), 0u);
    sim.SetSilent(false);
    EsperarBytesRX(9, 5000);
    EXPECT_GE(BytesEnColaRX(), 9u);
}

TEST_F(SimulatorTest, WhatTheTerminalRefusesIsDroppedAsAnOverrun) {
    RecorderSimulator sim(QuietRecorder());
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    sim.Send(Bytes(100000, 0x11));
    ASSERT_TRUE(sim.WaitOutputDrained(5s));
    EXPECT_GT(sim.DroppedBytes(), 0u);
    EXPECT_LT(sim.DroppedBytes(), 100000u);
}

TEST_F(SimulatorTest, ReplugBringsASecondGenerationBackToItsFirstState) {
    RecorderSimulator sim(QuietRecorder(Generation::Second));
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    ASSERT_TRUE(Holter_HS_Monitoreo(0x5B));
    EXPECT_EQ(sim.RecorderState(), 1);
    sim.Unplug();
    EXPECT_FALSE(sim.Plugged());
    sim.Replug();
    EXPECT_EQ(sim.RecorderState(), 0);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    std::uint8_t state = 9;
    ASSERT_TRUE(VerificarEstadoHolter(0x5B, 0, state));
    EXPECT_EQ(state, 0);
}

TEST_F(SimulatorTest, CommandsWithABadCheckByteOrHeaderAreRefused) {
    RecorderSimulator sim(QuietRecorder(Generation::Second));
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    TComandoDirecto bad = recorder_sim::Gen2Command(kCmdEstasAhi);
    bad[15] ^= 1;
    TComandoDirecto reply;
    EXPECT_EQ(EnviarComandoDirecto(bad, reply, kTimeOutComandoMs), kResultadoNACK);
    EXPECT_EQ(reply[3], 9);  // RX_CRC
    EXPECT_EQ(EnviarComandoDirecto(recorder_sim::Gen2Command(kCmdEstasAhi, 0x5C), reply, kTimeOutComandoMs),
              kResultadoNACK);
    EXPECT_EQ(reply[3], 10);  // RX_HEADER
    EXPECT_EQ(EnviarComandoDirecto(recorder_sim::Gen2Command(0x44), reply, kTimeOutComandoMs), kResultadoNACK);
}

// A recorder that reacts some milliseconds late and loses the start's
// answer: nothing answers the start, yet frames follow it; one that streams
// on through its commands puts a later answer between two frames.
TEST_F(SimulatorTest, LateReactionLostStartAndAStreamThroughCommands) {
    auto o = QuietRecorder(Generation::Second);
    o.rate = 1000;
    RecorderSimulator sim(o);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    sim.SetReplyDelay(std::chrono::milliseconds(30));
    sim.SetStreamThroughCommands(true);
    TComandoDirecto reply;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(EnviarComandoDirecto(recorder_sim::Gen2Command(kCmdEstasAhi), reply, kTimeOutComandoMs), kResultadoACK);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));

    sim.QueueReply(recorder_sim::Reply::Lost);
    EXPECT_EQ(EnviarComandoDirecto(recorder_sim::Gen2Command(kCmdMonitoreoStart), reply, kTimeOutComandoMs),
              kResultadoDesconocido)
        << "a sample frame is read where the answer should be";
    ASSERT_TRUE(sim.Streaming());
    EXPECT_EQ(reply[0], 0x5B);
    EXPECT_TRUE(VerificarXORComando(reply));

    // The state query's answer arrives among the frames: the exchange reads a frame.
    EXPECT_NE(EnviarComandoDirecto(recorder_sim::Gen2Command(kCmdDarEstadoHS), reply, kTimeOutComandoMs),
              kResultadoACK);
    EXPECT_TRUE(sim.Streaming());
}

// The sample reader, started where HolterTransmitiendo left the buffer,
// reads the frames sent from the `first` one on, in order and unchanged.
void ExpectTheStreamFrom(const RecorderSimulator& sim, std::size_t first) {
    ASSERT_TRUE(sim.WaitHostQueued(16, 5s));
    TArrayOfTArrayOfSmallint block;
    bool loss = false;
    std::uint8_t status = 1;
    std::int32_t count = 0;
    std::uint16_t word = 0;
    ASSERT_TRUE(LeerMuestrasDirecto(block, loss, status, count, word));
    EXPECT_FALSE(loss);
    ASSERT_GT(count, 0);
    const std::vector<Samples> sent = sim.SentSamples();
    ASSERT_LE(first + static_cast<std::size_t>(count), sent.size());
    for (std::int32_t i = 0; i < count; ++i) {
        EXPECT_EQ((Samples{block[0][i], block[1][i], block[2][i]}), sent[first + static_cast<std::size_t>(i)]) << i;
    }
}

// The monitor takes two well-formed frames in a row for a stream; a lone
// answer is not one, and the reader starts at the first whole frame.
TEST_F(SimulatorTest, AStreamIsToldFromALoneAnswer) {
    auto o = QuietRecorder(Generation::Second);
    o.rate = 1000;
    RecorderSimulator sim(o);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    EXPECT_FALSE(HolterTransmitiendo());

    const recorder_sim::Frame16 answer = recorder_sim::Gen2Command(kCmdMonitoreoStart);
    sim.Send(Bytes(answer.begin(), answer.end()));
    ASSERT_TRUE(sim.WaitHostQueued(16, 5s));
    EXPECT_FALSE(HolterTransmitiendo());

    BorrarBuffersSI();
    sim.Send(Bytes{0x12, 0x5B, 0x00, 0x33, 0x5B, 0x01, 0x02});  // the tail of a torn frame
    sim.StartStream();
    ASSERT_TRUE(sim.WaitHostQueued(7 + 3 * 16, 5s));
    ASSERT_TRUE(HolterTransmitiendo());
    ExpectTheStreamFrom(sim, 0);
}

// The start's answer, come after its wait, right in front of the stream (as
// the recorder sends it): a good frame, but no sample.
TEST_F(SimulatorTest, ALateAnswerInFrontOfTheStreamIsNoSample) {
    auto o = QuietRecorder(Generation::Second);
    o.rate = 1000;
    RecorderSimulator sim(o);
    ASSERT_EQ(BuscarDispositivoSI(false), 0);
    for (const std::uint8_t acuse : {kACK, kNACK}) {
        SCOPED_TRACE(acuse == kACK ? "ack" : "nack");
        sim.StopStream();
        BorrarBuffersSI();
        recorder_sim::Frame16 answer = recorder_sim::Gen2Command(kCmdMonitoreoStart);
        answer[2] = acuse;
        recorder_sim::SetCheckByte(answer.data(), answer.size());
        sim.Send(Bytes(answer.begin(), answer.end()));
        const std::size_t before = sim.SentSamples().size();
        sim.StartStream();
        ASSERT_TRUE(sim.WaitHostQueued(16 + 3 * 16, 5s));
        ASSERT_TRUE(HolterTransmitiendo());
        ExpectTheStreamFrom(sim, before);
    }
}

}  // namespace
}  // namespace link_test
