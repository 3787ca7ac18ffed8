// DSP-1 chip through the real cartridge: the bus window, the firmware-free host protocol byte by byte
// (busy times, raster repetition, the same-clock rule, the stop and its dump), snapshots and loaded
// blocks, the firmware search and image format, the interpreter on hand-assembled microcode, the clock,
// reset, and a DMA transfer over the data register.
#include "chips/dsp1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chips/dsp1_fixture.h"
#include "console/machine_fixture.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"

namespace {

using namespace dsp1test;

// install_switches runs during static initialisation, before any test; the value is never read.
const bool kSwitchesInstalled = install_switches(false);

// The stderr line printed when the search finds nothing; tests compare it verbatim, including the
// trailing newline.
const char kNoFirmwareLine[] =
    "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and request firmware.\n";

// Splits on newlines. getline produces no empty last piece after a trailing newline, so "a\nb\n"
// gives two lines.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Two passes: a counting stream measures the snapshot, then a writer of exactly that size takes
// it. writer.failed would mean the second pass wrote more than the first one counted.
std::vector<uint8_t> save_cart(Cart *cart)
{
    MemorySaveLoadStream counter = memory_stream_counter();
    cart_saveload(cart, &counter.base);
    std::vector<uint8_t> bytes(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(bytes.data(), bytes.size());
    cart_saveload(cart, &writer.base);
    EXPECT_FALSE(writer.failed);
    return bytes;
}

// Reports whether the reader stayed within the bytes. A stream shorter than the snapshot fails,
// and SnapshotMidCommandContinuesThatCommand checks that such a load leaves the cartridge as it
// was.
bool load_cart(Cart *cart, const std::vector<uint8_t> &bytes)
{
    MemorySaveLoadStream reader = memory_stream_reader(bytes.data(), bytes.size());
    cart_saveload(cart, &reader.base);
    return !reader.failed;
}

// ---------------------------------------------------------------------------------------------------
// Firmware-free mode

class Dsp1Protocol : public Dsp1Cart, public ::testing::WithParamInterface<uint8_t> {
  protected:
    void SetUp() override
    {
        // Each test starts on the board type the parameter names, LoROM or HiROM.
        Dsp1Cart::SetUp();
        load(GetParam());
    }

    // Writes a command and its words as a program does, waiting for RQM before each word; returns the
    // DSP cycles RQM stayed 0 after the last byte.
    uint32_t send(uint8_t command, const std::vector<uint16_t> &inputs)
    {
        // Flags a command byte written while RQM is low.
        EXPECT_TRUE(rqm()) << "command " << int(command) << " sent while busy";
        write_data(command);
        // For a command with no inputs, the returned gap is the one after the command byte itself.
        uint32_t gap = wait_rqm();
        for (uint16_t word : inputs) {
            write_data(static_cast<uint8_t>(word));
            write_data(static_cast<uint8_t>(word >> 8));
            gap = wait_rqm();
        }
        return gap;
    }

    // Reads words low byte first, waiting for RQM before each.
    std::vector<uint16_t> receive(size_t count)
    {
        std::vector<uint16_t> out;
        for (size_t k = 0; k < count; ++k) {
            wait_rqm();
            const uint8_t lo = read_data();
            const uint8_t hi = read_data();
            out.push_back(static_cast<uint16_t>(lo | hi << 8));
        }
        return out;
    }

    // What the library gives for the same command on the test's own geometry.
    std::vector<uint16_t> expected(Dsp1HleState *geometry, uint8_t command, std::vector<uint16_t> in)
    {
        uint16_t out[4] = {};
        uint32_t count = 0;
        EXPECT_EQ(
            dsp1_hle_execute_state(geometry, command, in.data(), static_cast<uint32_t>(in.size()), out, 4, &count), 1);
        return std::vector<uint16_t>(out, out + count);
    }
};

// Every protocol test runs on both board types.
INSTANTIATE_TEST_SUITE_P(Boards, Dsp1Protocol, ::testing::Values(kCartDsp1LoRom, kCartDsp1HiRom));

TEST_P(Dsp1Protocol, LoadsIntoTheFirmwareFreeModeAndAnswersInItsWindow)
{
    EXPECT_EQ(loadErr, kNoFirmwareLine);
    EXPECT_EQ(dsp1_hle_active(chip()), 1);
    EXPECT_EQ(dsp1_firmware_loaded(chip()), 0);
    // Banks with bits 5 and 6 clear reach the chip: address bit 12 picks status (RQM | DRC) or data.
    for (uint8_t bank : {0x00, 0x1F, 0x80, 0x9F}) {
        for (uint16_t offset : {0x7000, 0x7FFF})
            EXPECT_EQ(cart_read(cart, bank, offset), 0x84) << int(bank) << " " << offset;
        for (uint16_t offset : {0x6000, 0x6FFF})
            EXPECT_EQ(cart_read(cart, bank, offset), 0x00) << int(bank) << " " << offset;
    }
    // The status register is read-only; a write there is neither a command nor counted.
    cart_write(cart, 0x80, 0x7000, 0x00);
    EXPECT_EQ(dsp1_host_writes(chip()), 0u);
    EXPECT_EQ(dsp1_command_count(chip(), 0x00), 0u);
    // Banks $20-$3F and $A0-$BF hold the save RAM at $6000-$7FFF.
    cart_write(cart, 0x20, 0x6001, 0x5A);
    EXPECT_EQ(cart_read(cart, 0xA0, 0x6001), 0x5A);
    // Neither the status write nor the save RAM access disturbed the chip.
    EXPECT_EQ(status(), 0x84);
}

TEST_P(Dsp1Protocol, MultiplyByteByByte)
{
    write_data(0x00);
    // The command byte switches to 16-bit words: DRC drops with RQM, and RQM stays low for two
    // cycles.
    EXPECT_EQ(status(), 0x00); // collecting 16-bit words, busy
    EXPECT_EQ(wait_rqm(), 2u);
    write_data(0x00);
    EXPECT_EQ(status(), 0x90); // RQM, DRS: half a word in
    write_data(0x40);
    // The second byte completes a word, which clears DRS and RQM until the chip takes it.
    EXPECT_EQ(status(), 0x00);
    EXPECT_EQ(wait_rqm(), 2u);
    write_data(0x00);
    write_data(0x40);
    EXPECT_EQ(state().hle.phase, kDsp1PhaseOutput);
    EXPECT_EQ(wait_rqm(), 4u); // the multiply's busy time
    // Output goes low byte first: 0x2000 is read as 0x00, then 0x20.
    EXPECT_EQ(read_data(), 0x00);
    EXPECT_EQ(status(), 0x90);
    EXPECT_EQ(read_data(), 0x20);
    EXPECT_EQ(status(), 0x04); // back to 8-bit transfers, still busy
    // After the last output byte the chip needs 3 cycles before RQM rises for the next command.
    EXPECT_EQ(wait_rqm(), 3u);
    EXPECT_EQ(state().hle.phase, kDsp1PhaseIdle);
    EXPECT_EQ(read_data(), 0x00); // no outputs pending

    EXPECT_EQ(send(0x20, {0x4000, 0x4000}), 4u);
    EXPECT_EQ(receive(1), std::vector<uint16_t>{0x2001});
    EXPECT_EQ(dsp1_command_count(chip(), 0x00), 1u);
    EXPECT_EQ(dsp1_command_count(chip(), 0x20), 1u);
    // Ten host writes: the command plus four input bytes for each of the two multiplies; reads are
    // not counted.
    EXPECT_EQ(dsp1_host_writes(chip()), 10u);
}

TEST_P(Dsp1Protocol, BusyTimesFollowTheCommand)
{
    Dsp1HleState geometry{};
    struct Row {
        uint8_t command;
        std::vector<uint16_t> in;
        uint32_t busy;
    };
    // The same view as the library tests' sample. The two variants change only the azimuth (to
    // 0x8000) or the first word (to 0x0800).
    const std::vector<uint16_t> view = {0x0EE0, 0x0A00, 0x0100, 0x0300, 0x0200, 0x00C0, 0x1800};
    std::vector<uint16_t> view_8000 = view;
    view_8000[5] = 0x8000;
    std::vector<uint16_t> view_0800 = view;
    view_0800[0] = 0x0800;
    // Rows run in order on one chip, so each 0x06 time depends on the 0x02 before it, and the
    // library geometry follows along through expected(). The busy time is the number of cycles RQM
    // stays low after the last input.
    const Row rows[] = {
        {0x04, {0x2000, 0x1000}, 4},
        {0x0C, {0x2000, 0x1000, 0x0800}, 4},
        {0x08, {0x0100, 0x0200, 0x0300}, 6},
        {0x18, {0x0100, 0x0200, 0x0300, 0x0100}, 6},
        {0x10, {0x1234, 0x0002}, 40},
        {0x28, {0x0300, 0x0400, 0x0000}, 65},
        {0x02, view, 517},
        {0x06, {0x0400, 0x0B00, 0x0000}, 327},
        {0x06, {0x0E60, 0x0B80, 0x0000}, 351},
        {0x06, {0x0E60, 0x0B00, 0x0000}, 353},
        {0x06, {0x0EE0, 0x0BD0, 0x0000}, 346},
        {0x06, {0x0EE0, 0x0A50, 0x0000}, 342},
        {0x06, {0x0EE0, 0x0A00, 0x0000}, 344},
        {0x06, {0x0500, 0x0A00, 0x0000}, 338},
        {0x02, view_8000, 505},
        {0x06, {0x0400, 0x0B00, 0x0000}, 339},
        {0x06, {0x0E60, 0x0B00, 0x0000}, 353},
        {0x06, {0x0EE0, 0x0B00, 0x0000}, 321},
        {0x02, view_0800, 483},
        {0x06, {0x0400, 0x0B10, 0x0000}, 334},
        {0x06, {0x0400, 0x0A00, 0x0000}, 336},
        {0x02, {0x0880, 0, 0, 0, 0x0100, 0, 0}, 529},
        {0x02, {0x0EE0, 0, 0, 0, 0x0100, 0x0010, 0}, 521},
        {0x06, {0x0EE0, 0x0BD0, 0x0000}, 298},
        {0x06, {0x0EE0, 0x0B00, 0x0000}, 338},
        {0x06, {0x0E60, 0x0B00, 0x0000}, 356},
        {0x06, {0x0400, 0x0B00, 0x0000}, 334},
        {0x02, {0x0123, 0, 0, 0, 0x0100, 0, 0}, 503},
        {0x06, {0x0EE0, 0x0BD0, 0x0000}, 338},
    };
    for (const Row &row : rows) {
        const std::vector<uint16_t> want = expected(&geometry, row.command, row.in);
        ASSERT_EQ(send(row.command, row.in), row.busy) << "command " << int(row.command) << " " << row.in[0];
        EXPECT_EQ(receive(want.size()), want) << "command " << int(row.command);
        // Every command, whatever its busy time, is followed by the same 3-cycle gap after its
        // last output byte.
        EXPECT_EQ(wait_rqm(), 3u);
    }
}

TEST_P(Dsp1Protocol, RasterRepeatsLineByLineUntilTheHostWrites)
{
    Dsp1HleState geometry{};
    const std::vector<uint16_t> view = {0x0EE0, 0x0A00, 0x0100, 0x0300, 0x0200, 0x00C0, 0x1800};
    const std::vector<uint16_t> cxcy = expected(&geometry, 0x02, view);
    // The view must be in place on the chip before raster 0x0A; without it the mode stops.
    EXPECT_EQ(send(0x02, view), 517u);
    EXPECT_EQ(receive(4), cxcy);
    wait_rqm();

    // The first line takes 130 cycles. The chip then computes the next line, Vs + 1 = 0x41, by
    // itself, at 121 cycles per line.
    EXPECT_EQ(send(0x0A, {0x0040}), 130u);
    EXPECT_EQ(receive(4), expected(&geometry, 0x0A, {0x0040}));
    // RQM drops right after the last word of a line while the next line is computed.
    EXPECT_EQ(status() & 0x80, 0);
    EXPECT_EQ(wait_rqm(), 121u); // the next line, without a new command byte
    EXPECT_EQ(receive(4), expected(&geometry, 0x0A, {0x0041}));
    EXPECT_EQ(wait_rqm(), 121u);

    // A write while the words of Vs + 2 are pending consumes a byte and ends the repetition after them.
    const std::vector<uint16_t> line = expected(&geometry, 0x0A, {0x0042});
    EXPECT_EQ(receive(1), std::vector<uint16_t>{line[0]});
    wait_rqm();
    // The write takes the place of the low byte of word 1, so the next read gives that word's high
    // byte.
    write_data(0xAA);
    EXPECT_EQ(read_data(), line[1] >> 8);
    EXPECT_EQ(receive(2), std::vector<uint16_t>(line.begin() + 2, line.end()));
    // After the last words of that line the chip is idle and takes a new command. The repeated
    // lines were not counted as further 0x0A commands.
    EXPECT_EQ(state().hle.phase, kDsp1PhaseIdle);
    EXPECT_EQ(wait_rqm(), 3u);
    EXPECT_EQ(send(0x00, {0x4000, 0x4000}), 4u);
    EXPECT_EQ(receive(1), std::vector<uint16_t>{0x2000});
    EXPECT_EQ(dsp1_command_count(chip(), 0x0A), 1u);
}

TEST_P(Dsp1Protocol, AccessesAtOneClockCountSixCyclesEach)
{
    // 1/0.5 again: mantissa 0x7FFF, exponent 1.
    EXPECT_EQ(send(0x10, {0x4000, 0x0000}), 40u);
    wait_rqm();
    EXPECT_EQ(receive(2), (std::vector<uint16_t>{0x7FFF, 0x0001}));
    wait_rqm();

    write_data(0x10);
    wait_rqm();
    // The last word is written without waiting, so the full 40-cycle busy time is still pending
    // when it is checked.
    for (uint16_t word : {0x4000, 0x0000}) {
        write_data(static_cast<uint8_t>(word));
        write_data(static_cast<uint8_t>(word >> 8));
        if (word == 0x4000)
            wait_rqm();
    }
    ASSERT_EQ(state().hle.countdown, 40u);
    // The read at a later clock costs nothing itself; only the 33 elapsed cycles come off, leaving
    // 40 - 33 = 7.
    advance_cycles(33);
    EXPECT_EQ(read_data(), 0x00); // the clock moved: 33 cycles passed, the read itself is free
    EXPECT_EQ(state().hle.countdown, 7u);
    // A second access at the same master clock is charged 6 cycles: 7 - 6 = 1.
    EXPECT_EQ(read_data(), 0x00); // same clock: 6 cycles
    EXPECT_EQ(state().hle.countdown, 1u);
    // The third same-clock access uses the last cycle and releases the result, so it reads the low
    // byte 0xFF of 0x7FFF, and the next read gives 0x7F.
    EXPECT_EQ(read_data(), 0xFF); // same clock again: released
    EXPECT_EQ(state().hle.countdown, 0u);
    EXPECT_EQ(read_data(), 0x7F);
}

TEST_P(Dsp1Protocol, NoOperationStaysIdleWithRqmLowForTwoCycles)
{
    // 0x80 has no words: the phase stays idle, and only the two-cycle RQM gap follows.
    write_data(0x80);
    EXPECT_EQ(state().hle.phase, kDsp1PhaseIdle);
    EXPECT_EQ(status(), 0x04);
    EXPECT_EQ(wait_rqm(), 2u);
    EXPECT_EQ(status(), 0x84);
    EXPECT_EQ(dsp1_command_count(chip(), 0x80), 1u);
    // 0x2000 x 0x4000 is 0.25 x 0.5 = 0.125, which is 0x1000.
    EXPECT_EQ(send(0x00, {0x2000, 0x4000}), 4u);
    EXPECT_EQ(receive(1), std::vector<uint16_t>{0x1000});
}

TEST_P(Dsp1Protocol, UnsupportedCommandStopsTheModeWithTheRingDump)
{
    // 5 multiplies of 7 data accesses each: more than the ring holds.
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(send(0x00, {0x4000, 0x4000}), 4u);
        receive(1);
        wait_rqm();
    }
    // Taken just before the bad write, so the dump's last entry must show this master clock and
    // the idle register values.
    const uint64_t clock_before = chip()->lastMaster;
    testing::internal::CaptureStderr();
    write_data(0x01);
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    // 33 lines: 32 ring entries, oldest first, the last being the write of 01 itself, followed by
    // the stop message.
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[31], "[dsp1-host] master=" + std::to_string(clock_before) +
                             " W=01 sr=84 phase=0 command=00 input_byte=0 output_byte=0");
    EXPECT_EQ(lines[32], "[dsp1] HLE stopped on unsupported or invalid command 01; provide DSP-1 firmware to continue");
    // Oldest first: 36 accesses, so the dump starts at the fifth, the first multiply's last input byte.
    EXPECT_NE(lines[0].find(" W=40 sr=90 phase=1 command=00 input_byte=3 output_byte=0"), std::string::npos)
        << lines[0];
    EXPECT_EQ(dsp1_hle_failed(chip()), 1);
    EXPECT_EQ(dsp1_hle_failed_command(chip()), 0x01);

