// Shared by the DSP-1 tests: a hand assembler for the chip's instruction words, firmware images made
// from them, the firmware file that CORVANE_DSP1_ROM names for the whole test program, and a real
// cartridge of type 5 or 6 with a master clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chips/dsp1.h"
#include "console/cart.h"
#include "platform/platform_switches.h"
#include "support/test_support.h"

namespace dsp1test {

// ---------------------------------------------------------------------------------------------------
// Instruction words

struct Alu {
    uint32_t operation = 0; // 0 none, 1 OR ... 15 XCHG
    uint32_t p = 0;         // 0 RAM[DP], 1 bus, 2 M, 3 N
    uint32_t b = 0;         // accumulator: 0 A, 1 B
};

enum Source : uint32_t {
    kSrcTrb = 0,
    kSrcA = 1,
    kSrcB = 2,
    kSrcTr = 3,
    kSrcDp = 4,
    kSrcRp = 5,
    kSrcRom = 6,
    kSrcSgn = 7,
    kSrcDr = 8,
    kSrcDrQuiet = 9,
    kSrcSr = 10,
    kSrcSi = 11,
    kSrcK = 13,
    kSrcL = 14,
    kSrcRam = 15,
};
enum Destination : uint32_t {
    kDstNone = 0,
    kDstA = 1,
    kDstB = 2,
    kDstTr = 3,
    kDstDp = 4,
    kDstRp = 5,
    kDstDr = 6,
    kDstSr = 7,
    kDstSo = 8,
    kDstK = 10,
    kDstKRom = 11,
    kDstLRam = 12,
    kDstL = 13,
    kDstTrb = 14,
    kDstRam = 15,
};

struct Modifiers {
    uint32_t dpLow = 0;     // 0 keep, 1 increment, 2 decrement, 3 clear
    uint32_t dpHighXor = 0; // 4 bits
    uint32_t rpDecrement = 0;
};

constexpr uint32_t op_word(uint32_t cls, Alu alu, uint32_t src, uint32_t dst, Modifiers mod = {})
{
    return cls << 22 | alu.p << 20 | alu.operation << 16 | alu.b << 15 | mod.dpLow << 13 | mod.dpHighXor << 9 |
           mod.rpDecrement << 8 | src << 4 | dst;
}
constexpr uint32_t op(Alu alu, uint32_t src, uint32_t dst, Modifiers mod = {})
{
    return op_word(0, alu, src, dst, mod);
}
constexpr uint32_t move(uint32_t src, uint32_t dst, Modifiers mod = {})
{
    return op_word(0, Alu{}, src, dst, mod);
}
constexpr uint32_t rt(Alu alu, uint32_t src, uint32_t dst)
{
    return op_word(1, alu, src, dst);
}
constexpr uint32_t jp(uint32_t condition, uint32_t target)
{
    return 2u << 22 | condition << 13 | target << 2;
}
constexpr uint32_t ld(uint16_t value, uint32_t dst)
{
    return 3u << 22 | static_cast<uint32_t>(value) << 6 | dst;
}

enum Condition : uint32_t {
    kJumpSo = 0x000,
    kJumpRqm0 = 0x0BC,
    kJumpRqm1 = 0x0BE,
    kJumpAlways = 0x100,
    kJumpCall = 0x140,
};

// Every image begins with this word, which the byte-order detection knows: a jump to itself while RQM is
// 1, so the programs below start with RQM 0.
constexpr uint32_t kFirstWord = 0x97C000;

// 8,192 bytes: the program, padded with zero words (a move from TRB to nowhere), and the data ROM, in
// either byte order.
inline std::vector<uint8_t> firmware_image(std::vector<uint32_t> program, const std::vector<uint16_t> &data = {},
                                           bool big_endian = false)
{
    program.resize(kDsp1ProgramWords, 0);
    std::vector<uint8_t> image(kDsp1FirmwareSize, 0);
    for (uint32_t k = 0; k < kDsp1ProgramWords; ++k) {
        const uint32_t v = program[k];
        uint8_t *p = image.data() + 3 * k;
        p[big_endian ? 2 : 0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[big_endian ? 0 : 2] = static_cast<uint8_t>(v >> 16);
    }
    for (size_t k = 0; k < data.size() && k < kDsp1DataRomWords; ++k) {
        uint8_t *p = image.data() + 3 * kDsp1ProgramWords + 2 * k;
        p[big_endian ? 1 : 0] = static_cast<uint8_t>(data[k]);
        p[big_endian ? 0 : 1] = static_cast<uint8_t>(data[k] >> 8);
    }
    return image;
}

// ---------------------------------------------------------------------------------------------------
// Firmware file and switches

// The file CORVANE_DSP1_ROM names in this test program (set once per process).
inline const std::filesystem::path &env_firmware_path()
{
    static testsupport::TempDir dir;
    static const std::filesystem::path path = dir / "named_by_switch.rom";
    return path;
}

// Points CORVANE_DSP1_ROM at env_firmware_path() and sets the timing trace as asked; call before any
// chip looks for firmware.
inline bool install_switches(bool timing_trace)
{
    setenv("CORVANE_DSP1_ROM", env_firmware_path().c_str(), 1);
    if (timing_trace)
        setenv("CORVANE_DSP1_TIMING_TRACE", "1", 1);
    else
        unsetenv("CORVANE_DSP1_TIMING_TRACE");
    switches_reload();
    return true;
}

inline void set_env_firmware(const std::vector<uint8_t> &image)
{
    testsupport::write_file(env_firmware_path(), image);
}

inline void clear_env_firmware()
{
    std::error_code ec;
    std::filesystem::remove(env_firmware_path(), ec);
}

// ---------------------------------------------------------------------------------------------------
// Cartridge

// A real cartridge of a DSP-1 board over a 64 KiB image, with a master clock the test moves, run in a
// fresh working directory (restored afterwards). No firmware file exists unless a test writes one.
class Dsp1Cart : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    std::filesystem::path savedCwd;
    Cart *cart = nullptr;
    uint64_t clock = 0;
    std::string loadErr;

    void SetUp() override
    {
        savedCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        clear_env_firmware();
        cart = cart_init(nullptr);
        ASSERT_NE(cart, nullptr);
        cart_set_master_clock_source(cart, &clock);
    }

    void TearDown() override
    {
        cart_free(cart);
        clear_env_firmware();
        std::filesystem::current_path(savedCwd);
    }

    // Loads a board of the type (with 2 KiB of save RAM); the chip's load messages land in loadErr.
    void load(uint8_t type = kCartDsp1LoRom)
    {
        std::vector<uint8_t> rom(0x10000);
        for (size_t k = 0; k < rom.size(); ++k)
            rom[k] = static_cast<uint8_t>(k * 7 + 3);
        clock = 0;
        testing::internal::CaptureStderr();
        const bool ok = cart_load(cart, type, rom.data(), static_cast<uint32_t>(rom.size()), 2048);
        loadErr = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok);
        ASSERT_NE(cart->dsp1, nullptr);
    }

