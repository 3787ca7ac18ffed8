// The bus-write hooks called directly: the work-RAM trace's range test for bytes and words, the watch
// check with the trace off, a translated VRAM word write landing as two byte records in order, the DMA
// tripwire's cases, the register trace's 32-bit index wrapping, the VRAM write ring's exact depth, the
// default arming and the memory sampler against a work RAM of the test's own.
#include <gtest/gtest.h>

#include "console/snes.h"
#include "console/trace_hooks.h"
#include "diagnostics/cpu_trace_watch.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/rdb_watch.h"
#include "diagnostics/trace_install.h"
#include "diagnostics/write_trace.h"
#include "runtime/cpu_state.h"
#include "runtime/register_dispatch.h"

#include <cstring>
#include <vector>

namespace {

class WriteTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_trace_reset_for_test();
        snes_frame_counter = 7;
    }
    void TearDown() override
    {
        write_trace_reset_for_test();
        snes_frame_counter = 0;
    }
};

TEST_F(WriteTraceTest, WramWordTouchingARangeIsRecordedAndAByteBesideItIsNot)
{
    trace_ranges_append(g_wram_trace, 0x00A2, 0x00A6);
    g_wram_trace.enabled = 1;
    debug_on_block_enter(0xC01234, 0, 0, 0);
    uint64_t block = g_block_counter;

    debug_on_wram_write_word(0x00A1, 0x1122, 0x3344);
    debug_on_wram_write_byte(0x00A1, 0x11, 0x55);
    debug_on_wram_write_byte(0x00A7, 0x11, 0x55);
    debug_on_wram_write_word(0x00A6, 0x0000, 0xBEEF);
    ASSERT_EQ(wram_trace_held(), 2);
    const WramTraceEntry *word = wram_trace_at(0);
    EXPECT_EQ(word->offset, 0x00A1u);
    EXPECT_EQ(word->width, 2);
    EXPECT_EQ(word->old_value, 0x1122);
    EXPECT_EQ(word->new_value, 0x3344);
    EXPECT_EQ(word->frame, 7u);
    EXPECT_EQ(word->block_index, block);
    EXPECT_EQ(word->block_pc, 0xC01234u);
    EXPECT_EQ(wram_trace_at(1)->offset, 0x00A6u) << "a word starting on the range's last byte";
}

TEST_F(WriteTraceTest, WatchCheckRunsWhetherOrNotTheTraceRecords)
{
    uint64_t before = rdb_check_watch_calls_for_test();
    debug_on_wram_write_byte(0x10, 0, 1);
    EXPECT_EQ(rdb_check_watch_calls_for_test(), before) << "no watch armed: no check";

    g_rdb_watch_armed = 1;
    debug_on_wram_write_byte(0x10, 0, 1);
    debug_on_wram_write_word(0x20, 0, 1);
    EXPECT_EQ(rdb_check_watch_calls_for_test(), before + 2);
    EXPECT_EQ(wram_trace_held(), 0);
}

TEST_F(WriteTraceTest, TranslatedVramWordWriteGivesLowThenHighByteRecords)
{
    Snes *saved = g_snes;
    Snes *snes = snes_init(g_ram);
    ASSERT_NE(snes, nullptr);
    g_snes = snes;
    diagnostics_install_trace_hooks();
    WriteReg(0x2115, 0x80);  // advance on the high byte
    WriteReg(0x2116, 0x34);
    WriteReg(0x2117, 0x12);
    uint64_t start = vwring_write_index();
    WriteRegWord(0x2118, 0xBBAA);
    g_snes = saved;
    snes_free(snes);

    ASSERT_EQ(vwring_write_index(), start + 2);
    const VramWriteEntry *low = vwring_slot((uint32_t)start);
    const VramWriteEntry *high = vwring_slot((uint32_t)start + 1);
    EXPECT_EQ(low->address, 0x2468);
    EXPECT_EQ(low->value, 0xAA);
    EXPECT_EQ(high->address, 0x2469);
    EXPECT_EQ(high->value, 0xBB);
}

// Register writes as the bus reports them; the tripwire needs them in the register trace.
void reg(uint16_t address, uint8_t value)
{
    debug_server_on_reg_write(address, value);
}