    // Stopped for good: RQM stays 0, reads give 0, writes are recorded and ignored.
    run_cycles(100000);
    EXPECT_EQ(status(), 0x04);
    EXPECT_EQ(read_data(), 0x00);
    // The stopped chip still records the access in accessCount, but the byte is not counted as
    // command 0x00, which stays at the five multiplies.
    const uint64_t accesses = chip()->accessCount;
    write_data(0x00);
    EXPECT_EQ(chip()->accessCount, accesses + 1);
    EXPECT_EQ(dsp1_command_count(chip(), 0x00), 5u);
    EXPECT_EQ(dsp1_hle_failed(chip()), 1);
}

TEST_P(Dsp1Protocol, RefusedInputsStopTheModeOnTheirCommand)
{
    struct Row {
        const char *name;
        // Each row is a sequence of commands with their input words; failed is the byte the mode
        // must stop on.
        std::vector<std::pair<uint8_t, std::vector<uint16_t>>> commands;
        uint8_t failed;
    };
    const Row rows[] = {
        {"raster before any view", {{0x0A, {0x0040}}}, 0x0A},
        {"project before any view", {{0x06, {0x0040, 0x0000, 0x0000}}}, 0x06},
        {"zenith out of range", {{0x02, {0x0EE0, 0, 0, 0, 0x0100, 0, 0x3801}}}, 0x02},
        {"a second view refused after a good one",
         {{0x02, {0x0EE0, 0, 0, 0, 0x0100, 0, 0x1000}}, {0x02, {0x0EE0, 0, 0, 0, 0x0100, 0, 0x4000}}},
         0x02},
    };
    for (const Row &row : rows) {
        // Each row gets a fresh cartridge, since a stopped chip stays stopped.
        load(GetParam());
        testing::internal::CaptureStderr();
        for (const auto &[command, inputs] : row.commands) {
            write_data(command);
            for (uint16_t word : inputs) {
                wait_rqm();
                write_data(static_cast<uint8_t>(word));
                write_data(static_cast<uint8_t>(word >> 8));
            }
            // Outputs are drained only while the mode is still running; a refused command stops it
            // at its last input byte.
            if (!dsp1_hle_failed(chip())) {
                wait_rqm();
                receive(state().hle.outputCount);
                wait_rqm();
            }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(dsp1_hle_failed(chip()), 1) << row.name;
        EXPECT_EQ(dsp1_hle_failed_command(chip()), row.failed) << row.name;
        char message[128];
        // The message is matched as a substring, with the byte in two lowercase hex digits, so
        // 0x0A appears as "0a".
        std::snprintf(message, sizeof(message), "command %02x; provide DSP-1 firmware", row.failed);
        EXPECT_NE(err.find(message), std::string::npos) << row.name << "\n" << err;
        run_cycles(1000);
        EXPECT_EQ(status(), 0x04) << row.name; // the busy time does not release a stopped chip
    }
}

TEST_P(Dsp1Protocol, SnapshotMidCommandContinuesThatCommand)
{
    const std::vector<uint16_t> view = {0x0EE0, 0x0A00, 0x0100, 0x0300, 0x0200, 0x00C0, 0x1800};
    write_data(0x02);
    for (int k = 0; k < 3; ++k) {
        wait_rqm();
        write_data(static_cast<uint8_t>(view[k]));
        write_data(static_cast<uint8_t>(view[k] >> 8));
    }
    write_data(static_cast<uint8_t>(view[3])); // half a word in
    const std::vector<uint8_t> snapshot = save_cart(cart);
    // 2048 bytes come before the DSP-1 block in the cartridge snapshot;
    // LoadedBlockIsMaskedAndItsProtocolStateChecked uses the same offset.
    ASSERT_EQ(snapshot.size(), 2048u + kDsp1SaveBlockSize);
    // Save, load, save: the same bytes.
    ASSERT_TRUE(load_cart(cart, snapshot));
    EXPECT_EQ(save_cart(cart), snapshot);

    // Sends the high byte of word 3 and the last three words, then expects the view's 517-cycle
    // busy time and four outputs.
    auto finish = [&] {
        write_data(static_cast<uint8_t>(view[3] >> 8));
        for (int k = 4; k < 7; ++k) {
            wait_rqm();
            write_data(static_cast<uint8_t>(view[k]));
            write_data(static_cast<uint8_t>(view[k] >> 8));
        }
        EXPECT_EQ(wait_rqm(), 517u);
        return receive(4);
    };
    const std::vector<uint16_t> first = finish();

    // A fresh cartridge restored from the snapshot takes the remaining bytes and answers the same.
    load(GetParam());
    ASSERT_TRUE(load_cart(cart, snapshot));
    // After a fresh load and then the snapshot, the phase is back to collecting inputs, and the
    // answer must match both the first run and the library.
    EXPECT_EQ(state().hle.phase, kDsp1PhaseInput);
    EXPECT_EQ(finish(), first);
    Dsp1HleState geometry{};
    EXPECT_EQ(first, expected(&geometry, 0x02, view));

    // A stream too short for the block changes nothing.
    const std::vector<uint8_t> before = save_cart(cart);
    // One byte short of the block: the load fails, and the cartridge must save exactly as before.
    std::vector<uint8_t> truncated(snapshot.begin(), snapshot.end() - 1);
    EXPECT_FALSE(load_cart(cart, truncated));
    EXPECT_EQ(save_cart(cart), before);
}

TEST_P(Dsp1Protocol, LoadedBlockIsMaskedAndItsProtocolStateChecked)
{
    struct Row {
        const char *name;
        size_t offset;
        uint8_t value;
        bool stops;
    };
    // Offsets within the save block; a block saved in phase 1 of a multiply (3 bytes in) is the base.
    const Row rows[] = {
        {"PC high byte", 545, 0xFF, false},
        {"phase beyond 3 wraps into range", 672, 0x05, false},
        {"input index past the inputs", 676, 4, true},
        {"input count other than the shape's", 674, 7, true},
        {"output count other than the shape's", 675, 4, true},
        {"a command without a shape", 673, 0x01, true},
        {"phase 2 with the output index past the outputs", 672, 2, true},
    };
    // The base: command 0x00, one full word (0x4000) and the low byte of the second, so phase 1
    // with three input bytes in.
    write_data(0x00);
    wait_rqm();
    write_data(0x00);
    write_data(0x40);
    wait_rqm();
    write_data(0x00);
    const std::vector<uint8_t> base = save_cart(cart);
    const size_t block = 2048;

    for (const Row &row : rows) {
        std::vector<uint8_t> bytes = base;
        bytes[block + row.offset] = row.value;
        // Phase 2 on its own would keep the saved output index of 0; setting it to 2 puts it past
        // the single output word.
        if (row.offset == 672 && row.value == 2)
            bytes[block + 677] = 2; // the multiply has one output word: index 2 is past it
        // Every row also corrupts SP, the DP high byte and P0; the checks below expect SP 0xF3 to
        // load as 3, DP as 0 and P0 as 1.
        bytes[block + 550] = 0xF3;  // SP
        bytes[block + 549] = 0x7F;  // DP high byte
        bytes[block + 574] = 0x07;  // P0 as a non-boolean byte
        testing::internal::CaptureStderr();
        ASSERT_TRUE(load_cart(cart, bytes)) << row.name;
        const std::string err = testing::internal::GetCapturedStderr();
        // PC comes back from the saved low byte; in the first row the 0xFF high byte is cut away
        // by the 11-bit mask.
        EXPECT_EQ(state().pc, 0x7FF & (base[block + 544] | (row.offset == 545 ? 0xFF00 : 0))) << row.name;
        EXPECT_EQ(state().sp, 3) << row.name;
        EXPECT_EQ(state().dp, 0) << row.name;
        EXPECT_EQ(state().status.p0, 1) << row.name;
        EXPECT_LE(state().hle.phase, 3) << row.name;
        EXPECT_EQ(dsp1_hle_failed(chip()), row.stops ? 1 : 0) << row.name;
        EXPECT_EQ(err.find("HLE stopped on unsupported or invalid command") != std::string::npos, row.stops)
            << row.name << "\n"
            << err;
        // Whatever was loaded, the host side indexes nothing out of range.
        for (int k = 0; k < 12; ++k) {
            read_data();
            write_data(0x00);
            run_cycles(600);
        }
    }
}

// Random host traffic of a program gone wrong (any byte, any register, any time): meaningful under the
// sanitizer build; the protocol state never leaves its command's shape.
TEST_P(Dsp1Protocol, RandomHostTrafficStaysInsideTheCommandShape)
{
    // The seed is the board type, so the two instances see different traffic.
    std::mt19937 rng(GetParam());
    const uint8_t commands[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x10, 0x18, 0x20, 0x28, 0x80};
    testing::internal::CaptureStderr();
    for (int k = 0; k < 30000; ++k) {
        // Of 16 picks, 6 write, 6 read, 2 read the status and 2 let up to 199 cycles pass.
        const uint32_t pick = rng() % 16;
        if (pick < 6) {
            const bool idle = state().hle.phase == kDsp1PhaseIdle;
            // When idle, 63 of 64 writes are a supported command, so commands actually reach their
            // input and output phases. The remaining idle writes, and every write mid-command, are
            // any byte.
            write_data(idle && rng() % 64 ? commands[rng() % std::size(commands)] : static_cast<uint8_t>(rng()));
        } else if (pick < 12) {
            read_data();
        } else if (pick < 14) {
            status();
        } else {
            run_cycles(rng() % 200);
        }
        const Dsp1HleBlock &h = state().hle;
        ASSERT_LE(h.phase, 3);
        if (h.phase == kDsp1PhaseInput || h.phase == kDsp1PhaseOutput) {
            uint32_t in = 0, out = 0;
            ASSERT_EQ(dsp1_hle_command_shape(h.command, &in, &out), 1);
            ASSERT_EQ(h.inputCount, in);
            ASSERT_EQ(h.outputCount, out);
            // Indices count bytes, so they stay below twice the word count of the current
            // direction.
            ASSERT_LT(h.phase == kDsp1PhaseInput ? h.inputIndex : h.outputIndex,
                      2 * (h.phase == kDsp1PhaseInput ? in : out));
        }
        // A stop would freeze the protocol for the rest of the loop; a reset restores the idle
        // phase.
        if (h.phase == kDsp1PhaseStopped)
            cart_reset(cart);
    }
    // The captured stderr, full of stop dumps, is discarded.
    testing::internal::GetCapturedStderr();
}

TEST_P(Dsp1Protocol, ResetReturnsToIdleAndKeepsTheStatistics)
{
    // The reset comes in the middle of 0x02, after its command byte and one input byte.
    write_data(0x02);
    wait_rqm();
    write_data(0x34);
    cart_reset(cart);
    EXPECT_EQ(status(), 0x84);
    EXPECT_EQ(state().hle.phase, kDsp1PhaseIdle);
    // The half-collected input is cleared, while the command count for 0x02 survives.
    EXPECT_EQ(state().hle.inputs[0], 0);
    EXPECT_EQ(dsp1_command_count(chip(), 0x02), 1u);
    EXPECT_EQ(send(0x00, {0x4000, 0x2000}), 4u);
    EXPECT_EQ(receive(1), std::vector<uint16_t>{0x1000});
}

// A whole machine: one DMA start writes the command and inputs from work RAM into the data register and
// reads the result back, all at one master clock; the same-clock rule carries it through.
TEST(Dsp1Dma, OneDmaStartRunsAMultiplyThroughTheDataRegister)
{
    // A temporary working directory and a cleared firmware switch leave the search nothing to
    // find, so the cartridge runs firmware-free.
    testsupport::TempDir dir;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    clear_env_firmware();
    machinetest::HeaderFields fields;
    // Cartridge type 0x03 with map mode 0x20 must load as a LoROM DSP-1 board.
    fields.cartType = 0x03;
    fields.mapMode = 0x20;
    const std::vector<uint8_t> image = machinetest::make_image(0x40000, 0x7FC0, fields);
    Snes *snes = snes_init(g_ram);
    ASSERT_NE(snes, nullptr);
    // Loading prints messages; they are captured only to keep the test output quiet.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded = snes_loadRom(snes, image.data(), image.size());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(snes->cart->type, kCartDsp1LoRom);
    ASSERT_NE(snes->cart->dsp1, nullptr);

    const uint8_t request[] = {0x00, 0x00, 0x40, 0x00, 0x20}; // multiply 0x4000 by 0x2000
    // WRAM 0x100..0x104 hold the request; 0x105 and 0x106, marked 0xEE, receive the two result
    // bytes.
    std::memcpy(g_ram + 0x100, request, sizeof(request));
    g_ram[0x105] = g_ram[0x106] = 0xEE;
    // $2181-$2183 set the WRAM port address to 0x000100. The port then advances by one per byte
    // across both channels, so the result lands right after the request.
    snes_write(snes, 0x002181, 0x00);
    snes_write(snes, 0x002182, 0x01);
    snes_write(snes, 0x002183, 0x00);
    struct Channel {
        uint8_t control, size;
    };
    const Channel channels[2] = {{0x88, 5}, {0x08, 2}}; // B to A into $00:6000, then A to B from it
    for (int c = 0; c < 2; ++c) {
        // Channel registers: control, the B-bus address ($2180, the WRAM data port), the A-bus
        // address $00:6000 as low, high and bank, then a 16-bit byte count. Both controls set bit
        // 3, which keeps the A address fixed on the data register.
        const uint32_t base = 0x004300 + 0x10 * c;
        snes_write(snes, base + 0, channels[c].control);
        snes_write(snes, base + 1, 0x80); // WRAM data port
        snes_write(snes, base + 2, 0x00);
        snes_write(snes, base + 3, 0x60);
        snes_write(snes, base + 4, 0x00);
        snes_write(snes, base + 5, channels[c].size);
        snes_write(snes, base + 6, 0x00);
    }
    // $420B starts channels 0 and 1. Channel 0 runs first, so the five request bytes are in before
    // the two reads.
    snes_write(snes, 0x00420B, 0x03);
    // 0.5 x 0.25 = 0.125: the result 0x1000, read low byte first.
    EXPECT_EQ(g_ram[0x105], 0x00);
    EXPECT_EQ(g_ram[0x106], 0x10);
    EXPECT_EQ(dsp1_command_count(snes->cart->dsp1, 0x00), 1u);
    snes_free(snes);
    // The working directory is restored so later tests do not run inside the temporary folder.
    std::filesystem::current_path(saved);
}

// ---------------------------------------------------------------------------------------------------
// Firmware search and image format

class Dsp1Firmware : public Dsp1Cart {};

TEST_F(Dsp1Firmware, SearchOrderSizeRuleAndByteOrder)
{
    // firmware_image stores each 24-bit word as three bytes, low byte first, or high byte first
    // when the flag is set. The asserts show kFirstWord as the bytes 00 C0 97, and the big image
    // starting with 0x97.
    const std::vector<uint8_t> little = firmware_image({kFirstWord, 0x123456}, {0xBEEF});
    const std::vector<uint8_t> big = firmware_image({kFirstWord, 0x123456}, {0xBEEF}, true);
    ASSERT_EQ(little[0], 0x00);
    ASSERT_EQ(little[1], 0xC0);
    ASSERT_EQ(little[2], 0x97);
    ASSERT_EQ(big[0], 0x97);
    // First words that only one reading shows as a load (bits 23-22 set), and one that neither does.
    std::vector<uint8_t> load_class_le = little;
    // Read low first, these bytes give 0xC00001, with bits 23-22 set; read high first, they give
    // 0x0100C0, which is not a load. The big variant is the mirror image. The neither bytes give
    // 0x163412 low first and 0x123416 high first, and neither reading is a load.
    load_class_le[0] = 0x01, load_class_le[1] = 0x00, load_class_le[2] = 0xC0;
    std::vector<uint8_t> load_class_be = big;
    load_class_be[0] = 0xC0, load_class_be[1] = 0x00, load_class_be[2] = 0x01;
    std::vector<uint8_t> neither = little;
    neither[0] = 0x12, neither[1] = 0x34, neither[2] = 0x16;

    const std::string env = env_firmware_path().string();
    struct File {
        std::string path; // "$env" for the switch's file
        std::vector<uint8_t> bytes;
    };
    struct Row {
        const char *name;
        std::vector<File> files;
        const char *hint;
        std::string messages; // with $env standing for the switch's path
        int loaded;
        uint32_t firstWord;
    };
    // Sizes around the required 8192 bytes; the 20000-byte file is reported as 8193, so the
    // message does not give its real size.
    const std::vector<uint8_t> short_file(8191, 0), long_file(8193, 0), longer_file(20000, 0);
    const std::string free_line = kNoFirmwareLine;
    // Each row lists the files placed, the hint passed, the exact stderr and the first program
    // word expected. The rows show the order: the switch's file first, then the working directory
    // (dsp1b.rom ahead of dsp1.rom) ahead of firmware/, and the hint's folder, split at a slash or
    // a backslash. A wrongly sized file is reported and skipped. When neither reading gives a
    // load-class first word, the little-endian reading is kept.
    const Row rows[] = {
        {"nothing anywhere", {}, nullptr, free_line, 0, 0},
        {"one byte short",
         {{"$env", short_file}},
         nullptr,
         "[dsp1] $env is 8191 bytes, expected 8192 - ignoring\n" + free_line,
         0,
         0},
        {"one byte long",
         {{"$env", long_file}},
         nullptr,
         "[dsp1] $env is 8193 bytes, expected 8192 - ignoring\n" + free_line,
         0,
         0},
        {"much longer",
         {{"$env", longer_file}},
         nullptr,
         "[dsp1] $env is 8193 bytes, expected 8192 - ignoring\n" + free_line,
         0,
         0},
        {"empty",
         {{"dsp1.rom", {}}},
         nullptr,
         "[dsp1] dsp1.rom is 0 bytes, expected 8192 - ignoring\n" + free_line,
         0,
         0},
        {"little-endian",
         {{"$env", little}},
         nullptr,
         "[dsp1] loaded $env (little-endian firmware byte order)\n",
         1,
         kFirstWord},
        {"big-endian",
         {{"$env", big}},
         nullptr,
         "[dsp1] loaded $env (big-endian firmware byte order)\n",
         1,
         kFirstWord},
        {"load class, little reading",
         {{"$env", load_class_le}},
         nullptr,
         "[dsp1] loaded $env (little-endian firmware byte order)\n",
         1,
         0xC00001},
        {"load class, big reading",
         {{"$env", load_class_be}},
         nullptr,
         "[dsp1] loaded $env (big-endian firmware byte order)\n",
         1,
         0xC00001},
        {"neither reading",
         {{"$env", neither}},
         nullptr,
         "[dsp1] loaded $env (little-endian firmware byte order)\n",
         1,
         0x163412},
        {"the switch first",
         {{"$env", big}, {"dsp1b.rom", little}},
         nullptr,
         "[dsp1] loaded $env (big-endian firmware byte order)\n",
         1,
         kFirstWord},
        {"a bad switch file falls through",
         {{"$env", short_file}, {"dsp1.bin", big}},
         nullptr,
         "[dsp1] $env is 8191 bytes, expected 8192 - ignoring\n[dsp1] loaded dsp1.bin (big-endian firmware byte "
         "order)\n",
         1,
         kFirstWord},
        {"dsp1b.rom before dsp1.rom",
         {{"dsp1.rom", big}, {"dsp1b.rom", little}},
         nullptr,
         "[dsp1] loaded dsp1b.rom (little-endian firmware byte order)\n",
         1,
         kFirstWord},
        {"working directory before firmware/",
         {{"firmware/dsp1b.rom", big}, {"dsp1.bin", little}},
         nullptr,
         "[dsp1] loaded dsp1.bin (little-endian firmware byte order)\n",
         1,
         kFirstWord},
        {"firmware/ folder",
         {{"firmware/dsp1.bin", big}},
         nullptr,
         "[dsp1] loaded firmware/dsp1.bin (big-endian firmware byte order)\n",
         1,
         kFirstWord},
        {"beside the hint",
         {{"roms/dsp1.rom", little}},
         "roms/game.sfc",
         "[dsp1] loaded roms/dsp1.rom (little-endian firmware byte order)\n",
         1,
         kFirstWord},
        {"hint with a backslash",
         {{"roms\\dsp1.bin", little}},
         "roms\\game.sfc",
         "[dsp1] loaded roms\\dsp1.bin (little-endian firmware byte order)\n",
         1,
         kFirstWord},
        {"hint without a folder", {{"roms/dsp1.rom", little}}, "game.sfc", free_line, 0, 0},
    };
    for (const Row &row : rows) {
        testsupport::TempDir place;
        // Each row gets its own empty working directory and a cleared switch, so files from one
        // row cannot satisfy the next.
        std::filesystem::current_path(place.path());
        clear_env_firmware();
        for (const File &f : row.files) {
            const std::filesystem::path path = f.path == "$env" ? env_firmware_path() : place / f.path;
            std::filesystem::create_directories(path.parent_path());
            testsupport::write_file(path, f.bytes);
        }
        Dsp1 *c = dsp1_create();
        ASSERT_NE(c, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dsp1_load_firmware(c, row.hint), row.loaded) << row.name;
        std::string want = row.messages;
        for (size_t at; (at = want.find("$env")) != std::string::npos;)
            want.replace(at, 4, env);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), want) << row.name;
        EXPECT_EQ(dsp1_firmware_loaded(c), row.loaded) << row.name;
        // The two modes exclude each other: a loaded image turns HLE off.
        EXPECT_EQ(dsp1_hle_active(c), 1 - row.loaded) << row.name;
        if (row.loaded) {
            // Only the first word's reading differs between rows; the second program word and the
            // first data word must come out the same in either byte order.
            EXPECT_EQ(c->programRom[0], row.firstWord) << row.name;
            EXPECT_EQ(c->programRom[1], 0x123456u) << row.name;
            EXPECT_EQ(c->dataRom[0], 0xBEEF) << row.name;
        }
        dsp1_destroy(c);
        std::filesystem::current_path(dir.path());
    }
    clear_env_firmware();

    // A hint of 1,004 characters or more is not looked at.
    testsupport::write_file(dir / "dsp1.rom", {});
    const std::string long_hint(1004, 'x');
    Dsp1 *c = dsp1_create();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware(c, long_hint.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dsp1] dsp1.rom is 0 bytes, expected 8192 - ignoring\n" + free_line);
    dsp1_destroy(c);
}

