// S-DSP: voices (BRR, pitch, interpolation, envelopes, noise, key events), echo, the output ring with
// its cursors, the machine-state block, and a square wave keyed by an SPC700 program into a WAV file.
#include "console/dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/spc.h"
#include "platform/platform_saveload_stream.h"
#include "support/test_support.h"

namespace {

constexpr uint16_t kDirAddress = 0x0300;     // DIR = $03
constexpr uint16_t kSquareAddress = 0x1000;  // one looping BRR block
constexpr uint16_t kEndAddress = 0x1100;     // one block with end and no loop

// One 9-byte block: eight samples of +7 and eight of -8 at shift 11, filter 0; header flags as given.
void put_square_block(uint8_t *aram, uint16_t address, uint8_t flags)
{
    aram[address] = static_cast<uint8_t>(0xB0 | flags);
    for (int k = 0; k < 4; k++)
        aram[address + 1 + k] = 0x77;
    for (int k = 4; k < 8; k++)
        aram[address + 1 + k] = 0x88;
}

void put_directory_entry(uint8_t *aram, int srcn, uint16_t start, uint16_t loop)
{
    uint16_t entry = static_cast<uint16_t>(kDirAddress + srcn * 4);
    aram[entry] = start & 0xFF;
    aram[entry + 1] = start >> 8;
    aram[entry + 2] = loop & 0xFF;
    aram[entry + 3] = loop >> 8;
}

class DspTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        aram_.assign(0x10000, 0);
        dsp_ = dsp_init(aram_.data());
        ASSERT_NE(dsp_, nullptr);
        dsp_reset(dsp_);
        put_square_block(aram_.data(), kSquareAddress, 3);
        put_square_block(aram_.data(), kEndAddress, 1);
        put_directory_entry(aram_.data(), 0, kSquareAddress, kSquareAddress);
        put_directory_entry(aram_.data(), 1, kEndAddress, kEndAddress);
    }
    void TearDown() override { dsp_free(dsp_); }

    void write(uint8_t reg, uint8_t value) { dsp_write(dsp_, reg, value); }
    void run(int samples)
    {
        for (int k = 0; k < samples; k++)
            dsp_cycle(dsp_);
    }
    // Out of reset, sound on, echo writes off, DIR set, full main volume.
    void power_up()
    {
        write(kDspRegFlg, 0x20);
        write(kDspRegDir, kDirAddress >> 8);
        write(kDspRegMvolL, 0x7F);
        write(kDspRegMvolR, 0x7F);
    }
    // Keys voice v on in the next sample that acts on key events.
    void key_on(int v)
    {
        if (dsp_->evenCycle == 0)
            run(1);
        write(kDspRegKon, static_cast<uint8_t>(1 << v));
        run(1);
    }
    // Envelope levels of voice 0, one per sample.
    std::vector<int> record_gain(int samples)
    {
        std::vector<int> levels;
        for (int k = 0; k < samples; k++) {
            dsp_cycle(dsp_);
            levels.push_back(dsp_->voices[0].gain);
        }
        return levels;
    }
    std::vector<DspFrame> drain()
    {
        std::vector<DspFrame> frames;
        while (dsp_available(dsp_) > 0) {
            DspFrame f{};
            dsp_peek(dsp_, 0, &f.left, &f.right);
            dsp_advance(dsp_, 1);
            frames.push_back(f);
        }
        return frames;
    }

    std::vector<uint8_t> aram_;
    Dsp *dsp_ = nullptr;
};

// Distances (in samples) between consecutive changes of a level sequence, with the size of each change.
struct Step {
    int interval;
    int delta;
};
std::vector<Step> steps_of(const std::vector<int> &levels)
{
    std::vector<Step> steps;
    int last_index = -1;
    for (size_t k = 1; k < levels.size(); k++) {
        if (levels[k] == levels[k - 1])
            continue;
        if (last_index >= 0)
            steps.push_back(Step{static_cast<int>(k) - last_index, levels[k] - levels[k - 1]});
        last_index = static_cast<int>(k);
    }
    return steps;
}

TEST(DspTables, GaussTableHasTheDocumentedShape)
{
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(gaussValues[k], 0) << k;
    EXPECT_EQ(gaussValues[16], 1);
    EXPECT_EQ(gaussValues[509], 1304);
    EXPECT_EQ(gaussValues[510], 1305);
    EXPECT_EQ(gaussValues[511], 1305);
    for (int k = 1; k < 512; k++)
        EXPECT_LE(gaussValues[k - 1], gaussValues[k]) << k;
    // The four weights of every position sum to 2048 give or take one.
    for (int i = 0; i < 256; i++) {
        int sum = gaussValues[i] + gaussValues[255 - i] + gaussValues[256 + i] + gaussValues[511 - i];
        EXPECT_GE(sum, 2047) << i;
        EXPECT_LE(sum, 2049) << i;
    }
    EXPECT_EQ(gaussValues[255], 370);
    EXPECT_EQ(gaussValues[256], 374);
}

TEST_F(DspTest, ResetStateIsSilentAndSoftReset)
{
    EXPECT_EQ(dsp_read(dsp_, kDspRegEndx), 0xFF);
    EXPECT_EQ(dsp_->mute, 1);
    EXPECT_EQ(dsp_->softReset, 1);
    EXPECT_EQ(dsp_->noiseSample, -16384);
    EXPECT_EQ(dsp_->echoLength, 1);
    EXPECT_EQ(dsp_->echoRemain, 1);
    EXPECT_EQ(dsp_available(dsp_), 0u);
    run(10);
    for (const DspFrame &f : drain()) {
        EXPECT_EQ(f.left, 0);
        EXPECT_EQ(f.right, 0);
    }
}

