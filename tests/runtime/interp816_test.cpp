// 65816 interpreter on a flat 16 MiB bus: cycle counts of every opcode in each width and in emulation
// mode, the addressing wrap rules, interrupt entry, WAI/STP, stack and status rules, decimal arithmetic
// against a reference written here, the core save block and the module counters.
#include "runtime/interp816.h"
#include "platform/platform_saveload_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Access {
    char kind;  // 'r', 'w', 'R' (word read callback), 'W' (word write callback)
    uint32_t addr;
    uint32_t addr_hi;
    uint16_t value;
    int high_first;
    bool operator==(const Access &o) const
    {
        return kind == o.kind && addr == o.addr && addr_hi == o.addr_hi && value == o.value && high_first == o.high_first;
    }
};

struct FlatBus {
    std::vector<uint8_t> mem = std::vector<uint8_t>(size_t(1) << 24);
    bool logging = false;
    bool serve_words = false;
    std::vector<Access> log;
};

uint8_t bus_read8(void *owner, uint32_t addr)
{
    FlatBus *b = static_cast<FlatBus *>(owner);
    uint8_t v = b->mem.at(addr);
    if (b->logging)
        b->log.push_back({'r', addr, 0, v, 0});
    return v;
}

void bus_write8(void *owner, uint32_t addr, uint8_t value)
{
    FlatBus *b = static_cast<FlatBus *>(owner);
    b->mem.at(addr) = value;
    if (b->logging)
        b->log.push_back({'w', addr, 0, value, 0});
}

bool bus_read16(void *owner, uint32_t lo, uint32_t hi, uint16_t *out)
{
    FlatBus *b = static_cast<FlatBus *>(owner);
    if (!b->serve_words)
        return false;
    *out = uint16_t(b->mem.at(lo) | (b->mem.at(hi) << 8));
    if (b->logging)
        b->log.push_back({'R', lo, hi, *out, 0});
    return true;
}

bool bus_write16(void *owner, uint32_t lo, uint32_t hi, uint16_t value, int high_first)
{
    FlatBus *b = static_cast<FlatBus *>(owner);
    if (!b->serve_words)
        return false;
    b->mem.at(lo) = uint8_t(value);
    b->mem.at(hi) = uint8_t(value >> 8);
    if (b->logging)
        b->log.push_back({'W', lo, hi, value, high_first});
    return true;
}

class Interp816Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        core = interp816_init(&bus, bus_read8, bus_write8);
        ASSERT_NE(core, nullptr);
        interp816_set_brk_hook_enabled(core, 0);
        core->read16 = bus_read16;
        core->write16 = bus_write16;
        bus.mem[0xFFFC] = 0x00;
        bus.mem[0xFFFD] = 0x80;
        interp816_reset(core);
    }
    void TearDown() override { interp816_free(core); }

    void load(uint32_t addr, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            bus.mem[addr++] = b;
    }
    // Native mode with the given widths (1 = 8 bits), code at 00:8000.
    void native(int m, int x)
    {
        core->flag_e = 0;
        core->flag_m = uint8_t(m);
        core->flag_x = uint8_t(x);
        core->sp = 0x01FF;
        core->pc = 0x8000;
    }
    void vector(uint16_t at, uint16_t target)
    {
        bus.mem[at] = uint8_t(target);
        bus.mem[at + 1] = uint8_t(target >> 8);
    }
    uint8_t stack(uint16_t addr) { return bus.mem[addr]; }

    FlatBus bus;
    Interp816 *core = nullptr;
};

// ------------------------------------------------------------------------------------------------
// Cycle counts

// The base cycle table as this test knows it, written out independently of the interpreter's copy.
const int kBaseCycles[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5, 2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5, 2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5, 2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5, 2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5, 2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5, 2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5, 2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5, 2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,
};

struct OpClasses {
    bool m_width[256] = {};    // +1 with a 16-bit accumulator
    bool rmw[256] = {};        // +2 with a 16-bit accumulator (memory read-modify-write)
    bool x_width[256] = {};    // +1 with 16-bit index registers
    bool idx_read[256] = {};   // +1 with 16-bit index registers (indexed read penalty)
    OpClasses()
    {
        const uint8_t alu_groups[] = {0x00, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0};
        for (uint8_t g : alu_groups) {
            for (uint8_t lo : {0x1, 0x3, 0x5, 0x7, 0x9, 0xD, 0xF})
                m_width[g | lo] = true;
            for (uint8_t lo : {0x1, 0x2, 0x3, 0x5, 0x7, 0x9, 0xD, 0xF})
                m_width[(g + 0x10) | lo] = true;
            if (g != 0x80)
                for (uint8_t lo : {0x1, 0x9, 0xD})
                    idx_read[(g + 0x10) | lo] = true;
        }
        for (int op : {0x24, 0x2C, 0x34, 0x3C, 0x89, 0x64, 0x74, 0x9C, 0x9E, 0x48, 0x68})
            m_width[op] = true;
        for (int op : {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36, 0x3E, 0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E,
                       0x76, 0x7E, 0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE, 0x04, 0x0C, 0x14, 0x1C})
            rmw[op] = true;
        for (int op : {0xA0, 0xA2, 0xA4, 0xA6, 0xAC, 0xAE, 0xB4, 0xB6, 0xBC, 0xBE, 0x84, 0x86, 0x8C,
                       0x8E, 0x94, 0x96, 0xC0, 0xC4, 0xCC, 0xE0, 0xE4, 0xEC, 0xDA, 0x5A, 0xFA, 0x7A})
            x_width[op] = true;
        for (int op : {0x3C, 0xBC, 0xBE})
            idx_read[op] = true;
    }
};