TEST_F(Dsp1Firmware, NullRecordAndNoModeAtAll)
{
    // Each entry point takes a null record and does nothing, returning 0 where it returns a value.
    EXPECT_EQ(dsp1_load_firmware(nullptr, nullptr), 0);
    dsp1_reset(nullptr);
    dsp1_sync(nullptr, 100);
    dsp1_saveload(nullptr, nullptr);
    EXPECT_EQ(dsp1_read(nullptr, 1), 0);
    dsp1_write(nullptr, 0, 1);
    EXPECT_EQ(dsp1_read_data_ram(nullptr, 0), 0);
    dsp1_write_data_ram(nullptr, 0, 0);
    EXPECT_EQ(dsp1_hle_failed(nullptr), 0);
    EXPECT_EQ(dsp1_command_count(nullptr, 0), 0u);
    dsp1_destroy(nullptr);

    // A record in neither mode executes nothing and says so once.
    Dsp1 *c = dsp1_create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dsp1_read(c, 1), 0x00);
    testing::internal::CaptureStderr();
    dsp1_sync(c, 1000);
    dsp1_sync(c, 2000);
    // Two syncs print the line once, while missingReports counts both.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dsp1] firmware missing; DSP-1 will not execute. Set CORVANE_DSP1_ROM or place dsp1b.rom/dsp1.rom "
              "nearby.\n");
    EXPECT_EQ(c->missingReports, 2);
    EXPECT_EQ(c->state.pending, 0);
    EXPECT_EQ(dsp1_instructions_executed(c), 0u);
    dsp1_destroy(c);
}