TEST_F(DspTest, RegisterWritesDecodeIntoVoiceAndGlobalState)
{
    write(0x12, 0x34);  // voice 1 P(L)
    write(0x13, 0xFF);  // P(H): 14 bits kept
    EXPECT_EQ(dsp_->voices[1].pitch, 0x3F34);
    write(0x25, 0x8F);  // voice 2 ADSR1: attack 15, decay 0, ADSR mode
    EXPECT_EQ(dsp_->voices[2].attackRate, 1);
    EXPECT_EQ(dsp_->voices[2].decayRate, 64);
    EXPECT_EQ(dsp_->voices[2].useGain, 0);
    write(0x25, 0x7A);  // attack 10, decay 7, GAIN mode
    EXPECT_EQ(dsp_->voices[2].attackRate, 20);
    EXPECT_EQ(dsp_->voices[2].decayRate, 2);
    EXPECT_EQ(dsp_->voices[2].useGain, 1);
    write(0x36, 0x5F);  // voice 3 ADSR2: sustain level 2, rate 31
    EXPECT_EQ(dsp_->voices[3].sustainLevel, 0x300);
    EXPECT_EQ(dsp_->voices[3].sustainRate, 1);
    write(0x47, 0x7F);  // voice 4 direct GAIN
    EXPECT_EQ(dsp_->voices[4].directGain, 1);
    EXPECT_EQ(dsp_->voices[4].gainValue, 0x7F0);
    write(0x47, 0xE9);  // mode 3, rate 9
    EXPECT_EQ(dsp_->voices[4].directGain, 0);
    EXPECT_EQ(dsp_->voices[4].gainMode, 3);
    EXPECT_EQ(dsp_->voices[4].gainRate, 320);
    EXPECT_EQ(dsp_->voices[4].gainValue, 0x7F0);  // untouched by a mode write
    write(0x5F, 0x81);
    EXPECT_EQ(dsp_->firValues[5], -127);

    write(kDspRegFlg, 0x3F);
    EXPECT_EQ(dsp_->softReset, 0);
    EXPECT_EQ(dsp_->mute, 0);
    EXPECT_EQ(dsp_->echoWrites, 0);
    EXPECT_EQ(dsp_->noiseRate, 1);
    write(kDspRegEsa, 0xFF);
    EXPECT_EQ(dsp_->echoBufferAdr, 0xFF00);
    write(kDspRegEdl, 0xF3);
    EXPECT_EQ(dsp_->echoLength, 3 * 512);
    write(kDspRegEdl, 0x10);
    EXPECT_EQ(dsp_->echoLength, 1);
    write(kDspRegEon, 0xA5);
    write(kDspRegNon, 0x0F);
    write(kDspRegPmon, 0xF0);
    for (int v = 0; v < 8; v++) {
        EXPECT_EQ(dsp_->voices[v].echoEnable, (0xA5 >> v) & 1) << v;
        EXPECT_EQ(dsp_->voices[v].useNoise, (0x0F >> v) & 1) << v;
        EXPECT_EQ(dsp_->voices[v].pitchModulation, (0xF0 >> v) & 1) << v;
    }
    EXPECT_EQ(dsp_read(dsp_, 0x5F), 0x81);
    EXPECT_EQ(dsp_read(dsp_, 0xDF), 0x81);  // the register number is taken modulo $80

    write(kDspRegEndx, 0x55);  // any value acknowledges every end flag
    EXPECT_EQ(dsp_read(dsp_, kDspRegEndx), 0);
}

TEST_F(DspTest, OutputRingDropsTheFrameWhenFull)
{
    dsp_->ringRead = 0xFFFFF000u;  // cursors wrap; only their difference counts
    dsp_->ringWrite = dsp_->ringRead + 8191;
    run(1);
    EXPECT_EQ(dsp_available(dsp_), 8192u);
    uint32_t full = dsp_->ringWrite;
    run(1);
    EXPECT_EQ(dsp_->ringWrite, full);
    EXPECT_EQ(dsp_available(dsp_), 8192u);
}

TEST_F(DspTest, ConsumerOperationsClampToWhatWaits)
{
    for (uint32_t k = 0; k < 8192; k++)
        dsp_->outputRing[k] = DspFrame{static_cast<int16_t>(k), static_cast<int16_t>(-static_cast<int32_t>(k))};
    dsp_->ringRead = 8190;  // reads wrap over the end of the ring
    dsp_->ringWrite = 8190 + 6;

    int16_t l = 0;
    int16_t r = 0;
    dsp_peek(dsp_, 3, &l, &r);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(r, -1);

    int16_t out[2 * 10] = {};
    EXPECT_EQ(dsp_getSamples(dsp_, out, 0), 0);
    EXPECT_EQ(dsp_getSamples(dsp_, out, -5), 0);
    EXPECT_EQ(dsp_getSamples(dsp_, out, 4), 4);
    const int16_t expected[] = {8190, -8190, 8191, -8191, 0, 0, 1, -1};
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(out[k], expected[k]) << k;
    EXPECT_EQ(dsp_available(dsp_), 2u);
    EXPECT_EQ(dsp_getSamples(dsp_, out, 10), 2);
    EXPECT_EQ(dsp_available(dsp_), 0u);

    dsp_->ringWrite += 5;
    dsp_advance(dsp_, 100);
    EXPECT_EQ(dsp_available(dsp_), 0u);
    EXPECT_EQ(dsp_->ringRead, dsp_->ringWrite);

    dsp_->ringWrite += 20;
    EXPECT_EQ(dsp_trimSamples(dsp_, 50), 0u);
    EXPECT_EQ(dsp_trimSamples(dsp_, 8), 12u);
    EXPECT_EQ(dsp_available(dsp_), 8u);
    EXPECT_EQ(dsp_trimSamples(dsp_, 0), 8u);
    EXPECT_EQ(dsp_available(dsp_), 0u);
}