TEST_F(Interp816Test, EveryOpcodeCostsItsTableCyclesPlusWidthAdjustmentsInEachMode)
{
    static const OpClasses cls;
    struct Mode {
        int e, m, x;
    };
    const Mode modes[] = {{0, 1, 1}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 1, 1}};
    for (const Mode &mode : modes) {
        for (int op = 0; op < 256; op++) {
            std::memset(bus.mem.data(), 0, 0x10000);
            bus.mem[0x8000] = uint8_t(op);
            native(mode.m, mode.x);
            core->flag_e = uint8_t(mode.e);
            core->a = core->x = core->y = 0;
            core->dp = 0;
            core->db = core->pb = 0;
            core->flag_c = core->flag_z = core->flag_v = core->flag_n = core->flag_d = core->flag_i = 0;
            core->waiting = core->stopped = 0;
            bool m16 = mode.m == 0, x16 = mode.x == 0;
            // All flags clear: BPL, BVC, BCC and BNE are taken, their opposites are not.
            bool taken = op == 0x10 || op == 0x50 || op == 0x90 || op == 0xD0;
            int expected = kBaseCycles[op] + (m16 && cls.m_width[op]) + 2 * (m16 && cls.rmw[op]) +
                           (x16 && cls.x_width[op]) + (x16 && cls.idx_read[op]) + (op == 0x02 || op == 0x40) +
                           taken;
            EXPECT_EQ(interp816_runOpcode(core), expected)
                << "opcode $" << std::hex << op << " e=" << mode.e << " m=" << mode.m << " x=" << mode.x;
        }
    }
}

TEST_F(Interp816Test, BranchesCostOneMoreWhenTakenAndNeverForAPageCross)
{
    struct Case {
        uint8_t opcode;
        uint16_t pc;
        uint8_t offset;
        bool zero_flag;
        int cycles;
        uint16_t next_pc;
    };
    const Case cases[] = {
        {0xD0, 0x80F0, 0x7F, false, 3, 0x8171},  // BNE taken across a page
        {0xD0, 0x8010, 0x02, false, 3, 0x8014},  // BNE taken, same page
        {0xD0, 0x8010, 0x02, true, 2, 0x8012},   // BNE not taken
        {0xF0, 0x0000, 0x80, true, 3, 0xFF82},   // BEQ backwards, wrapping within the bank
        {0x80, 0x80F0, 0x7F, false, 3, 0x8171},  // BRA: table value only
    };
    for (const Case &k : cases) {
        native(1, 1);
        core->pb = 0x12;
        core->pc = k.pc;
        core->flag_z = k.zero_flag;
        load(0x120000 | k.pc, {k.opcode, k.offset});
        EXPECT_EQ(interp816_runOpcode(core), k.cycles) << std::hex << int(k.opcode) << " at " << k.pc;
        EXPECT_EQ(core->pc, k.next_pc);
        EXPECT_EQ(core->pb, 0x12);
    }
    native(1, 1);
    core->pb = 0;
    load(0x8000, {0x82, 0x00, 0x80});  // BRL -$8000
    EXPECT_EQ(interp816_runOpcode(core), 4);
    EXPECT_EQ(core->pc, 0x0003);
}

// ------------------------------------------------------------------------------------------------
// Addressing

TEST_F(Interp816Test, AddressingModesFormTheirAddressesAndPenalties)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint16_t dp, x, y, sp;
        uint8_t db, m;
        std::vector<std::pair<uint32_t, uint8_t>> memory;  // pointers and operands
        uint32_t expect_lo;                               // where the operand's low byte was read
        int cycles;
    };
    const Case cases[] = {
        {"dp,X wraps in bank 0, DL penalty", {0xB5, 0x20}, 0xFFF0, 0, 0, 0x1FF, 0x00, 1, {}, 0x000010, 5},
        {"dp aligned, no penalty", {0xA5, 0x20}, 0x1200, 0, 0, 0x1FF, 0x00, 1, {}, 0x001220, 3},
        {"dp,X runs past the page (no page wrap)", {0xB5, 0xFF}, 0x0000, 2, 0, 0x1FF, 0x00, 1, {}, 0x000101, 4},
        {"abs,X carries into the next bank, page cross", {0xBD, 0xFF, 0xFF}, 0, 1, 0, 0x1FF, 0x7E, 1, {}, 0x7F0000, 5},
        {"abs,Y same page", {0xB9, 0x00, 0x12}, 0, 0, 0x10, 0x1FF, 0x7E, 1, {}, 0x7E1210, 4},
        {"long,X carries", {0xBF, 0xFF, 0xFF, 0x12}, 0, 2, 0, 0x1FF, 0x00, 1, {}, 0x130001, 5},
        {"(dp) uses DB", {0xB2, 0x10}, 0, 0, 0, 0x1FF, 0x34, 1, {{0x10, 0xCD}, {0x11, 0xAB}}, 0x34ABCD, 5},
        {"(dp) pointer wraps in bank 0", {0xB2, 0xFF}, 0xFF00, 0, 0, 0x1FF, 0x34, 1,
         {{0xFFFF, 0x78}, {0x0000, 0x56}}, 0x345678, 5},
        {"(dp,X)", {0xA1, 0x10}, 0, 4, 0, 0x1FF, 0x02, 1, {{0x14, 0x00}, {0x15, 0x90}}, 0x029000, 6},
        {"(dp),Y page cross", {0xB1, 0x10}, 0, 0, 0x01, 0x1FF, 0x02, 1, {{0x10, 0xFF}, {0x11, 0x90}}, 0x029100, 6},
        {"(dp),Y carries into the next bank", {0xB1, 0x10}, 0, 0, 0x02, 0x1FF, 0x02, 1,
         {{0x10, 0xFF}, {0x11, 0xFF}}, 0x030001, 6},
        {"[dp] pointer bytes wrap in bank 0", {0xA7, 0xFE}, 0xFF00, 0, 0, 0x1FF, 0x00, 1,
         {{0xFFFE, 0x34}, {0xFFFF, 0x12}, {0x0000, 0x7F}}, 0x7F1234, 6},
        {"[dp],Y", {0xB7, 0x10}, 0, 0, 0x10, 0x1FF, 0x00, 1, {{0x10, 0xF8}, {0x11, 0xFF}, {0x12, 0x7E}}, 0x7F0008, 6},
        {"sr,S", {0xA3, 0x03}, 0, 0, 0, 0x1FE, 0x00, 1, {}, 0x000201, 4},
        {"(sr,S),Y", {0xB3, 0x01}, 0, 0, 0x20, 0x1F0, 0x05, 1, {{0x1F1, 0xF0}, {0x1F2, 0xFF}}, 0x060010, 7},
        {"abs,X with 16-bit index always pays", {0xBD, 0x00, 0x10}, 0, 1, 0, 0x1FF, 0x00, 1, {}, 0x001001, 5},
    };
    for (const Case &k : cases) {
        std::memset(bus.mem.data(), 0, 0x10000);
        native(k.m, 1);
        if (std::string(k.name).find("16-bit index") != std::string::npos)
            core->flag_x = 0;
        core->dp = k.dp;
        core->x = k.x;
        core->y = k.y;
        core->sp = k.sp;
        core->db = k.db;
        for (size_t i = 0; i < k.code.size(); i++)
            bus.mem[0x8000 + i] = k.code[i];
        for (auto [addr, v] : k.memory)
            bus.mem[addr] = v;
        bus.mem[k.expect_lo] = 0xA5;
        EXPECT_EQ(interp816_runOpcode(core), k.cycles) << k.name;
        EXPECT_EQ(core->a & 0xFF, 0xA5) << k.name;
        bus.mem[k.expect_lo] = 0;
    }
}