// ---------------------------------------------------------------------------------------------------
// Interpreter

class Dsp1Interpreter : public Dsp1Cart {
  protected:
    void load_program(const std::vector<uint32_t> &program, const std::vector<uint16_t> &data = {},
                      uint8_t type = kCartDsp1LoRom)
    {
        // The program becomes the firmware the switch points to, so load() finds it and the chip
        // runs it from word 0.
        set_env_firmware(firmware_image(program, data));
        load(type);
        ASSERT_EQ(dsp1_firmware_loaded(chip()), 1) << loadErr;
    }
    // step counts DSP cycles; the instruction counts checked in these tests show one instruction
    // per cycle.
    void step(uint64_t n = 1) { run_cycles(n); }
};

TEST_F(Dsp1Interpreter, MultiplierOutputsFollowKAndLOnTheNextInstruction)
{
    // The multiplier works on the K and L in place at each instruction: M = K x L >> 15, and N is
    // the low word of K x L << 1. A move that loads K is seen only by the next instruction's
    // product.
    load_program({
        kFirstWord, ld(0x4001, kDstK), ld(0x0003, kDstL),
        op({1, 2, 0}, kSrcL, kDstK),      // A |= M (the product before this move), K = L
        op({1, 2, 1}, kSrcTrb, kDstNone), // B |= M of K = 3, L = 3
        op({1, 3, 1}, kSrcTrb, kDstTr),   // B |= N
    });
    step(3);
    EXPECT_EQ(state().m, 1); // 0x4001 x 3 = 0xC003
    // N is the product doubled and wrapped: 0x18006 keeps 0x8006.
    EXPECT_EQ(state().n, static_cast<int16_t>(0x8006));
    step(1);
    EXPECT_EQ(state().a, 1);
    // With K = L = 3 the product is 9, so M = 0 and N = 18; the next op ORs N into B.
    EXPECT_EQ(state().k, 3);
    EXPECT_EQ(state().m, 0);
    EXPECT_EQ(state().n, 18);
    step(2);
    EXPECT_EQ(state().b, 18);
    EXPECT_EQ(dsp1_instructions_executed(chip()), 6u);

    // Negative extremes: -32768 x -32768 leaves M = 0x8000 (the product's bit 15 up) and N = 0.
    load_program({kFirstWord, ld(0x8000, kDstK), ld(0x8000, kDstL)});
    step(3);
    EXPECT_EQ(state().m, static_cast<int16_t>(0x8000));
    EXPECT_EQ(state().n, 0);
    // K from data ROM and L from data RAM in the same move.
    load_program({kFirstWord, ld(0x0002, kDstRp), ld(0x0005, kDstDp), move(kSrcTrb, kDstKRom), ld(0x0006, kDstLRam)},
                 {0, 0, 0x1234});
    state().dataRam[0x45] = 0x0777;
    step(5);
    EXPECT_EQ(state().l, 0x0006);
    EXPECT_EQ(state().k, 0x0777); // K = RAM[DP | 0x40]
    // Here K takes the immediate 9, and L takes data ROM word 2.
    load_program({kFirstWord, ld(0x0002, kDstRp), ld(0x0009, kDstKRom)}, {0, 0, 0x1234});
    step(3);
    EXPECT_EQ(state().k, 9);
    EXPECT_EQ(state().l, 0x1234);
}