TEST_F(DspTest, ProducerCursorRewindsButNeverBehindTheReader)
{
    EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);
    dsp_output_ring_set_write(nullptr, 5);  // no effect, no crash

    dsp_->ringRead = 100;
    dsp_->ringWrite = 400;
    EXPECT_EQ(dsp_output_ring_write(dsp_), 400u);

    struct Case {
        uint32_t cursor;
        uint32_t expected;
    };
    const Case cases[] = {
        {250, 250},           // run-ahead rewind
        {100, 100},           // to the reader: empty
        {50, 100},            // behind the reader: clamped to it
        {100 + 8192, 8292},   // a full ring ahead is still valid
        {100 + 8193, 400},    // beyond a full ring: refused, stale frames would replay
        {0x80000000u, 400},   // far away either way
    };
    for (const Case &c : cases) {
        dsp_->ringWrite = 400;
        dsp_output_ring_set_write(dsp_, c.cursor);
        EXPECT_EQ(dsp_->ringWrite, c.expected) << c.cursor;
    }
}

TEST_F(DspTest, OutputRingSnapshotRoundTrips)
{
    power_up();
    write(0x00, 0x7F);
    write(0x01, 0x40);
    write(0x02, 0x00);
    write(0x03, 0x08);
    write(0x05, 0x8F);
    write(0x07, 0x7F);
    key_on(0);
    run(500);
    dsp_advance(dsp_, 123);

    auto saved = std::make_unique<DspOutputRingSnapshot>();
    dsp_output_ring_save(dsp_, saved.get());
    EXPECT_EQ(saved->ringWrite, dsp_->ringWrite);
    EXPECT_EQ(saved->ringRead, 123u);
    std::vector<DspFrame> before = drain();
    run(300);

    dsp_output_ring_restore(dsp_, saved.get());
    EXPECT_EQ(drain().size(), before.size());
    dsp_output_ring_restore(dsp_, saved.get());
    std::vector<DspFrame> after = drain();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), before.size() * sizeof(DspFrame)), 0);

    dsp_output_ring_save(dsp_, nullptr);
    dsp_output_ring_restore(nullptr, saved.get());
    dsp_output_ring_restore(dsp_, nullptr);

    // A copy whose cursors are further apart than the ring never offers more than one lap.
    saved->ringRead = 0;
    saved->ringWrite = 20000;
    dsp_output_ring_restore(dsp_, saved.get());
    EXPECT_EQ(dsp_available(dsp_), 8192u);
}

// Sets voice 0 up to decode one block at `address` in its next sample, with the given history.
void arm_decode(Dsp *dsp, uint16_t address, int16_t old, int16_t older)
{
    DspVoice &v = dsp->voices[0];
    v.decodeOffset = address;
    v.previousFlags = 0;
    v.pitch = 0x1000;
    v.pitchCounter = 0xF000;
    v.old = old;
    v.older = older;
}

