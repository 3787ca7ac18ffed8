// Joypads and multitap: serial reads with and without a multitap, the strobe line, the WRIO pad-pair
// selection, the connected bit, the automatic read and its registers, and the joypad block.
#include "console/joypad.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/snes.h"
#include "platform/platform_saveload_stream.h"

namespace {

class JoypadTest : public ::testing::Test {
protected:
    Snes machine{};

    void SetUp() override
    {
        joypad_set_multitap(0, false);
        joypad_set_multitap(1, false);
        joypad_reset_state();
    }
    void TearDown() override
    {
        joypad_set_multitap(0, false);
        joypad_set_multitap(1, false);
        joypad_reset_state();
    }

    void strobe()
    {
        joypad_write_strobe(&machine, 1);
        joypad_write_strobe(&machine, 0);
    }
    void set_taps(bool port0, bool port1)
    {
        joypad_set_multitap(0, port0);
        joypad_set_multitap(1, port1);
        joypad_reset_state();
    }
};

TEST_F(JoypadTest, SerialReadWithoutMultitap)
{
    machine.pad2State = 0x0A5C;
    strobe();
    for (int bit = 0; bit < 16; bit++)
        EXPECT_EQ(joypad_read_port(&machine, 1), (0x0A5C >> bit) & 1) << bit;
    for (int extra = 0; extra < 300; extra++)
        EXPECT_EQ(joypad_read_port(&machine, 1), 1);
    EXPECT_EQ(machine.port2BitIndex, 16);
    EXPECT_EQ(machine.port2Latch, 0x0A5C);
    // Port 0 is untouched by port 1's reads.
    machine.pad1State = 0x0001;
    strobe();
    EXPECT_EQ(joypad_read_port(&machine, 0), 1);
    EXPECT_EQ(joypad_read_port(nullptr, 0), 1);
    EXPECT_EQ(joypad_read_port(&machine, 2), 1);
}

TEST_F(JoypadTest, StrobeHeldReadsLiveButtonOrMultitapMarker)
{
    machine.pad2State = 0x0001;  // B
    joypad_write_strobe(&machine, 1);
    EXPECT_EQ(joypad_read_port(&machine, 1), 1);
    machine.pad2State = 0x0000;
    EXPECT_EQ(joypad_read_port(&machine, 1), 0);  // live, not latched

    set_taps(false, true);
    joypad_write_strobe(&machine, 1);
    EXPECT_EQ(joypad_read_port(&machine, 1), 2);
}

TEST_F(JoypadTest, MultitapPairsFollowTheIoLine)
{
    set_taps(false, true);
    for (uint32_t pad = 0; pad < 5; pad++)
        joypad_set_pad(pad, (uint16_t)(1u << pad));  // pad n presses bit n
    // After reset the I/O line is 0: the second pair (pads 3 and 4).
    strobe();
    EXPECT_EQ(joypad_read_port(&machine, 1), 0);
    EXPECT_EQ(joypad_read_port(&machine, 1), 0);
    EXPECT_EQ(joypad_read_port(&machine, 1), 0);
    EXPECT_EQ(joypad_read_port(&machine, 1), 1);  // bit 3: pad 3 on line 0
    EXPECT_EQ(joypad_read_port(&machine, 1), 2);  // bit 4: pad 4 on line 1

    joypad_write_iobit(&machine, 0x80);
    EXPECT_EQ(joypad_read_iobit(), 0x80);
    strobe();
    EXPECT_EQ(joypad_read_port(&machine, 1), 0);
    EXPECT_EQ(joypad_read_port(&machine, 1), 1);  // bit 1: pad 1 on line 0
    EXPECT_EQ(joypad_read_port(&machine, 1), 2);  // bit 2: pad 2 on line 1
    for (int bit = 3; bit < 16; bit++)
        joypad_read_port(&machine, 1);
    EXPECT_EQ(joypad_read_port(&machine, 1), 3);  // 17th read: both pads connected
    joypad_set_connected(2, false);
    EXPECT_EQ(joypad_read_port(&machine, 1), 3);  // past the 17th: 1s
    strobe();
    for (int bit = 0; bit < 16; bit++)
        joypad_read_port(&machine, 1);
    EXPECT_EQ(joypad_read_port(&machine, 1), 1);  // pad 2 reported absent
}

TEST_F(JoypadTest, PlayerCountAndConnectedPads)
{
    struct Case {
        bool tap0, tap1;
        uint32_t players;
    } cases[] = {{false, false, 2}, {true, false, 5}, {false, true, 5}, {true, true, 8}};
    for (const Case &c : cases) {
        set_taps(c.tap0, c.tap1);
        EXPECT_EQ(joypad_player_count(), c.players);
        for (uint32_t pad = 0; pad < 8; pad++)
            EXPECT_EQ(joypad_get_connected(pad), pad < c.players) << c.players << " pad " << pad;
    }
    EXPECT_FALSE(joypad_get_multitap(2));
    EXPECT_EQ(joypad_get_pad(9), 0);
}

TEST_F(JoypadTest, AutoReadRegistersWithoutMultitapFollowLivePads)
{
    machine.pad1State = 0x0801;  // B and R
    EXPECT_EQ(joypad_auto_read_reg_addr(&machine, 0x4219), 0x80);  // B in bit 7 of the high byte
    EXPECT_EQ(joypad_auto_read_reg_addr(&machine, 0x4218), 0x10);  // R in bit 4 of the low byte
    machine.pad2State = 0x0100;  // A
    EXPECT_EQ(joypad_auto_read_reg_addr(&machine, 0x421A), 0x80);
    EXPECT_EQ(joypad_auto_read_reg_addr(&machine, 0x421C), 0x00);
    EXPECT_EQ(joypad_auto_read_reg_addr(&machine, 0x4220), 0x00);
    EXPECT_EQ(SwapInputBits(0x0001), 0x8000);
    EXPECT_EQ(joypad_auto_read_word(0x8001), 0x8001);
    EXPECT_EQ(joypad_auto_read_word(0x00F0), 0x0F00);
}

TEST_F(JoypadTest, AutoReadWithMultitapsFillsFourRegistersByIoLines)
{
    set_taps(true, true);
    for (uint32_t pad = 0; pad < 8; pad++)
        joypad_set_pad(pad, (uint16_t)(0x100u + pad));
    EXPECT_EQ(joypad_auto_read_reg_addr(&machine, 0x4218), 0);  // nothing before the first automatic read

    struct Case {
        uint8_t wrio;
        uint32_t joy1, joy2, joy3, joy4;
    } cases[] = {
        {0xC0, 0, 4, 1, 5},  // both I/O lines 1: first pairs
        {0x00, 2, 6, 3, 7},  // both 0: second pairs
        {0x40, 0, 6, 1, 7},
    };
    for (const Case &c : cases) {
        joypad_write_iobit(&machine, c.wrio);
        joypad_auto_read(&machine);
        uint32_t expected[4] = {c.joy1, c.joy2, c.joy3, c.joy4};
        for (int reg = 0; reg < 4; reg++) {
            uint16_t word = joypad_auto_read_word((uint16_t)(0x100u + expected[reg]));
            uint16_t address = (uint16_t)(0x4218 + 2 * reg);
            EXPECT_EQ(joypad_auto_read_reg_addr(&machine, address), (uint8_t)word) << (int)c.wrio << " JOY" << reg + 1;
            EXPECT_EQ(joypad_auto_read_reg_addr(&machine, address + 1), (uint8_t)(word >> 8));
        }
        // The automatic read consumed the selected groups: serial reads now see the 17th bit and 1s.
        EXPECT_EQ(machine.port1BitIndex, 16);
        EXPECT_EQ(joypad_read_port(&machine, 0), 3);
    }
}

TEST_F(JoypadTest, AutoReadLeavesSerialReadsAtTheEnd)
{
    machine.pad1State = 0x0FFF;
    joypad_auto_read(&machine);
    EXPECT_EQ(g_jp.autoRead[0], joypad_auto_read_word(0x0FFF));
    EXPECT_EQ(g_jp.autoRead[2], 0);
    EXPECT_EQ(joypad_read_port(&machine, 0), 1);  // the connected bit
    EXPECT_EQ(joypad_read_port(&machine, 0), 1);
}

TEST_F(JoypadTest, BlockIs58BytesAndRoundTrips)
{
    set_taps(false, true);
    joypad_set_pad(4, 0x0ABC);
    joypad_write_iobit(&machine, 0xC0);
    joypad_auto_read(&machine);
    uint8_t block[58];
    MemorySaveLoadStream writer = memory_stream_writer(block, sizeof(block));
    joypad_saveload(&writer.base);
    ASSERT_EQ(writer.position, 58u);
    EXPECT_EQ(block[8], 0xBC);   // pads[4]
    EXPECT_EQ(block[25], 1);     // multitap on port 1
    EXPECT_EQ(block[27], 1);     // port 1 I/O line
    EXPECT_EQ(block[56], 1);     // autoReadValid
    JoypadState saved = g_jp;
    joypad_reset_state();
    MemorySaveLoadStream reader = memory_stream_reader(block, sizeof(block));
    joypad_saveload(&reader.base);
    EXPECT_EQ(std::memcmp(&g_jp, &saved, sizeof(JoypadState)), 0);
    size_t size = 0;
    EXPECT_EQ(joypad_state_blob(&size), &g_jp);
    EXPECT_EQ(size, 58u);
}

}  // namespace