TEST_F(Interp816Test, StoresThroughAbsIndexedPayNoPageCrossPenalty)
{
    native(1, 1);
    core->db = 0x7E;
    core->x = 1;
    core->a = 0x5A;
    load(0x8000, {0x9D, 0xFF, 0xFF});  // STA $FFFF,X
    EXPECT_EQ(interp816_runOpcode(core), 5);
    EXPECT_EQ(bus.mem[0x7F0000], 0x5A);
}

TEST_F(Interp816Test, WordOperandsWrapByModeAtTheirHighByte)
{
    bus.logging = true;
    // dp word at $FFFF: the high byte wraps to 00:0000.
    native(0, 1);
    core->dp = 0xFFFF;
    load(0x8000, {0xA5, 0x00});
    bus.mem[0xFFFF] = 0x34;
    bus.mem[0x0000] = 0x12;
    bus.serve_words = false;
    bus.log.clear();
    interp816_runOpcode(core);
    EXPECT_EQ(core->a, 0x1234);
    // abs word at DB:$FFFF: the high byte carries into the next bank.
    native(0, 1);
    core->db = 0x12;
    load(0x8000, {0xAD, 0xFF, 0xFF});
    bus.mem[0x12FFFF] = 0xCD;
    bus.mem[0x130000] = 0xAB;
    bus.serve_words = true;
    bus.log.clear();
    EXPECT_EQ(interp816_runOpcode(core), 5);
    EXPECT_EQ(core->a, 0xABCD);
    ASSERT_FALSE(bus.log.empty());
    EXPECT_EQ(bus.log.back(), (Access{'R', 0x12FFFF, 0x130000, 0xABCD, 0}));
}

TEST_F(Interp816Test, IndirectJumpsReadTheirPointersFromTheRightBank)
{
    // JMP (abs,X) reads from the program bank; JMP (abs) from bank 0; JML [abs] takes pb too.
    native(1, 1);
    core->pb = 0x05;
    core->x = 2;
    load(0x058000, {0x7C, 0x00, 0x90});
    load(0x059002, {0x34, 0x12});
    load(0x009002, {0x99, 0x99});
    EXPECT_EQ(interp816_runOpcode(core), 6);
    EXPECT_EQ(core->pc, 0x1234);
    EXPECT_EQ(core->pb, 0x05);

    core->pc = 0x8000;
    load(0x058000, {0x6C, 0x00, 0x90});
    load(0x009000, {0x78, 0x56});
    interp816_runOpcode(core);
    EXPECT_EQ(core->pc, 0x5678);
    EXPECT_EQ(core->pb, 0x05);

    core->pc = 0x8000;
    load(0x058000, {0xDC, 0xFF, 0xFF});
    load(0x00FFFF, {0xBC});
    load(0x000000, {0x9A, 0x7E});
    interp816_runOpcode(core);
    EXPECT_EQ(core->pc, 0x9ABC);
    EXPECT_EQ(core->pb, 0x7E);

    // JSR (abs,X) reads its target before pushing the return address (which it may overwrite).
    native(1, 1);
    core->pb = 0;
    core->x = 0;
    core->sp = 0x9001;
    load(0x8000, {0xFC, 0x00, 0x90});
    load(0x9000, {0x00, 0xA0});
    interp816_runOpcode(core);
    EXPECT_EQ(core->pc, 0xA000);
    EXPECT_EQ(bus.mem[0x9001], 0x80);
    EXPECT_EQ(bus.mem[0x9000], 0x02);
}

// ------------------------------------------------------------------------------------------------
// Access order and widths