TEST_F(DspTest, BrrDecodesShiftsAndFiltersWithTheChipsWrap)
{
    struct Case {
        const char *name;
        uint8_t header;
        uint8_t data;  // every byte of the block
        int16_t old;
        int16_t older;
        int16_t first;   // decodeBuffer[3]
        int16_t second;  // decodeBuffer[4]
    };
    const Case cases[] = {
        {"shift 12 filter 0", 0xC0, 0x7F, 0, 0, 14336, -2048},
        {"shift 0 halves", 0x00, 0x7F, 0, 0, 3, -1},
        {"shift 13 keeps the sign only", 0xD0, 0x7F, 0, 0, 0, -2048},
        {"shift 15 keeps the sign only", 0xF0, 0x97, 0, 0, -2048, 0},
        // 7 << 12 >> 1 = 14336; + old 16000 - 1000 = 29336, wraps within 15 bits.
        {"filter 1 wraps at bit 14", 0xC4, 0x77, 16000, 0, 29336 - 32768, 0},
        // 14336 + 2*16383 + (-49149 >> 5) - 0 + 0 is beyond 16 bits: clamps to 32767, wraps to -1.
        {"filter 2 clamps then wraps", 0xC8, 0x77, 16383, 0, -1, 0},
        // 0 + 2*100 + (-1300 >> 6) - 50 + (150 >> 4) = 200 - 21 - 50 + 9 = 138.
        {"filter 3", 0x0C, 0x00, 100, 50, 138, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        aram_[0x2000] = c.header;
        for (int k = 1; k < 9; k++)
            aram_[0x2000 + k] = c.data;
        arm_decode(dsp_, 0x2000, c.old, c.older);
        run(1);
        const DspVoice &v = dsp_->voices[0];
        EXPECT_EQ(v.decodeBuffer[3], c.first);
        if (c.second != 0 || (c.header & 0x0C) == 0) {
            EXPECT_EQ(v.decodeBuffer[4], c.second);
        }
        EXPECT_EQ(v.decodeOffset, 0x2009);
        EXPECT_EQ(v.old, v.decodeBuffer[18]);
        EXPECT_EQ(v.older, v.decodeBuffer[17]);
    }
}

TEST_F(DspTest, BrrBlockAtTheTopOfAudioRamWrapsToZero)
{
    aram_[0xFFFC] = 0xC0;
    aram_[0xFFFD] = 0x70;
    for (int k = 0; k < 5; k++)
        aram_[k] = 0x10;
    arm_decode(dsp_, 0xFFFC, 0, 0);
    run(1);
    EXPECT_EQ(dsp_->voices[0].decodeBuffer[3], 14336);
    EXPECT_EQ(dsp_->voices[0].decodeBuffer[18], 0);
    EXPECT_EQ(dsp_->voices[0].decodeBuffer[17], 2048);
    EXPECT_EQ(dsp_->voices[0].decodeOffset, 0x0005);
}

TEST_F(DspTest, InterpolationCentresOnTheSecondTap)
{
    DspVoice &v = dsp_->voices[0];
    for (int k = 0; k < static_cast<int>(kDspDecodeBufferSize); k++)
        v.decodeBuffer[k] = 1000;
    // A flat input comes out as it went in (weights sum to 2048, then halved), give or take
    // the table's rounding.
    EXPECT_NEAR(dsp_getSample(dsp_, 0, 0, 0), 1000, 2);
    EXPECT_NEAR(dsp_getSample(dsp_, 0, 7, 200), 1000, 2);

    std::memset(v.decodeBuffer, 0, sizeof v.decodeBuffer);
    v.decodeBuffer[5] = 16000;  // an impulse at index 5 seen from window 4 (it is b1)
    EXPECT_EQ(dsp_getSample(dsp_, 0, 4, 0), ((1305 * 16000) >> 10) >> 1);
    EXPECT_EQ(dsp_getSample(dsp_, 0, 4, 255), ((374 * 16000) >> 10) >> 1);

    // Full-scale negative input: the first three taps wrap past -32768 into a positive sum.
    for (int k = 0; k < static_cast<int>(kDspDecodeBufferSize); k++)
        v.decodeBuffer[k] = -16384;
    bool wrapped = false;
    for (int g = 0; g < 256; g++)
        wrapped = wrapped || dsp_getSample(dsp_, 0, 0, g) > 0;
    EXPECT_TRUE(wrapped);
}

TEST_F(DspTest, KeyOnActsOnlyInEvenSamplesAndCanBeWithdrawn)
{
    power_up();
    write(0x04, 0);
    ASSERT_EQ(dsp_->evenCycle, 0);
    write(kDspRegKon, 0x01);
    run(1);  // odd sample: pending
    EXPECT_EQ(dsp_->voices[0].keyOn, 1);
    EXPECT_EQ(dsp_->voices[0].decodeOffset, 0);
    run(1);
    EXPECT_EQ(dsp_->voices[0].keyOn, 0);
    EXPECT_EQ(dsp_->voices[0].decodeOffset, kSquareAddress);
    EXPECT_EQ(dsp_->voices[0].envelopeState, kDspEnvAttack);

    // A KON of 0 before the next even sample withdraws a pending key-on.
    dsp_->voices[1].decodeOffset = 0x4444;
    write(kDspRegKon, 0x02);
    write(kDspRegKon, 0x00);
    run(2);
    EXPECT_EQ(dsp_->voices[1].decodeOffset, 0x4444);

    // A pending key-on waits while KOFF holds the voice.
    write(kDspRegKoff, 0x02);
    write(kDspRegKon, 0x02);
    run(4);
    EXPECT_EQ(dsp_->voices[1].keyOn, 1);
    EXPECT_EQ(dsp_->voices[1].envelopeState, kDspEnvRelease);
    write(kDspRegKoff, 0x00);
    run(2);
    EXPECT_EQ(dsp_->voices[1].keyOn, 0);
    EXPECT_EQ(dsp_->voices[1].envelopeState, kDspEnvAttack);
}

TEST_F(DspTest, SoftResetForcesReleaseAtZero)
{
    power_up();
    write(0x05, 0x8F);
    key_on(0);
    run(4);
    EXPECT_GT(dsp_->voices[0].gain, 0);
    write(kDspRegFlg, 0xA0);
    run(1);
    EXPECT_EQ(dsp_->voices[0].gain, 0);
    EXPECT_EQ(dsp_->voices[0].envelopeState, kDspEnvRelease);
    EXPECT_EQ(dsp_read(dsp_, 0x08), 0);  // ENVX
}

TEST_F(DspTest, AttackStepsAtItsDocumentedRate)
{
    struct Case {
        uint8_t attack;
        int interval;
    };
    const Case cases[] = {{0, 2048}, {5, 192}, {10, 20}, {14, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attack));
        dsp_reset(dsp_);
        power_up();
        write(0x05, static_cast<uint8_t>(0x80 | c.attack));
        key_on(0);
        std::vector<Step> steps = steps_of(record_gain(c.interval * 5 + 2));
        ASSERT_GE(steps.size(), 3u);
        for (const Step &s : steps) {
            EXPECT_EQ(s.interval, c.interval);
            EXPECT_EQ(s.delta, 32);
        }
    }
}