    Dsp1 *chip() { return cart->dsp1; }
    Dsp1State &state() { return cart->dsp1->state; }

    uint8_t status() { return cart_read(cart, 0x00, 0x7000); }
    uint8_t read_data() { return cart_read(cart, 0x00, 0x6000); }
    void write_data(uint8_t v) { cart_write(cart, 0x00, 0x6000, v); }
    bool rqm() { return (status() & 0x80) != 0; }

    // Moves the clock so that exactly n DSP cycles pass at the next access, whatever the remainder.
    void advance_cycles(uint64_t n)
    {
        const uint64_t need = n * kDsp1MasterHz;
        const uint64_t rem = chip()->state.clockRemainder;
        const uint64_t delta = need > rem ? (need - rem + kDsp1Hz - 1) / kDsp1Hz : 0;
        clock = chip()->lastMaster + delta;
    }
    // Runs the chip n cycles now (a sync through the cartridge).
    void run_cycles(uint64_t n)
    {
        advance_cycles(n);
        cart_sync_coprocessors(cart, clock);
    }

    // Polls the status register one DSP cycle at a time until RQM is 1; the cycles it took.
    uint32_t wait_rqm(uint32_t limit = 100000)
    {
        uint32_t cycles = 0;
        while (!rqm()) {
            if (++cycles > limit) {
                ADD_FAILURE() << "RQM never rose";
                return cycles;
            }
            advance_cycles(1);
        }
        return cycles;
    }
};

} // namespace dsp1test