TEST_F(Interp816Test, WordStoresGoLowFirstAndReadModifyWriteHighFirst)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        bool serve_words;
        int cycles;
        std::vector<Access> tail;  // the last accesses of the instruction
    };
    const Case cases[] = {
        {"INC abs, byte writes", {0xEE, 0x00, 0x20}, false, 8,
         {{'r', 0x2000, 0, 0xFF, 0}, {'r', 0x2001, 0, 0x12, 0}, {'w', 0x2001, 0, 0x13, 0}, {'w', 0x2000, 0, 0x00, 0}}},
        {"INC abs, word callback", {0xEE, 0x00, 0x20}, true, 8,
         {{'R', 0x2000, 0x2001, 0x12FF, 0}, {'W', 0x2000, 0x2001, 0x1300, 1}}},
        {"STA abs, byte writes", {0x8D, 0x00, 0x20}, false, 5, {{'w', 0x2000, 0, 0xCD, 0}, {'w', 0x2001, 0, 0xAB, 0}}},
        {"STA abs, word callback", {0x8D, 0x00, 0x20}, true, 5, {{'W', 0x2000, 0x2001, 0xABCD, 0}}},
        {"TSB abs, byte writes", {0x0C, 0x00, 0x20}, false, 8,
         {{'r', 0x2000, 0, 0xFF, 0}, {'r', 0x2001, 0, 0x12, 0}, {'w', 0x2001, 0, 0xBB, 0}, {'w', 0x2000, 0, 0xFF, 0}}},
    };
    for (const Case &k : cases) {
        native(0, 0);
        core->a = 0xABCD;
        bus.mem[0x2000] = 0xFF;
        bus.mem[0x2001] = 0x12;
        for (size_t i = 0; i < k.code.size(); i++)
            bus.mem[0x8000 + i] = k.code[i];
        bus.serve_words = k.serve_words;
        bus.logging = true;
        bus.log.clear();
        EXPECT_EQ(interp816_runOpcode(core), k.cycles) << k.name;
        ASSERT_GE(bus.log.size(), k.tail.size()) << k.name;
        std::vector<Access> tail(bus.log.end() - k.tail.size(), bus.log.end());
        EXPECT_EQ(tail, k.tail) << k.name;
    }
}

TEST_F(Interp816Test, EightBitOperationsKeepTheAccumulatorHighByte)
{
    native(1, 1);
    core->a = 0x12FF;
    load(0x8000, {0x1A, 0xA9, 0x80, 0xEB, 0x0A});  // INC A; LDA #$80; XBA; ASL A
    interp816_runOpcode(core);
    EXPECT_EQ(core->a, 0x1200);
    EXPECT_EQ(core->flag_z, 1);
    interp816_runOpcode(core);
    EXPECT_EQ(core->a, 0x1280);
    EXPECT_EQ(core->flag_n, 1);
    interp816_runOpcode(core);
    EXPECT_EQ(core->a, 0x8012);
    EXPECT_EQ(core->flag_n, 0);  // XBA flags come from the new low byte
    interp816_runOpcode(core);
    EXPECT_EQ(core->a, 0x8024);
}

// ------------------------------------------------------------------------------------------------
// Stack and status

TEST_F(Interp816Test, EmulationStackStaysInPageOne)
{
    // PHA at $0100 writes there and wraps sp to $01FF; PLA reads $0100 back.
    core->sp = 0x0100;
    core->a = 0x42;
    load(0x8000, {0x48, 0x68});
    interp816_runOpcode(core);
    EXPECT_EQ(bus.mem[0x0100], 0x42);
    EXPECT_EQ(core->sp, 0x01FF);
    core->a = 0;
    interp816_runOpcode(core);
    EXPECT_EQ(core->a, 0x42);
    EXPECT_EQ(core->sp, 0x0100);

    // TXS copies all of X (here $12); the next push writes at $0012 and lands back in page 1.
    core->pc = 0x8000;
    core->x = 0x12;
    load(0x8000, {0x9A, 0x08});
    interp816_runOpcode(core);
    EXPECT_EQ(core->sp, 0x0012);
    interp816_runOpcode(core);
    EXPECT_EQ(bus.mem[0x0012], interp816_getFlags(core));
    EXPECT_EQ(core->sp, 0x0111);

    // A word push in emulation mode wraps byte by byte inside page 1 (JSL from sp $0101).
    core->pc = 0x8000;
    core->sp = 0x0101;
    load(0x8000, {0x22, 0x00, 0x90, 0x12});
    interp816_runOpcode(core);
    EXPECT_EQ(bus.mem[0x0101], 0x00);  // pb
    EXPECT_EQ(bus.mem[0x0100], 0x80);  // pc high
    EXPECT_EQ(bus.mem[0x01FF], 0x03);  // pc low
    EXPECT_EQ(core->sp, 0x01FE);
    EXPECT_EQ(core->pb, 0x12);
    EXPECT_EQ(core->pc, 0x9000);
}

TEST_F(Interp816Test, StatusChangesApplyTheWidthRules)
{
    native(1, 0);
    core->x = 0x1234;
    core->y = 0xABCD;
    core->a = 0x5678;
    load(0x8000, {0xE2, 0x10, 0xC2, 0x30});  // SEP #$10; REP #$30
    interp816_runOpcode(core);
    EXPECT_EQ(core->x, 0x34);
    EXPECT_EQ(core->y, 0xCD);
    EXPECT_EQ(core->flag_x, 1);
    interp816_runOpcode(core);
    EXPECT_EQ(core->x, 0x34);
    EXPECT_EQ(core->y, 0xCD);
    EXPECT_EQ(core->flag_x, 0);
    EXPECT_EQ(core->flag_m, 0);
    EXPECT_EQ(core->a, 0x5678);

    // XCE with C = 1 from native mode: C takes the old E, widths go to 8 bits, sp to page 1.
    native(0, 0);
    core->sp = 0x1FF0;
    core->x = 0x1234;
    core->flag_c = 1;
    core->pc = 0x8000;
    load(0x8000, {0xFB});
    interp816_runOpcode(core);
    EXPECT_EQ(core->flag_e, 1);
    EXPECT_EQ(core->flag_c, 0);
    EXPECT_EQ(core->flag_m, 1);
    EXPECT_EQ(core->flag_x, 1);
    EXPECT_EQ(core->sp, 0x01F0);
    EXPECT_EQ(core->x, 0x34);

    // REP in emulation mode cannot widen the registers.
    core->pc = 0x8000;
    load(0x8000, {0xC2, 0x30});
    interp816_runOpcode(core);
    EXPECT_EQ(core->flag_m, 1);
    EXPECT_EQ(core->flag_x, 1);

    interp816_setFlags(core, 0xC3);
    EXPECT_EQ(interp816_getFlags(core), 0xF3);  // M and X forced on in emulation mode
}