TEST_F(Dsp1Interpreter, AluOperationsAndFlags)
{
    // Each row: A before, p (on the bus), the other accumulator's carry, operation -> A after and flags.
    struct Row {
        uint16_t a, p;
        uint8_t otherC, op;
        uint16_t r;
        uint8_t c, z, s0, ov0;
    };
    // The rows trace each operation by number: 1 ORs (0x0F0F | 0x00FF = 0x0FFF), 2 ANDs, 3 XORs, 4
    // subtracts and 5 adds, with signed overflow at 0x8000/0x7FFF. 6 and 7 subtract and add with
    // the other accumulator's carry (5 - 2 - 1 = 2, 5 + 2 + 1 = 8). 8 decrements, 9 increments, 10
    // inverts (0x1234 to 0xEDCB), and 11 shifts right keeping the sign. 12 shifts left taking in
    // the other carry, 13 and 14 shift left by 2 and 4 filling with ones (0x48D3, 0x234F), and 15
    // swaps bytes.
    const Row rows[] = {
        {0x0F0F, 0x00FF, 0, 1, 0x0FFF, 0, 0, 0, 0},  {0x0F0F, 0x00FF, 0, 2, 0x000F, 0, 0, 0, 0},
        {0x0F0F, 0x0F0F, 0, 3, 0x0000, 0, 1, 0, 0},  {0x0001, 0x0002, 0, 4, 0xFFFF, 1, 0, 1, 0},
        {0x8000, 0x0001, 0, 4, 0x7FFF, 0, 0, 0, 1},  {0xFFFF, 0x0001, 0, 5, 0x0000, 1, 1, 0, 0},
        {0x7FFF, 0x0001, 0, 5, 0x8000, 0, 0, 1, 1},  {0x0005, 0x0002, 1, 6, 0x0002, 0, 0, 0, 0},
        {0x0000, 0x0000, 1, 6, 0xFFFF, 1, 0, 1, 0},  {0x0005, 0x0002, 1, 7, 0x0008, 0, 0, 0, 0},
        {0xFFFF, 0x0000, 1, 7, 0x0000, 1, 1, 0, 0},  {0x0000, 0x1234, 0, 8, 0xFFFF, 1, 0, 1, 0},
        {0x8000, 0x1234, 0, 8, 0x7FFF, 0, 0, 0, 1},  {0x7FFF, 0x1234, 0, 9, 0x8000, 0, 0, 1, 1},
        {0x1234, 0x0000, 0, 10, 0xEDCB, 0, 0, 1, 0}, {0x8003, 0x0000, 0, 11, 0xC001, 1, 0, 1, 0},
        {0x8001, 0x0000, 1, 12, 0x0003, 1, 0, 0, 0}, {0x4001, 0x0000, 0, 12, 0x8002, 0, 0, 1, 0},
        {0x1234, 0x0000, 0, 13, 0x48D3, 0, 0, 0, 0}, {0x1234, 0x0000, 0, 14, 0x234F, 0, 0, 0, 0},
        {0x1234, 0x0000, 0, 15, 0x3412, 0, 0, 0, 0},
    };
    std::vector<uint32_t> program = {kFirstWord};
    for (const Row &row : rows)
        program.push_back(op({row.op, 1, 0}, kSrcTr, kDstNone)); // A op= TR
    load_program(program);
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row &row = rows[k];
        // Each row jumps straight to its own instruction, so the rows depend neither on their
        // order nor on leftover flags.
        state().pc = static_cast<uint16_t>(1 + k);
        state().a = row.a;
        state().tr = row.p;
        state().flagsA = Dsp1Flags{};
        state().flagsB.c = row.otherC;
        step();
        EXPECT_EQ(state().a, row.r) << "row " << k;
        EXPECT_EQ(state().flagsA.c, row.c) << "row " << k;
        EXPECT_EQ(state().flagsA.z, row.z) << "row " << k;
        EXPECT_EQ(state().flagsA.s0, row.s0) << "row " << k;
        EXPECT_EQ(state().flagsA.s1, row.s0) << "row " << k; // OV1 was 0: S1 follows S0
        EXPECT_EQ(state().flagsA.ov0, row.ov0) << "row " << k;
        EXPECT_EQ(state().flagsA.ov1, row.ov0) << "row " << k;
    }

    // A second overflow in the other direction cancels the first; S1 holds the sign of the first.
    load_program({kFirstWord, ld(0x7FFF, kDstA), ld(0x0001, kDstTr), op({5, 1, 0}, kSrcTr, kDstNone),
                  op({4, 1, 0}, kSrcTr, kDstNone), op({1, 1, 0}, kSrcTr, kDstNone)});
    step(4);
    EXPECT_EQ(state().flagsA.ov1, 1);
    EXPECT_EQ(state().flagsA.s1, 1);
    step(1);
    EXPECT_EQ(state().a, 0x7FFF);
    EXPECT_EQ(state().flagsA.ov0, 1);
    EXPECT_EQ(state().flagsA.ov1, 0); // S1 (kept 1) differs from the new S0 (0)
    EXPECT_EQ(state().flagsA.s1, 1);
    step(1);
    EXPECT_EQ(state().flagsA.ov0, 0);
    EXPECT_EQ(state().flagsA.ov1, 0);
    EXPECT_EQ(state().flagsA.s1, 0);

    // SHL1 shifts in the other accumulator's carry, in both directions; source 7 reads S1 of A.
    load_program({kFirstWord, ld(0xFFFF, kDstB), op({9, 0, 1}, kSrcTrb, kDstNone), ld(0x8001, kDstA),
                  op({12, 0, 0}, kSrcTrb, kDstNone), ld(0x0004, kDstB), op({12, 0, 1}, kSrcTrb, kDstNone),
                  move(kSrcSgn, kDstTr), op({9, 0, 0}, kSrcA, kDstA)});
    step(3);
    EXPECT_EQ(state().b, 0);
    EXPECT_EQ(state().flagsB.c, 1);
    step(2);
    EXPECT_EQ(state().a, 0x0003);
    EXPECT_EQ(state().flagsA.c, 1);
    step(2);
    EXPECT_EQ(state().b, 0x0009);
    step(1);
    EXPECT_EQ(state().tr, 0x8000); // S1 of A is 0
    step(1);
    EXPECT_EQ(state().a, 0x0003); // the move replaced the ALU's result
    EXPECT_EQ(state().flagsA.z, 0);
}