TEST_F(DspTest, FastestAttackReachesFullLevelInTwoStepsThenDecays)
{
    power_up();
    write(0x05, 0x8F);  // attack 15, decay rate 0 (64 samples)
    write(0x06, 0x60);  // sustain level 3 ($400), sustain rate 0 (hold)
    key_on(0);
    EXPECT_EQ(dsp_->voices[0].gain, 1024);  // the keyed sample already steps
    EXPECT_EQ(record_gain(1)[0], 0x7FF);
    EXPECT_EQ(dsp_->voices[0].envelopeState, kDspEnvDecay);
    EXPECT_EQ(dsp_read(dsp_, 0x08), 0x7F);

    std::vector<int> decay = record_gain(64 * 200);
    std::vector<Step> steps = steps_of(decay);
    ASSERT_FALSE(steps.empty());
    for (const Step &s : steps) {
        EXPECT_EQ(s.interval, 64);
        EXPECT_LT(s.delta, 0);
    }
    // Exponential: each step takes ((level - 1) >> 8) + 1.
    EXPECT_EQ(dsp_->voices[0].envelopeState, kDspEnvSustain);
    EXPECT_LT(dsp_->voices[0].gain, 0x400);
    EXPECT_GE(dsp_->voices[0].gain, 0x400 - 4);
    int held = dsp_->voices[0].gain;
    run(5000);
    EXPECT_EQ(dsp_->voices[0].gain, held);  // sustain rate 0 holds
}

TEST_F(DspTest, SustainDecreasesExponentiallyAtItsRate)
{
    power_up();
    write(0x05, 0xFF);  // attack 15, decay 7 (2 samples)
    write(0x06, 0xE2);  // sustain level $800: the first decay step passes it; sustain rate 2 (1536)
    key_on(0);
    run(4);
    ASSERT_EQ(dsp_->voices[0].envelopeState, kDspEnvSustain);
    std::vector<Step> steps = steps_of(record_gain(1536 * 4 + 2));
    ASSERT_GE(steps.size(), 3u);
    for (const Step &s : steps)
        EXPECT_EQ(s.interval, 1536);
}

TEST_F(DspTest, GainModesStepAsDocumented)
{
    power_up();
    write(0x05, 0x00);  // GAIN mode
    write(0x07, 0x7F);  // direct: $7F0 at the next sample
    key_on(0);
    EXPECT_EQ(dsp_->voices[0].gain, 0x7F0);

    write(0x07, 0x9C);  // linear decrease, rate 28 (4 samples)
    std::vector<Step> steps = steps_of(record_gain(4 * 6 + 1));
    for (const Step &s : steps) {
        EXPECT_EQ(s.interval, 4);
        EXPECT_EQ(s.delta, -32);
    }

    dsp_->voices[0].gain = 0x200;
    write(0x07, 0xBF);  // exponential decrease, every sample
    run(1);
    EXPECT_EQ(dsp_->voices[0].gain, 0x200 - 2);

    dsp_->voices[0].gain = 0x7F0;
    write(0x07, 0xDF);  // linear increase, ceiling $7FF
    run(1);
    EXPECT_EQ(dsp_->voices[0].gain, 0x7FF);

    dsp_->voices[0].gain = 0x5C0;
    write(0x07, 0xFF);  // bent line: 32 below $600, 8 from there on
    std::vector<int> bent = record_gain(6);
    EXPECT_EQ(bent, (std::vector<int>{0x5E0, 0x600, 0x608, 0x610, 0x618, 0x620}));
    dsp_->voices[0].gain = 0x7FC;
    run(1);
    EXPECT_EQ(dsp_->voices[0].gain, 0x7FF);
}

TEST_F(DspTest, ReleaseFallsByEightPerSample)
{
    power_up();
    write(0x05, 0x00);
    write(0x07, 0x7F);
    key_on(0);
    write(kDspRegKoff, 0x01);
    run(1);  // odd sample: KOFF waits
    EXPECT_EQ(dsp_->voices[0].gain, 0x7F0);
    std::vector<int> levels = record_gain(4);
    EXPECT_EQ(levels, (std::vector<int>{0x7F0 - 8, 0x7F0 - 16, 0x7F0 - 24, 0x7F0 - 32}));
    run(400);
    EXPECT_EQ(dsp_->voices[0].gain, 0);
}

TEST_F(DspTest, EndBlockSetsEndxAndSilencesOrLoops)
{
    power_up();
    write(0x00, 0x7F);
    write(0x05, 0x8F);
    write(0x03, 0x10);  // one BRR sample per output sample: a block every 16
    write(0x14, 1);     // voice 1 plays the end-without-loop block
    write(0x15, 0x8F);
    write(0x13, 0x10);
    write(kDspRegEndx, 0);
    key_on(0);
    write(kDspRegKon, 0x02);
    run(2);
    ASSERT_EQ(dsp_->voices[1].envelopeState, kDspEnvAttack);
    run(40);
    EXPECT_EQ(dsp_read(dsp_, kDspRegEndx), 0x03);
    EXPECT_EQ(dsp_->voices[0].decodeOffset, kSquareAddress + 9);  // looped back and decoded again
    EXPECT_GT(dsp_->voices[0].gain, 0);
    EXPECT_EQ(dsp_->voices[1].envelopeState, kDspEnvRelease);
    EXPECT_EQ(dsp_->voices[1].gain, 0);
}