// Channel c set up to send to VRAM from bank `bank` through B-bus register `bbus`.
void channel(uint32_t c, uint8_t bbus, uint8_t bank)
{
    uint16_t base = (uint16_t)(0x4300 + 16 * c);
    reg(base, 0x01);
    reg((uint16_t)(base + 1), bbus);
    reg((uint16_t)(base + 2), 0x00);
    reg((uint16_t)(base + 3), 0x80);
    reg((uint16_t)(base + 4), bank);
    reg((uint16_t)(base + 5), 0x00);
    reg((uint16_t)(base + 6), 0x08);
}

TEST_F(WriteTraceTest, DmaTripwireFiresOnlyOnAQualifyingChannel)
{
    struct Case {
        const char *what;
        bool vram_high_written;
        uint8_t mdmaen;
        bool fires;
        uint8_t channel;
        // A whole ring of other register writes before the set-up (the set-up is what the ring holds) or
        // after it (the set-up has left the ring: the tripwire reads only records still held).
        enum { kNoFlood, kFloodBefore, kFloodAfter } flood;
    };
    const Case cases[] = {
        {"MDMAEN 0 never fires", true, 0x00, false, 0, Case::kNoFlood},
        {"channel 0 does not qualify, channel 1 does", true, 0x03, true, 1, Case::kNoFlood},
        {"no $2117 recorded", false, 0x03, false, 0, Case::kNoFlood},
        {"only channel 0 enabled", true, 0x01, false, 0, Case::kNoFlood},
        {"a ring of writes before the set-up", true, 0x03, true, 1, Case::kFloodBefore},
        {"the set-up pushed out of the ring", true, 0x03, false, 0, Case::kFloodAfter},
    };
    auto flood = [] {
        for (uint32_t i = 0; i < kRegTraceCapacity; i++)
            reg(0x2100, 0x0F);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_trace_reset_for_test();
        debug_server_arm_default_reg_trace();
        debug_server_arm_default_dma_tripwire();
        if (c.flood == Case::kFloodBefore)
            flood();
        reg(0x2115, 0x80);
        reg(0x2116, 0x00);
        if (c.vram_high_written)
            reg(0x2117, 0x40);  // word $4000: byte address $8000
        channel(0, 0x18, 0x7E);  // wrong source bank
        channel(1, 0x18, 0x05);
        if (c.flood == Case::kFloodAfter)
            flood();
        reg(0x420B, c.mdmaen);
        EXPECT_EQ(g_dma_tripwire.triggered != 0, c.fires);
        if (c.fires) {
            EXPECT_EQ(g_dma_tripwire.channel, c.channel);
            EXPECT_EQ(g_dma_tripwire.vram_addr, 0x8000);
            EXPECT_EQ(g_dma_tripwire.size, 0x0800);
            EXPECT_EQ(g_dma_tripwire.a_addr, 0x8000);
            EXPECT_EQ(g_dma_tripwire.a_bank, 0x05);
            EXPECT_EQ(g_dma_tripwire.vmain, 0x80);
            EXPECT_EQ(g_dma_tripwire.dma_regs[0x10 + 4], 0x05);
            EXPECT_EQ(g_dma_tripwire.frame, 7u);
            // Once fired it keeps what it caught until it is armed again.
            snes_frame_counter = 8;
            reg(0x420B, 0x02);
            EXPECT_EQ(g_dma_tripwire.frame, 7u);
            snes_frame_counter = 7;
        }
    }
}

TEST_F(WriteTraceTest, RegisterTraceIndexWrapsIntoTheNextSlot)
{
    debug_server_arm_default_reg_trace();
    for (int i = 0; i < (int)kRegTraceCapacity; i++)
        reg(0x2100, 0x11);  // fill the ring so every slot is held
    reg_trace_seek_for_test(0xFFFFFFFFu);
    reg(0x2116, 0xAA);  // index 0xFFFFFFFF: the ring's last slot
    reg(0x2117, 0xBB);  // wraps to index 0: slot 0
    EXPECT_EQ(reg_trace_write_index(), 1u);
    EXPECT_EQ(reg_trace_held(), (int32_t)kRegTraceCapacity);
    const RegTraceEntry *newest = reg_trace_at(kRegTraceCapacity - 1);
    const RegTraceEntry *before = reg_trace_at(kRegTraceCapacity - 2);
    EXPECT_EQ(newest->address, 0x2117);
    EXPECT_EQ(newest->value, 0xBB);
    EXPECT_EQ(before->address, 0x2116);
    EXPECT_EQ(before->value, 0xAA);
    EXPECT_EQ(reg_trace_at(0)->address, 0x2100);
}