TEST_F(Interp816Test, BlockMoveRunsOneBytePerStep)
{
    native(1, 1);
    core->a = 2;
    core->x = 0x10;
    core->y = 0x20;
    load(0x8000, {0x54, 0x7E, 0x12});  // MVN dest $7E, src $12
    load(0x120010, {1, 2, 3});
    int steps = 0;
    do {
        EXPECT_EQ(interp816_runOpcode(core), 7);
        steps++;
    } while (core->pc == 0x8000 && steps < 10);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(core->a, 0xFFFF);
    EXPECT_EQ(core->pc, 0x8003);
    EXPECT_EQ(core->db, 0x7E);
    EXPECT_EQ(core->x, 0x13);
    EXPECT_EQ(core->y, 0x23);
    EXPECT_EQ(bus.mem[0x7E0020], 1);
    EXPECT_EQ(bus.mem[0x7E0022], 3);

    native(1, 0);
    core->a = 0;
    core->x = 0x0000;
    core->y = 0x0100;
    load(0x8000, {0x44, 0x01, 0x02});  // MVP: counts down, 16-bit wrap
    bus.mem[0x020000] = 9;
    interp816_runOpcode(core);
    EXPECT_EQ(bus.mem[0x010100], 9);
    EXPECT_EQ(core->x, 0xFFFF);
    EXPECT_EQ(core->y, 0x00FF);
    EXPECT_EQ(core->pc, 0x8003);
}

TEST_F(Interp816Test, PeaC2AEClearsYOnlyWhenSwitchedOn)
{
    struct Case {
        uint8_t sw;
        uint8_t lo, hi;
        uint16_t y_after;
    };
    const Case cases[] = {{1, 0xAE, 0xC2, 0}, {1, 0xAF, 0xC2, 0x55}, {0, 0xAE, 0xC2, 0x55}};
    for (const Case &k : cases) {
        native(1, 1);
        core->pea_c2ae_clears_y = k.sw;
        core->y = 0x55;
        load(0x8000, {0xF4, k.lo, k.hi});
        EXPECT_EQ(interp816_runOpcode(core), 5);
        EXPECT_EQ(core->y, k.y_after);
        EXPECT_EQ(bus.mem[0x01FF], k.hi);
        EXPECT_EQ(bus.mem[0x01FE], k.lo);
        EXPECT_EQ(core->sp, 0x01FD);
    }
}

// ------------------------------------------------------------------------------------------------
// Interrupts, WAI, STP

TEST_F(Interp816Test, EmulationModeIrqPushesFourBytesAndRtiReturns)
{
    vector(0xFFEE, 0x9000);
    load(0x9000, {0x40});  // RTI
    core->flag_i = 0;
    core->sp = 0x01FF;
    core->pc = 0x8123;
    core->flag_c = 1;
    core->irq_pending = 1;
    uint64_t insns = interp816_insns_total(), cycles = interp816_cycles_total();
    uint64_t page = interp816_page_insns(0x0081);
    EXPECT_EQ(interp816_runOpcode(core), 8);
    EXPECT_EQ(interp816_insns_total(), insns);
    EXPECT_EQ(interp816_cycles_total(), cycles);
    EXPECT_EQ(interp816_page_insns(0x0081), page);
    EXPECT_EQ(core->irq_pending, 0);
    EXPECT_EQ(core->pc, 0x9000);
    EXPECT_EQ(core->flag_i, 1);
    EXPECT_EQ(core->sp, 0x01FB);
    EXPECT_EQ(stack(0x01FF), 0x00);  // pb, pushed in emulation mode too
    EXPECT_EQ(stack(0x01FE), 0x81);
    EXPECT_EQ(stack(0x01FD), 0x23);
    EXPECT_EQ(stack(0x01FC), 0x31);  // M, X and C

    EXPECT_EQ(interp816_runOpcode(core), 7);  // RTI: 6 + 1
    EXPECT_EQ(core->pc, 0x8123);
    EXPECT_EQ(core->sp, 0x01FF);
    EXPECT_EQ(core->flag_i, 0);
    EXPECT_EQ(core->flag_c, 1);
    EXPECT_EQ(interp816_insns_total(), insns + 1);
}

TEST_F(Interp816Test, NmiIsTakenBeforeIrqWhichStaysPending)
{
    vector(0xFFEA, 0xA000);
    vector(0xFFEE, 0xB000);
    native(1, 1);
    core->flag_i = 0;
    core->pb = 0x12;
    core->nmi_pending = 1;
    core->irq_pending = 1;
    EXPECT_EQ(interp816_runOpcode(core), 8);
    EXPECT_EQ(core->pc, 0xA000);
    EXPECT_EQ(core->pb, 0x00);
    EXPECT_EQ(bus.mem[0x01FF], 0x12);
    EXPECT_EQ(core->nmi_pending, 0);
    EXPECT_EQ(core->irq_pending, 1);
    EXPECT_EQ(core->flag_i, 1);  // the NMI entry masks the IRQ, so it is not taken yet
    load(0xA000, {0xEA});
    EXPECT_EQ(interp816_runOpcode(core), 2);
    EXPECT_EQ(core->irq_pending, 1);
}