TEST_F(Dsp1Interpreter, PointerModifiersAndTheirSuppression)
{
    // Each move's third argument is a pointer modifier. Its first field changes DP's low nibble (1
    // adds one, 2 subtracts one, 3 clears it), its second is XORed into DP's high nibble, and its
    // third decrements RP. A modifier on a move whose destination is DP or RP is dropped.
    load_program({
        kFirstWord, ld(0x0012, kDstTr), move(kSrcTr, kDstDp, {1, 0xF, 0}), // 2: DP = 0x12, its modifiers suppressed
        move(kSrcTrb, kDstNone, {1, 0x1, 0}),                              // 3: low nibble + 1, high nibble ^ 1
        move(kSrcTrb, kDstNone, {2, 0x0, 0}), move(kSrcTrb, kDstNone, {2, 0x0, 0}),
        move(kSrcTrb, kDstNone, {2, 0x0, 0}), move(kSrcTrb, kDstNone, {2, 0x0, 0}), // 7: wraps within the nibble
        move(kSrcTrb, kDstNone, {3, 0x0, 0}),                                       // 8: clears it
        ld(0x0100, kDstTr), move(kSrcTr, kDstRp, {0, 0, 1}), // 10: RP = 0x100, its decrement suppressed
        move(kSrcTrb, kDstNone, {0, 0, 1}), ld(0x0000, kDstRp),
        move(kSrcTrb, kDstNone, {0, 0, 1}),                 // 13: wraps to 0x3FF
        ld(0x0055, kDstA), move(kSrcA, kDstRam, {1, 0, 0}), // 15: RAM[DP] written before DP moves
    });
    step(3);
    EXPECT_EQ(state().dp, 0x12);
    step(1);
    // From 0x12: the low nibble 2 + 1 = 3, and the high nibble 1 ^ 1 = 0.
    EXPECT_EQ(state().dp, 0x03);
    step(3);
    EXPECT_EQ(state().dp, 0x00);
    step(1);
    // Decrementing below 0 wraps within the low nibble to 0x0F and leaves the high nibble alone.
    EXPECT_EQ(state().dp, 0x0F);
    step(1);
    EXPECT_EQ(state().dp, 0x00);
    step(2);
    EXPECT_EQ(state().rp, 0x100);
    step(1);
    EXPECT_EQ(state().rp, 0x0FF);
    step(2);
    // RP is 10 bits wide: 0 - 1 gives 0x3FF.
    EXPECT_EQ(state().rp, 0x3FF);
    step(2);
    EXPECT_EQ(state().dataRam[0], 0x0055);
    EXPECT_EQ(state().dp, 0x01);
    // The host-side data RAM accessors use byte addresses, low byte first: byte 0 is the low half
    // of word 0, and byte 1 its high half.
    EXPECT_EQ(dsp1_read_data_ram(chip(), 0), 0x55);
    dsp1_write_data_ram(chip(), 1, 0xAB);
    EXPECT_EQ(state().dataRam[0], 0xAB55);
    EXPECT_EQ(dsp1_read_data_ram(chip(), 0x201), 0xAB); // the word index wraps at 256
}