TEST_F(DspTest, NoiseStartsAtMinus16384AndRunsTheFullLfsr)
{
    power_up();
    write(0x05, 0x00);
    write(0x07, 0x7F);
    write(kDspRegNon, 0x01);
    key_on(0);
    run(1);
    EXPECT_EQ(dsp_->voices[0].sampleOut, (-16384 * 0x7F0) >> 11);

    write(kDspRegFlg, 0x20 | 31);  // a step every sample
    run(1);
    EXPECT_EQ(dsp_->noiseSample, 0x2000);  // bit 0 ^ bit 1 of $4000 is 0
    int16_t start = dsp_->noiseSample;
    int period = 0;
    do {
        run(1);
        period++;
    } while (dsp_->noiseSample != start && period < 40000);
    EXPECT_EQ(period, 32767);  // maximal length 15-bit LFSR

    write(kDspRegFlg, 0x20 | 29);  // rate 3
    int16_t held = dsp_->noiseSample;
    dsp_->noiseCounter = 0;
    run(2);
    EXPECT_EQ(dsp_->noiseSample, held);
    run(1);
    EXPECT_NE(dsp_->noiseSample, held);
}

TEST_F(DspTest, PitchModulationScalesByThePreviousVoicesOutput)
{
    power_up();
    DspVoice &v0 = dsp_->voices[0];
    for (int16_t &s : v0.decodeBuffer)
        s = 16000;
    v0.useGain = 1;
    v0.directGain = 1;
    v0.gainValue = 0x7F0;
    v0.gain = 0x7F0;
    v0.envelopeState = kDspEnvAttack;
    write(0x12, 0x00);
    write(0x13, 0x08);  // voice 1 pitch $800
    write(0x33, 0x08);  // voice 3 the same, unmodulated
    write(kDspRegPmon, 0x03);  // voice 0's bit is never used
    run(1);
    int32_t out0 = v0.sampleOut;
    ASSERT_GT(out0, 7000);
    uint16_t expected = static_cast<uint16_t>((((out0 >> 4) + 0x400) * 0x800) >> 10);
    EXPECT_EQ(dsp_->voices[1].pitchCounter, expected);
    EXPECT_EQ(dsp_->voices[3].pitchCounter, 0x800);
    EXPECT_EQ(v0.pitchCounter, 0);

    write(0x13, 0x3F);  // a large pitch is limited to $3FFF
    dsp_->voices[1].pitchCounter = 0;
    run(1);
    EXPECT_EQ(dsp_->voices[1].pitchCounter, 0x3FFF);
}

TEST_F(DspTest, EchoFirAndVolumeReachTheOutput)
{
    power_up();  // echo writes off: the buffer keeps what we put there
    write(kDspRegEsa, 0x80);
    write(kDspRegEdl, 0x00);
    aram_[0x8000] = 0x00;
    aram_[0x8001] = 0x40;  // left  $4000 -> history $2000
    aram_[0x8002] = 0x00;
    aram_[0x8003] = 0xC0;  // right -$4000 -> history -$2000
    write(0x7F, 64);       // newest tap at unity
    write(kDspRegEvolL, 0x7F);
    write(kDspRegEvolR, 0x40);
    run(1);
    std::vector<DspFrame> frames = drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].left, (0x2000 * 127) >> 7);
    EXPECT_EQ(frames[0].right, (-0x2000 * 64) >> 7);

    // The oldest tap (coefficient 0) sees the same entry seven samples later.
    write(0x7F, 0);
    write(0x0F, 64);
    run(6);
    EXPECT_EQ(drain().back().left, 0);
    run(1);
    EXPECT_EQ(drain().back().left, (0x2000 * 127) >> 7);

    // Mute silences echo and voices alike.
    write(kDspRegFlg, 0x60);
    run(1);
    EXPECT_EQ(drain().back().left, 0);
}

TEST_F(DspTest, EchoWriteAddsFeedbackAndClearsBitZero)
{
    power_up();
    write(kDspRegFlg, 0x00);  // echo writes on
    write(kDspRegEsa, 0x80);
    write(kDspRegEdl, 0x00);
    write(0x7F, 64);
    write(kDspRegEfb, 0x40);  // half feedback
    aram_[0x8000] = 0x01;
    aram_[0x8001] = 0x10;  // $1001 -> history $800, echo $800
    run(1);
    // w = 0 (no voice) + ($800 * 64 >> 7) = $400, bit 0 cleared.
    EXPECT_EQ(aram_[0x8000], 0x00);
    EXPECT_EQ(aram_[0x8001], 0x04);
}