TEST_F(Interp816Test, WaiEndsOnAMaskedIrqAndRunsTheNextInstructionInTheSameCall)
{
    native(1, 1);
    core->flag_i = 1;
    load(0x8000, {0xCB, 0xE8});  // WAI; INX
    EXPECT_EQ(interp816_runOpcode(core), 3);
    EXPECT_EQ(core->waiting, 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(interp816_runOpcode(core), 1);
    EXPECT_EQ(core->pc, 0x8001);
    core->irq_pending = 1;
    EXPECT_EQ(interp816_runOpcode(core), 2);
    EXPECT_EQ(core->waiting, 0);
    EXPECT_EQ(core->irq_pending, 1);
    EXPECT_EQ(core->x, 1);
}

TEST_F(Interp816Test, StpIgnoresInterruptsUntilReset)
{
    load(0x8000, {0xDB});
    EXPECT_EQ(interp816_runOpcode(core), 3);
    EXPECT_EQ(core->stopped, 1);
    core->nmi_pending = 1;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(interp816_runOpcode(core), 1);
    EXPECT_EQ(core->pc, 0x8001);
    EXPECT_EQ(core->nmi_pending, 1);
    interp816_reset(core);
    EXPECT_EQ(core->stopped, 0);
    EXPECT_EQ(core->nmi_pending, 0);
    EXPECT_EQ(core->pc, 0x8000);
}

TEST_F(Interp816Test, BrkAndCopVectorByMode)
{
    struct Case {
        const char *name;
        uint8_t opcode;
        int e;
        uint16_t vector_at;
        int pushed;
        int cycles;
    };
    const Case cases[] = {
        {"BRK emulation", 0x00, 1, 0xFFFE, 3, 7},
        {"BRK native", 0x00, 0, 0xFFE6, 4, 7},
        {"COP emulation", 0x02, 1, 0xFFE4, 4, 8},
        {"COP native", 0x02, 0, 0xFFE4, 4, 8},
    };
    for (const Case &k : cases) {
        std::memset(bus.mem.data(), 0, 0x10000);
        native(1, 1);
        core->flag_e = uint8_t(k.e);
        core->pb = 0x03;
        core->flag_d = 1;
        core->flag_i = 0;
        load(0x038000, {k.opcode, 0x77});
        vector(k.vector_at, 0xC000);
        EXPECT_EQ(interp816_runOpcode(core), k.cycles) << k.name;
        EXPECT_EQ(core->pc, 0xC000) << k.name;
        EXPECT_EQ(core->pb, 0) << k.name;
        EXPECT_EQ(core->flag_i, 1) << k.name;
        EXPECT_EQ(core->flag_d, 0) << k.name;
        EXPECT_EQ(core->sp, 0x01FF - k.pushed) << k.name;
        EXPECT_EQ(bus.mem[0x01FF - k.pushed + 1] & 0x18, 0x18) << k.name;  // X and D bits as pushed
        int pc_at = 0x01FF - (k.pushed == 4 ? 1 : 0);
        EXPECT_EQ(bus.mem[pc_at], 0x80) << k.name;
        EXPECT_EQ(bus.mem[pc_at - 1], 0x02) << k.name;  // after the signature byte
    }
    // RTI after an emulation-mode BRK pulls four bytes, one more than the BRK pushed.
    std::memset(bus.mem.data(), 0, 0x10000);
    interp816_reset(core);
    core->pc = 0x8000;
    load(0x8000, {0x00, 0x00});
    vector(0xFFFE, 0xC000);
    load(0xC000, {0x40});
    interp816_runOpcode(core);
    EXPECT_EQ(core->sp, 0x01FD);
    interp816_runOpcode(core);
    EXPECT_EQ(core->sp, 0x0101);
}

TEST_F(Interp816Test, BrkReportIsPrintedAtMostEightTimesPerProcess)
{
    interp816_set_brk_hook_enabled(core, 1);
    vector(0xFFFE, 0x9000);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; i++) {
        core->pc = 0x8000;
        load(0x8000, {0x00, 0x00});
        interp816_runOpcode(core);
    }
    std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("[brk] "); at != std::string::npos; at = err.find("[brk] ", at + 1))
        lines++;
    EXPECT_EQ(lines, 8u);
    EXPECT_NE(err.find("[brk] architectural BRK at $00:8000 (m=1 x=1 e=1 sp=$01"), std::string::npos) << err;
    EXPECT_NE(err.find("-- vectoring; a guest that reaches BRK is off the rails\n"), std::string::npos);
    interp816_set_brk_hook_enabled(nullptr, 1);  // a null core is ignored
}

// ------------------------------------------------------------------------------------------------
// Decimal arithmetic

struct DecResult {
    uint32_t a;
    int c, v;
};

// Nibble-serial reference: every digit but the last is corrected into the next one; V is read from the
// uncorrected top digit's sum; the top digit is corrected last.
DecResult ref_decimal_add(uint32_t a, uint32_t m, int c, int digits)
{
    uint32_t sum = uint32_t(c);
    for (int i = 0; i < digits; i++) {
        int sh = 4 * i;
        sum = (a & (0xFu << sh)) + (m & (0xFu << sh)) + sum;
        if (i < digits - 1 && sum >= (0xAu << sh))
            sum = ((sum + (6u << sh)) & ((0x10u << sh) - 1)) + (0x10u << sh);
    }
    uint32_t top = 1u << (4 * digits - 1);
    int v = ((~(a ^ m) & (m ^ sum)) & top) ? 1 : 0;
    if (sum >= (0xAu << (4 * digits - 4)))
        sum += 6u << (4 * digits - 4);
    uint32_t limit = (1u << (4 * digits)) - 1;
    return {sum & limit, sum > limit ? 1 : 0, v};
}

DecResult ref_decimal_sub(uint32_t a, uint32_t m, int c, int digits)
{
    uint32_t limit = (1u << (4 * digits)) - 1;
    uint32_t mc = m ^ limit;
    int32_t sum = c;
    for (int i = 0; i < digits; i++) {
        int sh = 4 * i;
        sum = int32_t(a & (0xFu << sh)) + int32_t(mc & (0xFu << sh)) + sum;
        if (i < digits - 1 && sum < int32_t(0x10u << sh)) {
            int32_t keep = sum < int32_t(6u << sh) ? int32_t((0x10u << sh) - 1) : int32_t((0x20u << sh) - 1);
            sum = (sum - int32_t(6u << sh)) & keep;
        }
    }
    uint32_t top = 1u << (4 * digits - 1);
    int v = ((~(a ^ mc) & (mc ^ uint32_t(sum))) & top) ? 1 : 0;
    if (sum < int32_t(0x10u << (4 * digits - 4)))
        sum -= int32_t(6u << (4 * digits - 4));
    return {uint32_t(sum) & limit, sum > int32_t(limit) ? 1 : 0, v};
}

uint32_t to_bcd(uint32_t n)
{
    uint32_t r = 0;
    for (int sh = 0; n; sh += 4, n /= 10)
        r |= (n % 10) << sh;
    return r;
}