TEST_F(WriteTraceTest, VramWriteRingKeepsExactlyTheLastWritesWithEveryTraceOff)
{
    const uint32_t extra = 5;
    for (uint32_t i = 0; i < kVwringCapacity + extra; i++)
        debug_server_on_vram_write(i & 0xFFFF, (uint8_t)(i >> 16));
    EXPECT_EQ(vwring_write_index(), (uint64_t)kVwringCapacity + extra);
    // The oldest held write is number `extra`; the one before it was overwritten by the newest.
    const VramWriteEntry *oldest = vwring_slot(extra);
    EXPECT_EQ(oldest->address, extra);
    EXPECT_EQ(oldest->value, 0);
    const VramWriteEntry *newest = vwring_slot(extra - 1);
    EXPECT_EQ(newest->address, (kVwringCapacity + extra - 1) & 0xFFFF);
    EXPECT_EQ(newest->value, (uint8_t)((kVwringCapacity + extra - 1) >> 16));
    EXPECT_EQ(vram_trace_held(), 0u);
}

TEST_F(WriteTraceTest, DefaultArmingAndTheServersWholeWorkRamRange)
{
    cpu_trace_arm_default_watches();
    ASSERT_EQ(g_reg_trace.nranges, 6);
    EXPECT_EQ(g_reg_trace.lo[4], 0x4300u);
    EXPECT_EQ(g_reg_trace.hi[4], 0x437Fu);
    EXPECT_EQ(g_dma_tripwire.armed, 1);
    ASSERT_EQ(g_wram_trace.nranges, 2);
    EXPECT_EQ(g_wram_trace.lo[1], 0xC700u);
    EXPECT_EQ(g_wram_trace.hi[1], 0xE6FFu);
    for (int i = 0; i < 4; i++)
        debug_server_arm_default_wram_trace();
    EXPECT_EQ(g_wram_trace.nranges, (int32_t)kWriteRangeMax) << "appending never passes the 8 slots";

    write_trace_server_init();
    EXPECT_EQ(g_wram_trace.nranges, 1);
    EXPECT_EQ(g_wram_trace.hi[0], 0x1FFFFu);
    EXPECT_EQ(g_vram_trace.enabled, 1);
    EXPECT_EQ(g_oracle_vram_enabled, 1);
    EXPECT_GT(vram_trace_capacity(), 0u);
    debug_on_wram_write_byte(0x1FFFF, 0, 1);
    debug_server_on_vram_write(0xFFFF, 3);
    EXPECT_EQ(wram_trace_held(), 1);
    EXPECT_EQ(vram_trace_held(), 1u);
}

TEST_F(WriteTraceTest, SamplerRecordsChangedBytesOfItsOwnWorkRam)
{
    std::vector<uint8_t> ram(0x20000, 0);
    debug_server_set_ram(ram.data(), (uint32_t)ram.size());
    uint8_t initial = 0xFF;
    ram[0x1FFFF] = 0x42;
    ASSERT_TRUE(addr_trace_arm(0x1FFFF, &initial));
    EXPECT_EQ(initial, 0x42);
    EXPECT_FALSE(addr_trace_arm(0x20000, nullptr)) << "beyond work RAM";
    EXPECT_FALSE(range_trace_arm(0x1FFF8, 9)) << "the range's end beyond work RAM";
    EXPECT_FALSE(range_trace_arm(0x100, 17));
    ASSERT_TRUE(range_trace_arm(0x1FFF0, 16));

    write_trace_sample_memory();
    EXPECT_EQ(g_addr_trace.held, 0) << "nothing changed";
    ram[0x1FFFF] = 0x43;
    ram[0x1FFF1] = 0x01;
    write_trace_sample_memory();
    write_trace_sample_memory();
    ASSERT_EQ(g_addr_trace.held, 1);
    EXPECT_EQ(g_addr_trace.entries[0].old_value, 0x42);
    EXPECT_EQ(g_addr_trace.entries[0].new_value, 0x43);
    EXPECT_EQ(g_addr_trace.entries[0].frame, 7);
    ASSERT_EQ(g_range_trace.held, 2) << "two bytes of the range changed: $1FFF1 and $1FFFF";
    EXPECT_EQ(g_range_trace.entries[0].index, 1);
    EXPECT_EQ(g_range_trace.entries[1].index, 15);
    debug_server_set_ram(nullptr, 0);
}

}  // namespace