TEST_F(DspTest, EchoBufferLengthsAndWrapAtTheTopOfAudioRam)
{
    struct Case {
        uint8_t esa;
        uint8_t edl;
        uint32_t entries;
    };
    const Case cases[] = {{0x80, 0, 1}, {0x20, 15, 7680}, {0xFF, 1, 512}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edl));
        dsp_reset(dsp_);
        std::fill(aram_.begin(), aram_.end(), 0xAA);
        power_up();
        write(kDspRegFlg, 0x00);
        write(kDspRegEsa, c.esa);
        write(kDspRegEdl, c.edl);
        run(1);  // the reset pass of one entry ends here; the new length applies from now
        std::fill(aram_.begin(), aram_.end(), 0xAA);
        run(static_cast<int>(c.entries) * 2);
        EXPECT_EQ(dsp_->echoBufferIndex, 0);
        // Exactly entries * 4 bytes from ESA on (wrapping at $FFFF) were overwritten with silence.
        uint32_t written = 0;
        for (uint32_t a = 0; a < 0x10000; a++)
            written += aram_[a] != 0xAA;
        EXPECT_EQ(written, c.entries * 4);
        uint32_t last = (c.esa * 256u + c.entries * 4 - 1) & 0xFFFF;
        EXPECT_EQ(aram_[c.esa * 256u], 0);
        EXPECT_EQ(aram_[last], 0);
        EXPECT_EQ(aram_[(last + 1) & 0xFFFF], 0xAA);
    }
}

TEST_F(DspTest, NewEchoLengthWaitsForTheEndOfThePass)
{
    power_up();
    write(kDspRegEdl, 0x01);
    run(1);
    ASSERT_EQ(dsp_->echoRemain, 512);
    run(10);
    write(kDspRegEdl, 0x00);
    EXPECT_EQ(dsp_->echoLength, 1);
    run(501);
    EXPECT_EQ(dsp_->echoBufferIndex, 511);
    run(1);
    EXPECT_EQ(dsp_->echoBufferIndex, 0);
    run(5);
    EXPECT_EQ(dsp_->echoBufferIndex, 0);
    EXPECT_EQ(dsp_->echoRemain, 1);
}

// Voice 0 on the looping square wave: 16 BRR samples per period, `pitch` per output sample.
void program_square_voice(Dsp *dsp, uint16_t pitch)
{
    const uint8_t writes[][2] = {
        {kDspRegFlg, 0x20}, {kDspRegDir, kDirAddress >> 8}, {kDspRegMvolL, 0x7F}, {kDspRegMvolR, 0x7F},
        {0x00, 0x7F},       {0x01, 0x7F},                   {0x02, static_cast<uint8_t>(pitch & 0xFF)},
        {0x03, static_cast<uint8_t>(pitch >> 8)},            {0x04, 0x00},         {0x05, 0x8F},
        {0x06, 0xE0},
    };
    for (const auto &w : writes)
        dsp_write(dsp, w[0], w[1]);
}

TEST_F(DspTest, SaveBlockIs33664BytesAndRoundTrips)
{
    program_square_voice(dsp_, 0x0555);
    write(kDspRegEon, 0x01);
    write(kDspRegEsa, 0x40);
    write(kDspRegEdl, 0x02);
    write(kDspRegFlg, 0x00);
    write(kDspRegEfb, 0x50);
    write(kDspRegEvolL, 0x30);
    write(0x7F, 0x40);
    key_on(0);
    run(777);
    dsp_advance(dsp_, 100);

    MemorySaveLoadStream counter = memory_stream_counter();
    dsp_saveload(dsp_, &counter.base);
    EXPECT_EQ(counter.position, kDspStateBlockSize);

    std::vector<uint8_t> block(kDspStateBlockSize);
    MemorySaveLoadStream writer = memory_stream_writer(block.data(), block.size());
    dsp_saveload(dsp_, &writer.base);
    ASSERT_FALSE(RtlStateStreamFailed(&writer.base));
    // Spot-check the layout: DIR at 816, voice 0's pitch at 128, FLG at 108, cursors at 33,652.
    EXPECT_EQ(block[816] | block[817] << 8, kDirAddress);
    EXPECT_EQ(block[128] | block[129] << 8, 0x0555);
    EXPECT_EQ(block[kDspRegFlg], 0x00);
    uint32_t write_cursor = 0;
    uint32_t read_cursor = 0;
    std::memcpy(&write_cursor, &block[33652], 4);
    std::memcpy(&read_cursor, &block[33656], 4);
    EXPECT_EQ(write_cursor, dsp_->ringWrite);
    EXPECT_EQ(read_cursor, 100u);

    std::vector<uint8_t> aram_copy = aram_;
    run(2000);
    std::vector<DspFrame> expected = drain();

    Dsp *other = dsp_init(aram_copy.data());
    ASSERT_NE(other, nullptr);
    MemorySaveLoadStream reader = memory_stream_reader(block.data(), block.size());
    dsp_saveload(other, &reader.base);
    ASSERT_FALSE(RtlStateStreamFailed(&reader.base));
    for (int k = 0; k < 2000; k++)
        dsp_cycle(other);
    std::vector<DspFrame> got;
    while (dsp_available(other) > 0) {
        DspFrame f{};
        dsp_peek(other, 0, &f.left, &f.right);
        dsp_advance(other, 1);
        got.push_back(f);
    }
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(DspFrame)), 0);
    EXPECT_EQ(aram_copy, aram_);  // echo writes landed identically

    // A block whose cursors lie more than a ring apart loads with at most one lap waiting.
    uint32_t far = 0;
    std::memcpy(&block[33656], &far, 4);
    write_cursor = 50000;
    std::memcpy(&block[33652], &write_cursor, 4);
    MemorySaveLoadStream bad = memory_stream_reader(block.data(), block.size());
    dsp_saveload(other, &bad.base);
    EXPECT_EQ(dsp_available(other), 8192u);

    // A short stream fails without reading past its end.
    MemorySaveLoadStream short_reader = memory_stream_reader(block.data(), 1000);
    dsp_saveload(other, &short_reader.base);
    EXPECT_TRUE(RtlStateStreamFailed(&short_reader.base));
    dsp_free(other);
}