uint32_t from_bcd(uint32_t b)
{
    uint32_t r = 0, mul = 1;
    for (; b; b >>= 4, mul *= 10)
        r += (b & 0xF) * mul;
    return r;
}

TEST(Interp816DecimalReference, AgreesWithDecimalArithmeticOnValidDigits)
{
    for (int digits : {2, 4}) {
        uint32_t span = digits == 2 ? 100 : 10000;
        for (uint32_t x = 0; x < span; x += (digits == 2 ? 1 : 37)) {
            for (uint32_t y = 0; y < span; y += (digits == 2 ? 1 : 53)) {
                for (int c = 0; c < 2; c++) {
                    DecResult add = ref_decimal_add(to_bcd(x), to_bcd(y), c, digits);
                    uint32_t s = x + y + uint32_t(c);
                    ASSERT_EQ(from_bcd(add.a), s % span);
                    ASSERT_EQ(add.c, s >= span ? 1 : 0);
                    DecResult sub = ref_decimal_sub(to_bcd(x), to_bcd(y), c, digits);
                    int32_t d = int32_t(x) - int32_t(y) - (1 - c);
                    ASSERT_EQ(from_bcd(sub.a), uint32_t(d < 0 ? d + int32_t(span) : d));
                    ASSERT_EQ(sub.c, d >= 0 ? 1 : 0);
                }
            }
        }
    }
}

class Interp816DecimalTest : public Interp816Test {
protected:
    DecResult run(uint8_t opcode, uint16_t a, uint16_t m, int c, bool wide)
    {
        core->pc = 0x8000;
        core->a = uint16_t(wide ? a : (0xAB00 | a));
        core->flag_c = uint8_t(c);
        core->flag_d = 1;
        bus.mem[0x8000] = opcode;
        bus.mem[0x8001] = uint8_t(m);
        bus.mem[0x8002] = uint8_t(m >> 8);
        interp816_runOpcode(core);
        if (!wide) {
            EXPECT_EQ(core->a >> 8, 0xAB);
        }
        uint32_t r = wide ? core->a : (core->a & 0xFF);
        EXPECT_EQ(core->flag_z, r == 0 ? 1 : 0);
        EXPECT_EQ(core->flag_n, (r >> (wide ? 15 : 7)) & 1);
        return {r, core->flag_c, core->flag_v};
    }
};

TEST_F(Interp816DecimalTest, EightBitAdcAndSbcMatchTheReferenceExhaustively)
{
    native(1, 1);
    for (uint32_t a = 0; a < 256; a++) {
        for (uint32_t m = 0; m < 256; m++) {
            for (int c = 0; c < 2; c++) {
                DecResult want = ref_decimal_add(a, m, c, 2);
                DecResult got = run(0x69, uint16_t(a), uint16_t(m), c, false);
                ASSERT_EQ(got.a, want.a) << "ADC " << a << " + " << m << " c=" << c;
                ASSERT_EQ(got.c, want.c) << "ADC " << a << " + " << m << " c=" << c;
                ASSERT_EQ(got.v, want.v) << "ADC " << a << " + " << m << " c=" << c;
                want = ref_decimal_sub(a, m, c, 2);
                got = run(0xE9, uint16_t(a), uint16_t(m), c, false);
                ASSERT_EQ(got.a, want.a) << "SBC " << a << " - " << m << " c=" << c;
                ASSERT_EQ(got.c, want.c) << "SBC " << a << " - " << m << " c=" << c;
                ASSERT_EQ(got.v, want.v) << "SBC " << a << " - " << m << " c=" << c;
            }
        }
    }
}

TEST_F(Interp816DecimalTest, SixteenBitAdcAndSbcMatchTheReferenceOnASeededSample)
{
    native(0, 1);
    std::mt19937 rng(0x65816);
    for (int i = 0; i < 200000; i++) {
        uint32_t r = rng();
        uint16_t a = uint16_t(r), m = uint16_t(r >> 16);
        int c = int(rng() & 1);
        DecResult want = ref_decimal_add(a, m, c, 4);
        DecResult got = run(0x69, a, m, c, true);
        ASSERT_EQ(got.a, want.a) << std::hex << "ADC " << a << " + " << m << " c=" << c;
        ASSERT_EQ(got.c, want.c) << std::hex << "ADC " << a << " + " << m << " c=" << c;
        ASSERT_EQ(got.v, want.v) << std::hex << "ADC " << a << " + " << m << " c=" << c;
        want = ref_decimal_sub(a, m, c, 4);
        got = run(0xE9, a, m, c, true);
        ASSERT_EQ(got.a, want.a) << std::hex << "SBC " << a << " - " << m << " c=" << c;
        ASSERT_EQ(got.c, want.c) << std::hex << "SBC " << a << " - " << m << " c=" << c;
        ASSERT_EQ(got.v, want.v) << std::hex << "SBC " << a << " - " << m << " c=" << c;
    }
}

TEST_F(Interp816DecimalTest, KnownDecimalAndBinaryResults)
{
    struct Case {
        uint8_t opcode;
        int d, wide;
        uint16_t a, m;
        int c;
        uint32_t a_out;
        int c_out, v_out;
    };
    const Case cases[] = {
        {0x69, 1, 0, 0x99, 0x01, 0, 0x00, 1, 0},      // 99 + 1 = 100
        {0xE9, 1, 0, 0x00, 0x01, 1, 0x99, 0, 0},      // 0 - 1 borrows
        {0x69, 1, 0, 0x79, 0x01, 0, 0x80, 0, 1},      // V from the sum before the top correction
        {0x69, 1, 1, 0x9999, 0x0001, 0, 0x0000, 1, 0},
        {0xE9, 1, 1, 0x1000, 0x0001, 1, 0x0999, 1, 0},
        {0x69, 0, 0, 0x7F, 0x01, 0, 0x80, 0, 1},      // binary signed overflow
        {0xE9, 0, 0, 0x80, 0x01, 1, 0x7F, 1, 1},
        {0x69, 0, 1, 0xFFFF, 0x0001, 0, 0x0000, 1, 0},
    };
    for (const Case &k : cases) {
        native(k.wide ? 0 : 1, 1);
        core->pc = 0x8000;
        core->a = k.a;
        core->flag_c = uint8_t(k.c);
        core->flag_d = uint8_t(k.d);
        load(0x8000, {k.opcode, uint8_t(k.m), uint8_t(k.m >> 8)});
        interp816_runOpcode(core);
        uint32_t got = k.wide ? core->a : (core->a & 0xFF);
        EXPECT_EQ(got, k.a_out) << std::hex << int(k.opcode) << " " << k.a << " " << k.m;
        EXPECT_EQ(core->flag_c, k.c_out) << std::hex << int(k.opcode) << " " << k.a << " " << k.m;
        EXPECT_EQ(core->flag_v, k.v_out) << std::hex << int(k.opcode) << " " << k.a << " " << k.m;
    }
}