TEST_F(Dsp1Interpreter, EveryJumpConditionCallAndReturn)
{
    using Field = uint8_t &(*)(Dsp1State &);
    struct Row {
        uint32_t condition;
        Field field;
        uint8_t takenWhen;
    };
// Capture-less lambdas convert to the Field function pointer.
#define FLAG(acc, f) [](Dsp1State &s) -> uint8_t & { return s.acc.f; }
    // Each condition is tested against one flag, with everything else cleared. A condition is
    // taken when the flag equals takenWhen and otherwise falls through to the next word. 0x080
    // jumps on A's carry clear, 0x082 on it set, and so on in steps of two.
    const Row rows[] = {
        {0x080, FLAG(flagsA, c), 0},
        {0x082, FLAG(flagsA, c), 1},
        {0x084, FLAG(flagsB, c), 0},
        {0x086, FLAG(flagsB, c), 1},
        {0x088, FLAG(flagsA, z), 0},
        {0x08A, FLAG(flagsA, z), 1},
        {0x08C, FLAG(flagsB, z), 0},
        {0x08E, FLAG(flagsB, z), 1},
        {0x090, FLAG(flagsA, ov0), 0},
        {0x092, FLAG(flagsA, ov0), 1},
        {0x094, FLAG(flagsB, ov0), 0},
        {0x096, FLAG(flagsB, ov0), 1},
        {0x098, FLAG(flagsA, ov1), 0},
        {0x09A, FLAG(flagsA, ov1), 1},
        {0x09C, FLAG(flagsB, ov1), 0},
        {0x09E, FLAG(flagsB, ov1), 1},
        {0x0A0, FLAG(flagsA, s0), 0},
        {0x0A2, FLAG(flagsA, s0), 1},
        {0x0A4, FLAG(flagsB, s0), 0},
        {0x0A6, FLAG(flagsB, s0), 1},
        {0x0A8, FLAG(flagsA, s1), 0},
        {0x0AA, FLAG(flagsA, s1), 1},
        {0x0AC, FLAG(flagsB, s1), 0},
        {0x0AE, FLAG(flagsB, s1), 1},
        {0x0B4, [](Dsp1State &s) -> uint8_t & { return s.siAck; }, 0},
        {0x0B6, [](Dsp1State &s) -> uint8_t & { return s.siAck; }, 1},
        {0x0B8, [](Dsp1State &s) -> uint8_t & { return s.soAck; }, 0},
        {0x0BA, [](Dsp1State &s) -> uint8_t & { return s.soAck; }, 1},
        {0x0BC, [](Dsp1State &s) -> uint8_t & { return s.status.rqm; }, 0},
        {0x0BE, [](Dsp1State &s) -> uint8_t & { return s.status.rqm; }, 1},
    };
#undef FLAG
    struct DpRow {
        uint32_t condition;
        uint16_t takenDp, otherDp;
    };
    // Conditions 0x0B0-0x0B3 test DP's low nibble: 0x0B0 jumps at 0x30, 0x0B1 at 0x31, 0x0B2 at
    // 0x3F, and 0x0B3 at 0x3E but not at 0x3F.
    const DpRow dp_rows[] = {{0x0B0, 0x30, 0x31}, {0x0B1, 0x31, 0x30}, {0x0B2, 0x3F, 0x3E}, {0x0B3, 0x3E, 0x3F}};
    // Codes that do not jump even with every flag set.
    const uint32_t never[] = {0x081, 0x0B5, 0x0BF, 0x0C0, 0x001, 0x102, 0x142, 0x1FF};
    // A target far above the jump table, so a taken jump cannot be mistaken for a fall-through.
    const uint16_t kTarget = 0x7F0;

    std::vector<uint32_t> program(0x200, 0);
    program[0] = kFirstWord;
    // Jumps are laid out one per word from 0x100, away from the call chain at 0x20-0x40.
    uint32_t at = 0x100;
    auto place = [&](uint32_t condition) {
        program[at] = jp(condition, kTarget);
        return at++;
    };
    std::vector<uint32_t> row_at, dp_at, never_at;
    for (const Row &row : rows)
        row_at.push_back(place(row.condition));
    for (const DpRow &row : dp_rows)
        dp_at.push_back(place(row.condition));
    for (uint32_t c : never)
        never_at.push_back(place(c));
    const uint32_t always_at = place(0x100);
    const uint32_t always2_at = place(0x101);
    const uint32_t so_at = place(kJumpSo);
    // A call at 0x20 to 0x30, which itself calls 0x40 with condition 0x141; each return pops the
    // address after its call.
    program[0x20] = jp(kJumpCall, 0x30);
    program[0x30] = jp(0x141, 0x40);                  // a nested call
    program[0x40] = rt({}, kSrcTr, kDstB);            // returns to 0x31, moving TR to B on the way
    program[0x31] = rt({9, 0, 0}, kSrcTrb, kDstNone); // A + 1, back to 0x21
    load_program(program);

    // Runs one instruction from the given address and reports where the PC went.
    auto jump_from = [&](uint32_t address) {
        state().pc = static_cast<uint16_t>(address);
        step();
        return state().pc;
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        for (uint8_t v : {0, 1}) {
            state().flagsA = state().flagsB = Dsp1Flags{};
            state().siAck = state().soAck = state().status.rqm = 0;
            rows[k].field(state()) = v;
            const uint32_t want = v == rows[k].takenWhen ? kTarget : row_at[k] + 1;
            EXPECT_EQ(jump_from(row_at[k]), want) << std::hex << rows[k].condition << " with " << int(v);
        }
    }
    for (size_t k = 0; k < std::size(dp_rows); ++k) {
        state().dp = dp_rows[k].takenDp;
        EXPECT_EQ(jump_from(dp_at[k]), kTarget) << std::hex << dp_rows[k].condition;
        state().dp = dp_rows[k].otherDp;
        EXPECT_EQ(jump_from(dp_at[k]), dp_at[k] + 1) << std::hex << dp_rows[k].condition;
    }
    for (size_t k = 0; k < std::size(never); ++k) {
        state().flagsA = state().flagsB = Dsp1Flags{1, 1, 1, 1, 1, 1};
        EXPECT_EQ(jump_from(never_at[k]), never_at[k] + 1) << std::hex << never[k];
    }
    EXPECT_EQ(jump_from(always_at), kTarget);
    EXPECT_EQ(jump_from(always2_at), kTarget);
    state().so = 0xF123;
    EXPECT_EQ(jump_from(so_at), 0x123); // condition 0: to SO, 11 bits

    // SP starts at 15 to show the push writing stack[15] and then wrapping the pointer to 0.
    state().sp = 15;
    state().a = 7;
    state().tr = 0x5555;
    EXPECT_EQ(jump_from(0x20), 0x30);
    EXPECT_EQ(state().stack[15], 0x21);
    EXPECT_EQ(state().sp, 0); // the stack pointer wraps
    step();
    EXPECT_EQ(state().pc, 0x40);
    EXPECT_EQ(state().stack[0], 0x31);
    step();
    EXPECT_EQ(state().pc, 0x31);
    EXPECT_EQ(state().b, 0x5555);
    step();
    EXPECT_EQ(state().pc, 0x21);
    EXPECT_EQ(state().sp, 15);
    // The returns bring SP back to 15, and A, incremented by the last return's operation, to 8.
    EXPECT_EQ(state().a, 8);
}

// Multiplies the host's two words: 16-bit transfers; the result M goes back as one word.
std::vector<uint32_t> multiply_program_16()
{
    // Word 0 is the image's required first word; the jump back to 1 at the end serves the next
    // pair.
    return {
        kFirstWord,          move(kSrcDr, kDstNone),           // 1: ask for a word
        jp(kJumpRqm1, 2),                                      //    until it arrives
        move(kSrcDr, kDstK),                                   // 3: K, ask for the next
        jp(kJumpRqm1, 4),    move(kSrcDrQuiet, kDstL),         // 5: L; RQM stays 0 until the result is there
        ld(0, kDstA),        op({1, 2, 0}, kSrcTrb, kDstNone), // A = M
        move(kSrcA, kDstDr),                                   // 8: result out
        jp(kJumpRqm1, 9),                                      //    until the host has read it
        jp(kJumpAlways, 1),
    };
}

// The same with 8-bit transfers: two bytes in, N out low byte then high byte.
std::vector<uint32_t> multiply_program_8()
{
    // The product comes back as N, twice K x L: 200 x 100 gives 40000.
    return {
        kFirstWord,
        ld(0x0400, kDstSr), // DRC: 8-bit transfers
        ld(0x0000, kDstDr), // 2: ask for a byte, with DR's high byte cleared
        jp(kJumpRqm1, 3),
        move(kSrcDr, kDstK),
        jp(kJumpRqm1, 5),
        move(kSrcDrQuiet, kDstL),
        ld(0, kDstA),
        op({1, 3, 0}, kSrcTrb, kDstNone), // A = N
        move(kSrcA, kDstDr),
        jp(kJumpRqm1, 10),
        op({15, 0, 0}, kSrcTrb, kDstNone), // swap bytes
        move(kSrcA, kDstDr),
        jp(kJumpRqm1, 13),
        jp(kJumpAlways, 2),
    };
}