// Rising zero crossings of the left channel.
std::vector<size_t> rising_crossings(const std::vector<int16_t> &left)
{
    std::vector<size_t> at;
    for (size_t k = 1; k < left.size(); k++)
        if (left[k - 1] < 0 && left[k] >= 0)
            at.push_back(k);
    return at;
}

void put_le(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; k++)
        out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// 16-bit stereo PCM WAV at the S-DSP's rate.
std::vector<uint8_t> wav_bytes(const std::vector<int16_t> &interleaved)
{
    const uint32_t rate = 32000;
    const uint32_t data_size = static_cast<uint32_t>(interleaved.size() * 2);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put_le(out, 36 + data_size, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, 2, 2);  // stereo
    put_le(out, rate, 4);
    put_le(out, rate * 4, 4);
    put_le(out, 4, 2);
    put_le(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, data_size, 4);
    for (int16_t s : interleaved)
        put_le(out, static_cast<uint16_t>(s), 2);
    return out;
}

// The SPC700 writes the S-DSP registers through $F2/$F3 and keys the voice on, then spins.
std::vector<uint8_t> square_wave_program(uint16_t pitch)
{
    const uint8_t writes[][2] = {
        {kDspRegFlg, 0x20}, {kDspRegDir, kDirAddress >> 8}, {kDspRegMvolL, 0x7F}, {kDspRegMvolR, 0x7F},
        {0x00, 0x60},       {0x01, 0x60},                   {0x02, static_cast<uint8_t>(pitch & 0xFF)},
        {0x03, static_cast<uint8_t>(pitch >> 8)},            {0x04, 0x00},         {0x05, 0x8F},
        {0x06, 0xE0},       {kDspRegKoff, 0x00},            {kDspRegKon, 0x01},
    };
    std::vector<uint8_t> code;
    for (const auto &w : writes) {
        code.insert(code.end(), {0x8F, w[0], 0xF2});  // MOV $F2,#reg
        code.insert(code.end(), {0x8F, w[1], 0xF3});  // MOV $F3,#value
    }
    code.insert(code.end(), {0x2F, 0xFE});  // BRA to itself
    return code;
}

TEST(DspThroughSpc, SquareWaveKeyedByAnSpcProgramHasItsPeriodAndIsWrittenAsWav)
{
    Apu *apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    put_square_block(apu->ram, kSquareAddress, 3);
    put_directory_entry(apu->ram, 0, kSquareAddress, kSquareAddress);
    const uint16_t pitch = 0x0400;  // 1/4 BRR sample per output sample: 64 samples a period, 500 Hz
    std::vector<uint8_t> code = square_wave_program(pitch);
    std::memcpy(&apu->ram[0x0400], code.data(), code.size());
    apu->spc->pc = 0x0400;  // skip the boot ROM's upload handshake

    std::vector<int16_t> interleaved;
    std::vector<int16_t> left;
    std::vector<int16_t> chunk(2 * 512);
    const int seconds_of_cycles = 32000 * 32;
    for (int cycle = 0; cycle < seconds_of_cycles; cycle++) {
        apu_cycle(apu);
        if (dsp_available(apu->dsp) >= 512) {
            int got = dsp_getSamples(apu->dsp, chunk.data(), 512);
            interleaved.insert(interleaved.end(), chunk.begin(), chunk.begin() + 2 * got);
        }
    }
    int got = dsp_getSamples(apu->dsp, chunk.data(), 512);
    interleaved.insert(interleaved.end(), chunk.begin(), chunk.begin() + 2 * got);
    ASSERT_EQ(interleaved.size(), 2u * 32000);
    EXPECT_EQ(dsp_read(apu->dsp, 0x00), 0x60);  // the program's writes reached the register file
    for (size_t k = 0; k < interleaved.size(); k += 2)
        left.push_back(interleaved[k]);

    std::vector<size_t> crossings = rising_crossings(left);
    ASSERT_GT(crossings.size(), 400u);
    for (size_t k = 1; k < crossings.size(); k++)
        EXPECT_EQ(crossings[k] - crossings[k - 1], 64u) << k;
    int peak = 0;
    for (int16_t s : left)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 2000);
    for (size_t k = 0; k < interleaved.size(); k += 2)
        ASSERT_EQ(interleaved[k], interleaved[k + 1]);  // equal volumes: a centred voice

    // Kept beside the test executable to listen to.
    const std::filesystem::path wav = std::filesystem::current_path() / "dsp_square_wave_500hz.wav";
    std::vector<uint8_t> bytes = wav_bytes(interleaved);
    testsupport::write_file(wav, bytes);
    std::vector<uint8_t> back = testsupport::read_file(wav);
    ASSERT_EQ(back.size(), 44u + 32000u * 4u);
    EXPECT_EQ(std::string(back.begin(), back.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(back.begin() + 8, back.begin() + 12), "WAVE");
    EXPECT_EQ(back, bytes);
    apu_free(apu);
}

}  // namespace