// ------------------------------------------------------------------------------------------------
// Life cycle, save block, counters

TEST(Interp816Core, InitLeavesEverythingZeroAndResetGivesThePowerOnState)
{
    FlatBus bus;
    bus.mem[0xFFFC] = 0x34;
    bus.mem[0xFFFD] = 0x12;
    Interp816 *c = interp816_init(&bus, bus_read8, bus_write8);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->owner, &bus);
    EXPECT_EQ(c->read16, nullptr);
    EXPECT_EQ(c->write16, nullptr);
    EXPECT_EQ(c->sp, 0);
    EXPECT_EQ(c->flag_e, 0);
    EXPECT_EQ(c->pc, 0);
    EXPECT_EQ(c->brk_report, 1);
    EXPECT_EQ(c->pea_c2ae_clears_y, 0);
    c->a = 0x1234;
    c->waiting = 1;
    c->brk_report = 0;
    interp816_reset(c);
    EXPECT_EQ(c->a, 0);
    EXPECT_EQ(c->sp, 0x0100);
    EXPECT_EQ(c->pc, 0x1234);
    EXPECT_EQ(c->waiting, 0);
    EXPECT_EQ(c->brk_report, 0);
    EXPECT_EQ(interp816_getFlags(c), 0x34);  // M, X, I
    EXPECT_EQ(c->flag_e, 1);
    interp816_free(c);
}

TEST_F(Interp816Test, SaveBlockIsTwentyEightLittleEndianBytesAndRoundTrips)
{
    native(0, 0);
    core->a = 0x1122;
    core->x = 0x3344;
    core->y = 0x5566;
    core->sp = 0x1FF0;
    core->pc = 0x8765;
    core->dp = 0x4300;
    core->pb = 0xC0;
    core->db = 0x7E;
    core->flag_c = 1;
    core->flag_n = 1;
    core->irq_pending = 1;
    core->waiting = 1;
    core->brk_report = 0;
    core->last_cycles = 9;

    uint8_t block[64] = {};
    MemorySaveLoadStream w = memory_stream_writer(block, sizeof(block));
    interp816_saveload(core, &w.base);
    ASSERT_FALSE(RtlStateStreamFailed(&w.base));
    ASSERT_EQ(w.position, 28u);
    const uint8_t expected[28] = {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0xF0, 0x1F, 0x65, 0x87, 0x00, 0x43, 0xC0, 0x7E,
                                  1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(0, std::memcmp(block, expected, 28));

    Interp816 *other = interp816_init(&bus, bus_read8, bus_write8);
    other->last_cycles = 3;
    MemorySaveLoadStream r = memory_stream_reader(block, 28);
    interp816_saveload(other, &r.base);
    EXPECT_FALSE(RtlStateStreamFailed(&r.base));
    EXPECT_EQ(other->a, 0x1122);
    EXPECT_EQ(other->dp, 0x4300);
    EXPECT_EQ(other->pb, 0xC0);
    EXPECT_EQ(other->flag_i, 1);
    EXPECT_EQ(other->waiting, 1);
    EXPECT_EQ(other->brk_report, 0);
    EXPECT_EQ(other->last_cycles, 3);
    EXPECT_EQ(other->read8, bus_read8);

    // A short stream fails and leaves the core as it was.
    Interp816 *untouched = interp816_init(&bus, bus_read8, bus_write8);
    MemorySaveLoadStream short_read = memory_stream_reader(block, 27);
    interp816_saveload(untouched, &short_read.base);
    EXPECT_TRUE(RtlStateStreamFailed(&short_read.base));
    EXPECT_EQ(untouched->a, 0);
    EXPECT_EQ(untouched->brk_report, 1);
    interp816_free(untouched);
    interp816_free(other);
}

TEST_F(Interp816Test, CountersTrackInstructionsCyclesAndPages)
{
    EXPECT_EQ(interp816_page_count(), 65536);
    EXPECT_EQ(interp816_page_insns(65536), 0u);
    EXPECT_EQ(interp816_page_cycles(65536), 0u);
    native(1, 1);
    core->pb = 0x7F;
    core->pc = 0xFFFF;                 // the opcode is the last byte of its page; the operand wraps
    bus.mem[0x7FFFFF] = 0xA9;          // LDA #
    bus.mem[0x7F0000] = 0x42;
    uint64_t insns = interp816_insns_total(), cycles = interp816_cycles_total();
    uint64_t page_i = interp816_page_insns(0x7FFF), page_c = interp816_page_cycles(0x7FFF);
    EXPECT_EQ(interp816_runOpcode(core), 2);
    EXPECT_EQ(core->a & 0xFF, 0x42);
    EXPECT_EQ(core->pc, 0x0001);
    EXPECT_EQ(core->pb, 0x7F);
    EXPECT_EQ(g_interp816_cur_pc, 0x7FFFFFu);
    EXPECT_EQ(interp816_insns_total(), insns + 1);
    EXPECT_EQ(interp816_cycles_total(), cycles + 2);
    EXPECT_EQ(interp816_page_insns(0x7FFF), page_i + 1);
    EXPECT_EQ(interp816_page_cycles(0x7FFF), page_c + 2);
}

}  // namespace