TEST_F(Dsp1Interpreter, MultiplyProgramThroughTheHostHandshake)
{
    for (uint8_t type : {kCartDsp1LoRom, kCartDsp1HiRom}) {
        load_program(multiply_program_16(), {}, type);
        struct Pair {
            int16_t k, l;
        };
        // The pairs include -32768 x 0x7FFF, whose product shifted by 15 is exactly -32767.
        for (Pair p : {Pair{0x4000, 0x4000}, Pair{-32768, 0x7FFF}, Pair{-1234, 5678}}) {
            for (int16_t v : {p.k, p.l}) {
                wait_rqm();
                write_data(static_cast<uint8_t>(v));
                EXPECT_EQ(status(), 0x90); // RQM still up, DRS: half a word in
                write_data(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
                // The second byte completes the word: RQM and DRS both drop while the program
                // takes it.
                EXPECT_EQ(status() & 0x90, 0);
            }
            wait_rqm();
            const uint8_t lo = read_data();
            EXPECT_EQ(status(), 0x90);
            const uint8_t hi = read_data();
            EXPECT_EQ(status() & 0x90, 0);
            // The values are compared as int16_t, so the signed product shifted by 15 wraps like
            // the chip's word.
            EXPECT_EQ(static_cast<int16_t>(lo | hi << 8), static_cast<int16_t>((p.k * p.l) >> 15)) << p.k << " " << p.l;
        }
        EXPECT_EQ(dsp1_command_count(chip(), 0x00), 0u); // 16-bit words are never command bytes

        load_program(multiply_program_8(), {}, type);
        for (Pair p : {Pair{200, 100}, Pair{3, 7}}) {
            wait_rqm();
            // In 8-bit mode the status shows RQM with DRC: 0x84.
            EXPECT_EQ(status(), 0x84);
            write_data(static_cast<uint8_t>(p.k));
            wait_rqm();
            write_data(static_cast<uint8_t>(p.l));
            wait_rqm();
            const uint8_t lo = read_data();
            EXPECT_EQ(status() & 0x80, 0);
            wait_rqm();
            const uint8_t hi = read_data();
            // 200 x 100 x 2 = 40000 = 0x9C40, read low byte then high byte.
            EXPECT_EQ(static_cast<uint16_t>(lo | hi << 8), static_cast<uint16_t>(p.k * p.l * 2));
        }
        // Bytes written while RQM was up count as command bytes in 8-bit mode.
        EXPECT_EQ(dsp1_command_count(chip(), 200), 1u);
        EXPECT_EQ(dsp1_command_count(chip(), 7), 1u);
        // Four host writes: two bytes for each of the two pairs.
        EXPECT_EQ(dsp1_host_writes(chip()), 4u);
    }
}

TEST_F(Dsp1Interpreter, StatusRegisterPackingAndProgramWrites)
{
    load_program({kFirstWord, ld(0xFFFF, kDstSr), ld(0x0000, kDstSr), move(kSrcSr, kDstTr)});
    // Reads: DRS shows only while DRC is 0.
    state().status.drs = 1;
    state().status.drc = 1;
    // On a status read, 0x10 is DRS and 0x04 is DRC.
    EXPECT_EQ(status(), 0x04);
    state().status.drc = 0;
    EXPECT_EQ(status(), 0x10);
    // A program write keeps RQM and DRS and takes the other bits.
    state().status = Dsp1Status{};
    // The first step runs word 0; RQM is then set by hand, so the 0xFFFF write can show it is
    // kept.
    step(1);
    state().status.rqm = 1;
    step(1);
    const Dsp1Status all = state().status;
    EXPECT_EQ(all.rqm, 1);
    EXPECT_EQ(all.drs, 0);
    // Every other bit, nine in all, takes the written 1.
    EXPECT_EQ(all.usf1 + all.usf0 + all.dma + all.drc + all.soc + all.sic + all.ei + all.p1 + all.p0, 9);
    // The host byte shows all of these except DRS: 0xEF.
    EXPECT_EQ(status(), 0xEF);
    step(2);
    // After a write of 0 the register keeps only RQM, which reads back as bit 15 of the word.
    EXPECT_EQ(state().tr, 0x8000); // only RQM survives a write of 0
    // DRS set during a 16-bit transfer survives a switch to 8-bit mode but no longer shows; writing
    // while DRC is 1 then clears it.
    load_program({kFirstWord, ld(0x0400, kDstSr), ld(0x0000, kDstSr)});
    state().status.drs = 1;
    step(2);
    EXPECT_EQ(state().status.drs, 1);
    EXPECT_EQ(status(), 0x04);
    step(1);
    EXPECT_EQ(state().status.drs, 0);
    EXPECT_EQ(state().status.drc, 0);
}

TEST_F(Dsp1Interpreter, ClockingKeepsTheExactRemainder)
{
    const std::vector<uint32_t> spin = {kFirstWord, jp(kJumpAlways, 1)};
    struct Row {
        uint64_t clocks;
        uint64_t instructions;
    };
    // One master second (21477272 clocks) gives 7,600,000 instructions. 1000 clocks give 1000 x
    // 7,600,000 / 21477272 = 353.9, kept as 353, and 10 clocks give 3.
    for (Row row : {Row{10, 3}, Row{1000, 353}, Row{21477272, 7600000}}) {
        load_program(spin);
        uint64_t step_size = row.clocks >= 1000 ? row.clocks / 1000 : 1;
        // Syncing in a thousand steps through status reads must come out equal to one sync; the
        // remainder carried between steps loses nothing.
        for (uint64_t t = step_size; t <= row.clocks; t += step_size) {
            clock = t;
            // The spin program never raises RQM, so the status stays 0x00.
            EXPECT_EQ(status(), 0x00);
        }
        clock = row.clocks;
        EXPECT_EQ(status(), 0x00);
        const uint64_t many = dsp1_instructions_executed(chip());
        load_program(spin);
        cart_sync_coprocessors(cart, row.clocks);
        EXPECT_EQ(many, row.instructions) << row.clocks;
        EXPECT_EQ(dsp1_instructions_executed(chip()), row.instructions) << row.clocks;
    }

    // Backwards: nothing runs and the chip re-bases; the remainder carries on from before.
    load_program(spin);
    cart_sync_coprocessors(cart, 1000);
    const uint64_t remainder = chip()->state.clockRemainder;
    // The remainder at 1000 clocks is 1000 x kDsp1Hz modulo kDsp1MasterHz, the fraction of an
    // instruction still owed.
    EXPECT_EQ(remainder, (1000ull * kDsp1Hz) % kDsp1MasterHz);
    // Going back to 400 runs nothing and re-bases the clock there. The next sync to 500 counts
    // only 100 clocks, on top of the kept remainder.
    cart_sync_coprocessors(cart, 400);
    EXPECT_EQ(chip()->lastMaster, 400u);
    EXPECT_EQ(dsp1_instructions_executed(chip()), 353u);
    cart_sync_coprocessors(cart, 500);
    EXPECT_EQ(dsp1_instructions_executed(chip()), 353u + (100ull * kDsp1Hz + remainder) / kDsp1MasterHz);
}

TEST_F(Dsp1Interpreter, ResetRestartsTheProgramWithoutCatchingUp)
{
    // Writes 0x1234 to data RAM word 0, then spins at word 3.
    load_program({kFirstWord, ld(0x1234, kDstA), move(kSrcA, kDstRam), jp(kJumpAlways, 3)});
    cart_sync_coprocessors(cart, 21477272); // one second
    EXPECT_EQ(state().dataRam[0], 0x1234);
    EXPECT_EQ(state().pc, 3);
    state().dataRam[0] = 0x0BAD;
    cart_reset(cart);
    EXPECT_EQ(state().pc, 0);
    EXPECT_EQ(state().a, 0);
    EXPECT_EQ(state().dataRam[0], 0x0BAD); // data RAM survives a reset
    EXPECT_EQ(dsp1_firmware_loaded(chip()), 1);
    const uint64_t before = dsp1_instructions_executed(chip());
    cart_sync_coprocessors(cart, 21477272 + 30);
    // Only the 30 clocks after the reset count, not the second before it, and the program runs
    // again from word 0, which rewrites RAM word 0.
    EXPECT_EQ(dsp1_instructions_executed(chip()) - before, (30ull * kDsp1Hz) / kDsp1MasterHz);
    EXPECT_EQ(state().dataRam[0], 0x1234);
}

// Random microcode with host traffic in between: meaningful under the sanitizer build, which reports
// any pointer that leaves its memory.
TEST_F(Dsp1Interpreter, RandomMicrocodeStaysInsideItsMemories)
{
    std::mt19937 rng(77);
    std::vector<uint32_t> program(kDsp1ProgramWords);
    std::vector<uint16_t> data(kDsp1DataRomWords);
    // Random 24-bit words fill the whole program ROM; word 0 is then replaced by the required
    // first word.
    for (uint32_t &w : program)
        w = rng() & 0xFFFFFF;
    for (uint16_t &w : data)
        w = static_cast<uint16_t>(rng());
    program[0] = kFirstWord;
    load_program(program, data);
    for (int k = 0; k < 2000; ++k) {
        // 2000 rounds of up to 499 cycles, about 500,000 instructions in all; each round is
        // followed by a random host byte or a read.
        run_cycles(rng() % 500);
        if (rng() % 2)
            write_data(static_cast<uint8_t>(rng()));
        else
            read_data();
        // After each round, every pointer must lie inside its memory.
        ASSERT_LT(state().pc, kDsp1ProgramWords);
        ASSERT_LT(state().rp, kDsp1DataRomWords);
        ASSERT_LT(state().dp, kDsp1DataRamWords);
        ASSERT_LT(state().sp, kDsp1StackDepth);
    }
    EXPECT_GT(dsp1_instructions_executed(chip()), 400000u);
}

TEST_F(Dsp1Interpreter, SaveBlockRoundTripAndBoundedBudget)
{
    load_program({kFirstWord, ld(0x1234, kDstA), ld(0x0042, kDstK), ld(0x0077, kDstL), jp(kJumpAlways, 4)});
    // After 10 cycles the program has loaded A, K and L and spins at word 4.
    run_cycles(10);
    state().dataRam[3] = 0xCAFE;
    state().stack[2] = 0x0123;
    const std::vector<uint8_t> bytes = save_cart(cart);
    ASSERT_EQ(bytes.size(), 2048u + kDsp1SaveBlockSize);
    const uint8_t *block = bytes.data() + 2048;
    // The block layout as read back: data RAM from byte 0 (word 3 at byte 6), the stack from 512
    // (entry 2 at 516), PC at 544, K at 556, A at 564 and the clock remainder at 608.
    EXPECT_EQ(rtl_get16(block + 6), 0xCAFE);
    EXPECT_EQ(rtl_get16(block + 512 + 4), 0x0123);
    EXPECT_EQ(rtl_get16(block + 544), 4);      // PC
    EXPECT_EQ(rtl_get16(block + 556), 0x0042); // K
    EXPECT_EQ(rtl_get16(block + 564), 0x1234); // A
    EXPECT_EQ(rtl_get32(block + 608), chip()->state.clockRemainder);

    // A different program is loaded first, so the identical save shows every field came from the
    // block.
    load_program({kFirstWord, jp(kJumpAlways, 1)});
    ASSERT_TRUE(load_cart(cart, bytes));
    EXPECT_EQ(save_cart(cart), bytes);
    EXPECT_EQ(state().a, 0x1234);
    EXPECT_EQ(state().pc, 4);

    // A budget no save holds is cut down before it can run.
    std::vector<uint8_t> damaged = bytes;
    // Byte 600 holds the pending cycle budget; a value of 2^62 is cut to 2^20 on load.
    rtl_put64(damaged.data() + 2048 + 600, uint64_t{1} << 62);
    ASSERT_TRUE(load_cart(cart, damaged));
    ASSERT_EQ(state().pending, int64_t{1} << 20);
    const uint64_t before = dsp1_instructions_executed(chip());
    run_cycles(1);
    // One more cycle runs the clamped budget plus that cycle: 2^20 + 1 instructions.
    EXPECT_EQ(dsp1_instructions_executed(chip()) - before, (uint64_t{1} << 20) + 1);
}

} // namespace
