// SPC700 core: cycle counts against the published instruction table, the core's own decisions
// (DIV, DAA/DAS, 16-bit flags, page wrap, dummy reads, halting) and the Spc block.
#include "console/spc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/apu.h"
#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"
#include "support/test_support.h"

namespace {

constexpr uint16_t kCodeAddress = 0x0400;

// An audio unit after reset with the boot ROM unmapped, so the whole address space is RAM apart
// from the I/O registers; instructions are placed at $0400 and run one at a time.
class SpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        apu = apu_init();
        ASSERT_NE(apu, nullptr);
        apu_reset(apu);
        apu->iplEnabled = 0;
        spc = apu->spc;
    }
    void TearDown() override { apu_free(apu); }

    // Places the bytes at $0400 and points the processor at them.
    void load(std::initializer_list<uint8_t> bytes)
    {
        uint16_t at = kCodeAddress;
        for (uint8_t b : bytes)
            apu->ram[at++] = b;
        spc->pc = kCodeAddress;
    }
    int run(std::initializer_list<uint8_t> bytes)
    {
        load(bytes);
        return spc_runOpcode(spc);
    }

    Apu *apu = nullptr;
    Spc *spc = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Cycle table

struct PublishedRow {
    bool present = false;
    int bytes = 0;
    int cycles = 0;
    bool branchExtra = false;
};

// Reads the opcode table of ../shared/hwdocs/spc700.md: "| $op | mnem | `text` | mode | bytes | cycles
// | extra | flags |".
std::array<PublishedRow, 256> read_published_table(bool *found)
{
    std::array<PublishedRow, 256> rows{};
    std::ifstream in(testsupport::testroms_dir().parent_path() / "hwdocs" / "spc700.md");
    *found = in.good();
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| $", 0) != 0)
            continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '|')) {
            size_t b = cell.find_first_not_of(' ');
            size_t e = cell.find_last_not_of(' ');
            cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
        }
        // cells[0] is empty (before the first bar).
        if (cells.size() < 9)
            continue;
        int op = std::stoi(cells[1].substr(1), nullptr, 16);
        rows[op].present = true;
        rows[op].bytes = std::stoi(cells[5]);
        rows[op].cycles = std::stoi(cells[6]);
        rows[op].branchExtra = cells[7] == "+2";
    }
    return rows;
}

// Three machine states that between them take and skip every conditional branch: flags, registers
// and RAM all 0; all flags set with registers 1 and RAM $FF; flags clear with registers and RAM 1.
struct BranchSetup {
    uint8_t flags;
    uint8_t reg;
    uint8_t fill;
};
constexpr BranchSetup kSetups[] = {{0, 0, 0x00}, {1, 1, 0xFF}, {0, 1, 0x01}};

TEST_F(SpcTest, EveryOpcodeTakesItsPublishedCyclesPlusTwoForATakenBranch)
{
    bool found = false;
    std::array<PublishedRow, 256> table = read_published_table(&found);
    if (!found)
        GTEST_SKIP() << "hwdocs/spc700.md not found beside the test cartridges";

    for (int op = 0; op < 256; op++) {
        ASSERT_TRUE(table[op].present) << "opcode missing from the published table: " << op;
        // EI and DI take 2 in this core; the published table says 3.
        int base = (op == 0xA0 || op == 0xC0) ? 2 : table[op].cycles;
        EXPECT_EQ(cyclesPerOpcode[op], base) << "opcode $" << std::hex << op;

        bool sawTaken = false, sawSkipped = false;
        for (const BranchSetup &setup : kSetups) {
            apu_reset(apu);
            apu->iplEnabled = 0;
            memset(apu->ram, setup.fill, sizeof(apu->ram));
            spc->a = spc->x = spc->y = setup.reg;
            spc->sp = 0xEF;
            spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->b = setup.flags;
            spc->p = 0;
            // Every operand byte is $10: dp $10, absolute $1010, branch offset +16.
            load({(uint8_t)op, 0x10, 0x10});
            int cycles = spc_runOpcode(spc);
            uint16_t fallThrough = (uint16_t)(kCodeAddress + table[op].bytes);
            bool taken = table[op].branchExtra && spc->pc != fallThrough;
            (taken ? sawTaken : sawSkipped) = true;
            EXPECT_EQ(cycles, base + (taken ? 2 : 0))
                << "opcode $" << std::hex << op << " setup fill $" << (int)setup.fill;
            if (table[op].branchExtra) {
                EXPECT_TRUE(spc->pc == fallThrough || spc->pc == fallThrough + 16) << "opcode $" << std::hex << op;
            }
        }
        if (table[op].branchExtra) {
            EXPECT_TRUE(sawTaken && sawSkipped) << "branch $" << std::hex << op << " not exercised both ways";
        }
    }
}

TEST_F(SpcTest, BranchSpotCycles)
{
    spc->z = 0;
    EXPECT_EQ(run({0xD0, 0x02}), 4);  // BNE taken
    EXPECT_EQ(spc->pc, kCodeAddress + 4);
    spc->z = 1;
    EXPECT_EQ(run({0xD0, 0x02}), 2);  // BNE not taken
    spc->y = 5;
    EXPECT_EQ(run({0xFE, 0xFE}), 6);  // DBNZ Y taken
    EXPECT_EQ(spc->y, 4);
    EXPECT_EQ(run({0xA0}), 2);  // EI
    EXPECT_EQ(spc->i, 1);
    EXPECT_EQ(run({0xC0}), 2);  // DI
    EXPECT_EQ(spc->i, 0);
}

// ---------------------------------------------------------------------------------------------
// Reset, halting and the save block

TEST(SpcReset, FirstInstructionIsFetchedFromTheBootRomAtFFC0)
{
    Apu *apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu->spc->a = 0x55;
    apu->spc->stopped = 1;
    apu_reset(apu);
    EXPECT_EQ(apu->spc->pc, 0xFFC0);
    EXPECT_EQ(apu->spc->a, 0);
    EXPECT_EQ(apu->spc->stopped, 0);
    apu_free(apu);
}

TEST_F(SpcTest, SleepAndStopHaltUntilReset)
{
    for (uint8_t op : {0xEF, 0xFF}) {
        apu_reset(apu);
        apu->iplEnabled = 0;
        EXPECT_EQ(run({op, 0xBC}), 3);
        EXPECT_EQ(spc->stopped, 1);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(spc_runOpcode(spc), 1);
            EXPECT_EQ(spc->pc, kCodeAddress + 1);
        }
        EXPECT_EQ(spc->a, 0);  // the INC A after it never runs
    }
}

// Runs mov a,#1 / nop / sleep with the instruction trace switched on, then exits.
[[noreturn]] void run_traced_halt()
{
    setenv("CORVANE_SPC_TRACE", "1", 1);
    switches_reload();
    Apu *apu = apu_init();
    apu_reset(apu);
    apu->iplEnabled = 0;
    const uint8_t program[] = {0xE8, 0x01, 0x00, 0xEF};
    memcpy(apu->ram + 0x0300, program, sizeof(program));
    apu->spc->pc = 0x0300;
    for (int k = 0; k < 4; k++)
        spc_runOpcode(apu->spc);
    apu_free(apu);
    exit(0);
}

// The trace switch is read once per process, so the traced run happens in a fresh child process.
TEST(SpcHaltTrace, HaltPrintsTheTracedInstructionsOldestFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_traced_halt(), ::testing::ExitedWithCode(0),
                "\\[spc\\] HALT at pc=0303 opcode=ef \\(SLEEP\\) after 3 traced insns\n"
                "\\[spc\\] 0300: e8\n\\[spc\\] 0302: 00\n\\[spc\\] 0303: ef\n$");
}

TEST_F(SpcTest, SaveBlockIsFifteenBytesInOrderAndRoundTrips)
{
    spc->a = 0x11;
    spc->x = 0x22;
    spc->y = 0x33;
    spc->sp = 0x44;
    spc->pc = 0xBEEF;
    spc->c = 1;
    spc->v = 1;
    spc->p = 1;
    spc->stopped = 1;
    uint8_t block[kSpcSaveBlockSize + 1] = {};
    MemorySaveLoadStream writer = memory_stream_writer(block, sizeof(block));
    spc_saveload(spc, &writer.base);
    ASSERT_FALSE(writer.failed);
    EXPECT_EQ(writer.position, 15u);
    const uint8_t expected[15] = {0x11, 0x22, 0x33, 0x44, 0xEF, 0xBE, 1, 0, 1, 0, 0, 0, 1, 0, 1};
    EXPECT_EQ(memcmp(block, expected, 15), 0);

    Spc *other = spc_init(apu);
    MemorySaveLoadStream reader = memory_stream_reader(block, 15);
    spc_saveload(other, &reader.base);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(other->pc, 0xBEEF);
    EXPECT_EQ(spc_getPsw(other), spc_getPsw(spc));
    EXPECT_EQ(other->stopped, 1);
    EXPECT_EQ(other->sp, 0x44);

    // A short stream fails without tearing the record.
    MemorySaveLoadStream shortReader = memory_stream_reader(block, 10);
    other->a = 0x99;
    spc_saveload(other, &shortReader.base);
    EXPECT_TRUE(shortReader.failed);
    EXPECT_EQ(other->a, 0x99);
    spc_free(other);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic decisions

struct DivCase {
    uint16_t ya;
    uint8_t x;
    uint8_t a, y, v, n, z, h;
};

TEST_F(SpcTest, DivideAsThisCoreDefinesIt)
{
    const DivCase cases[] = {
        {0x1234, 0x10, 0x23, 0x04, 1, 0, 0, 1},  // quotient $123 beyond 8 bits: low byte, V set
        {0x0064, 0x07, 0x0E, 0x02, 0, 0, 0, 0},  // 100 / 7: H from old Y $0 < X $7
        {0x0000, 0x05, 0x00, 0x00, 0, 0, 1, 0},  // zero result
        {0x00FE, 0x01, 0xFE, 0x00, 0, 1, 0, 0},  // N from A
        {0x3456, 0x00, 0xFF, 0x56, 1, 1, 0, 1},  // X = 0: A $FF, Y the old A
    };
    for (const DivCase &c : cases) {
        spc->y = (uint8_t)(c.ya >> 8);
        spc->a = (uint8_t)c.ya;
        spc->x = c.x;
        EXPECT_EQ(run({0x9E}), 12);
        EXPECT_EQ(spc->a, c.a) << std::hex << c.ya << "/" << (int)c.x;
        EXPECT_EQ(spc->y, c.y) << std::hex << c.ya << "/" << (int)c.x;
        EXPECT_EQ(spc->v, c.v);
        EXPECT_EQ(spc->n, c.n);
        EXPECT_EQ(spc->z, c.z);
        EXPECT_EQ(spc->h, c.h);
    }
}

TEST_F(SpcTest, MultiplySetsFlagsFromTheHighByte)
{
    spc->y = 0x12;
    spc->a = 0x34;
    EXPECT_EQ(run({0xCF}), 9);
    EXPECT_EQ(spc->y, 0x03);  // $12 * $34 = $03A8
    EXPECT_EQ(spc->a, 0xA8);
    EXPECT_EQ(spc->n, 0);
    EXPECT_EQ(spc->z, 0);
    spc->y = 0x02;
    spc->a = 0x80;  // $0100: high byte non-zero, low byte zero
    run({0xCF});
    EXPECT_EQ(spc->z, 0);
    spc->y = 0x00;
    spc->a = 0x80;  // $0000 high byte, $00 low... result $0000
    run({0xCF});
    EXPECT_EQ(spc->z, 1);
    spc->y = 0x0F;
    spc->a = 0x0F;  // $00E1: low byte negative, high byte zero: Z from Y
    run({0xCF});
    EXPECT_EQ(spc->z, 1);
    EXPECT_EQ(spc->n, 0);
}

struct DecimalCase {
    uint8_t op;
    uint8_t a, c, h;
    uint8_t resultA, resultC;
};

TEST_F(SpcTest, DecimalAdjust)
{
    const DecimalCase cases[] = {
        {0xDF, 0x1A, 0, 0, 0x20, 0},  // DAA: low digit > 9
        {0xDF, 0x9A, 0, 0, 0x00, 1},  // DAA: both digits over, carry out
        {0xDF, 0x45, 0, 1, 0x4B, 0},  // DAA: half carry adds 6
        {0xDF, 0x12, 1, 0, 0x72, 1},  // DAA: carry adds $60
        {0xBE, 0x1F, 1, 0, 0x19, 1},  // DAS: no half carry subtracts 6
        {0xBE, 0x15, 0, 1, 0xB5, 0},  // DAS: borrow subtracts $60
        {0xBE, 0x42, 1, 1, 0x42, 1},  // DAS: nothing to adjust
    };
    for (const DecimalCase &c : cases) {
        spc->a = c.a;
        spc->c = c.c;
        spc->h = c.h;
        EXPECT_EQ(run({c.op}), 3);
        EXPECT_EQ(spc->a, c.resultA) << std::hex << (int)c.op << " " << (int)c.a;
        EXPECT_EQ(spc->c, c.resultC) << std::hex << (int)c.op << " " << (int)c.a;
        EXPECT_EQ(spc->z, spc->a == 0);
        EXPECT_EQ(spc->n, spc->a >> 7);
    }
}

struct AluCase {
    uint8_t op;  // immediate form
    uint8_t a, operand, c;
    uint8_t result, n, v, h, z, carry;
};

TEST_F(SpcTest, AdcSbcCmpFlags)
{
    const AluCase cases[] = {
        {0x88, 0x7F, 0x01, 0, 0x80, 1, 1, 1, 0, 0},  // ADC signed overflow and half carry
        {0x88, 0xFF, 0x01, 0, 0x00, 0, 0, 1, 1, 1},  // ADC carry out to zero
        {0x88, 0x10, 0x20, 1, 0x31, 0, 0, 0, 0, 0},  // ADC carry in
        {0x88, 0x0F, 0x00, 1, 0x10, 0, 0, 1, 0, 0},  // ADC carry in reaches the half carry
        {0xA8, 0x50, 0x10, 1, 0x40, 0, 0, 1, 0, 1},  // SBC no borrow
        {0xA8, 0x10, 0x20, 1, 0xF0, 1, 0, 1, 0, 0},  // SBC borrow
        {0xA8, 0x80, 0x01, 1, 0x7F, 0, 1, 0, 0, 1},  // SBC signed overflow, half borrow
        {0x68, 0x40, 0x40, 0, 0x40, 0, 0, 0, 1, 1},  // CMP equal: C set, A kept
        {0x68, 0x10, 0x20, 1, 0x10, 1, 0, 0, 0, 0},  // CMP less: C clear
    };
    for (const AluCase &c : cases) {
        spc->a = c.a;
        spc->c = c.c;
        spc->v = 0;
        spc->h = 0;
        EXPECT_EQ(run({c.op, c.operand}), 2);
        SCOPED_TRACE(::testing::Message() << std::hex << (int)c.op << " " << (int)c.a << "," << (int)c.operand);
        EXPECT_EQ(spc->a, c.result);
        EXPECT_EQ(spc->n, c.n);
        if (c.op != 0x68) {
            EXPECT_EQ(spc->v, c.v);
            EXPECT_EQ(spc->h, c.h);
        }
        EXPECT_EQ(spc->z, c.z);
        EXPECT_EQ(spc->c, c.carry);
    }
}

TEST_F(SpcTest, MemoryDestinationAluForms)
{
    // ADC dp,dp: source operand first, destination second.
    apu->ram[0x20] = 0x05;  // source
    apu->ram[0x30] = 0x10;  // destination
    spc->c = 1;
    run({0x89, 0x20, 0x30});
    EXPECT_EQ(apu->ram[0x30], 0x16);
    EXPECT_EQ(apu->ram[0x20], 0x05);
    // SBC (X),(Y)
    spc->x = 0x40;
    spc->y = 0x41;
    apu->ram[0x40] = 0x09;
    apu->ram[0x41] = 0x03;
    spc->c = 1;
    run({0xB9});
    EXPECT_EQ(apu->ram[0x40], 0x06);
    // OR dp,#imm: immediate first, then destination
    apu->ram[0x50] = 0x0F;
    run({0x18, 0xF0, 0x50});
    EXPECT_EQ(apu->ram[0x50], 0xFF);
    EXPECT_EQ(spc->n, 1);
    // CMP dp,#imm writes nothing
    apu->ram[0x51] = 0x22;
    run({0x78, 0x22, 0x51});
    EXPECT_EQ(apu->ram[0x51], 0x22);
    EXPECT_EQ(spc->z, 1);
    EXPECT_EQ(spc->c, 1);
}

// The OR/AND/EOR/CMP/ADC/SBC block shares twelve addressing modes. Each mode places the source
// value S and destination value D where that mode finds them, and names where the result goes
// (0xFFFF: the accumulator). X = 2, Y = 3.
struct AluModeCase {
    uint8_t column;  // opcode offset from the operation's base ($00, $20, ... $A0)
    std::vector<uint8_t> operands;
    uint16_t sourceAt;  // 0xFFFF: the immediate operand
    uint16_t resultAt;  // 0xFFFF: A
};

TEST_F(SpcTest, AluGroupAddressingModes)
{
    const uint8_t S = 0x35, D = 0x5C;
    const AluModeCase modes[] = {
        {0x04, {0x20}, 0x0020, 0xFFFF},              // A,dp
        {0x05, {0x34, 0x12}, 0x1234, 0xFFFF},        // A,!abs
        {0x06, {}, 0x0002, 0xFFFF},                  // A,(X)
        {0x07, {0x30}, 0x2345, 0xFFFF},              // A,[dp+X]: pointer at $32
        {0x08, {S}, 0xFFFF, 0xFFFF},                 // A,#imm
        {0x09, {0x21, 0x22}, 0x0021, 0x0022},        // dp,dp: source first
        {0x14, {0x40}, 0x0042, 0xFFFF},              // A,dp+X
        {0x15, {0x00, 0x13}, 0x1302, 0xFFFF},        // A,!abs+X
        {0x16, {0x00, 0x13}, 0x1303, 0xFFFF},        // A,!abs+Y
        {0x17, {0x50}, 0x2403, 0xFFFF},              // A,[dp]+Y: pointer at $50
        {0x18, {S, 0x23}, 0xFFFF, 0x0023},           // dp,#imm: immediate first
        {0x19, {}, 0x0003, 0x0002},                  // (X),(Y)
    };
    struct Operation {
        uint8_t base;
        uint8_t result;
    };
    const Operation ops[] = {{0x00, S | D}, {0x20, S & D}, {0x40, S ^ D}, {0x60, D},
                             {0x80, (uint8_t)(D + S + 1)}, {0xA0, (uint8_t)(D - S)}};
    for (const Operation &op : ops) {
        for (const AluModeCase &mode : modes) {
            uint8_t opcode = (uint8_t)(op.base + mode.column);
            SCOPED_TRACE(::testing::Message() << "opcode $" << std::hex << (int)opcode);
            memset(apu->ram, 0, 0x8000);
            apu->ram[0x32] = 0x45;
            apu->ram[0x33] = 0x23;
            apu->ram[0x50] = 0x00;
            apu->ram[0x51] = 0x24;
            if (mode.sourceAt != 0xFFFF)
                apu->ram[mode.sourceAt] = S;
            if (mode.resultAt != 0xFFFF)
                apu->ram[mode.resultAt] = D;
            spc->a = mode.resultAt == 0xFFFF ? D : 0x77;
            spc->x = 2;
            spc->y = 3;
            spc->c = 1;
            apu->ram[kCodeAddress] = opcode;
            for (size_t k = 0; k < mode.operands.size(); k++)
                apu->ram[kCodeAddress + 1 + k] = mode.operands[k];
            spc->pc = kCodeAddress;
            spc_runOpcode(spc);
            EXPECT_EQ(spc->pc, kCodeAddress + 1 + mode.operands.size());
            uint8_t result = mode.resultAt == 0xFFFF ? spc->a : apu->ram[mode.resultAt];
            EXPECT_EQ(result, op.result);
            if (op.base == 0x60) {
                EXPECT_EQ(spc->c, 1);  // D >= S
                EXPECT_EQ(spc->z, 0);
            }
            if (mode.resultAt != 0xFFFF) {
                EXPECT_EQ(spc->a, 0x77);
            }
        }
    }
}

struct WordCase {
    uint8_t op;
    uint16_t ya, operand;
    uint16_t result;
    uint8_t n, v, h, z, c;
};

TEST_F(SpcTest, SixteenBitArithmetic)
{
    const WordCase cases[] = {
        {0x7A, 0x0FFF, 0x0000, 0x0FFF, 0, 0, 0, 0, 0},  // ADDW: no carry out of bit 11
        {0x7A, 0x0FFF, 0x0001, 0x1000, 0, 0, 1, 0, 0},  // ADDW: carry out of bit 11
        {0x7A, 0x7FFF, 0x0001, 0x8000, 1, 1, 1, 0, 0},  // ADDW: signed overflow
        {0x7A, 0xFFFF, 0x0001, 0x0000, 0, 0, 1, 1, 1},  // ADDW: carry out, zero
        {0x9A, 0x1000, 0x0001, 0x0FFF, 0, 0, 0, 0, 1},  // SUBW: borrow from bit 12
        {0x9A, 0x0005, 0x0006, 0xFFFF, 1, 0, 0, 0, 0},  // SUBW: borrow out
        {0x9A, 0x8000, 0x0001, 0x7FFF, 0, 1, 0, 0, 1},  // SUBW: signed overflow
    };
    for (const WordCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << (int)c.op << " " << c.ya << "," << c.operand);
        spc->y = (uint8_t)(c.ya >> 8);
        spc->a = (uint8_t)c.ya;
        spc->c = 1;  // ignored: ADDW/SUBW take no carry in
        apu->ram[0x60] = (uint8_t)c.operand;
        apu->ram[0x61] = (uint8_t)(c.operand >> 8);
        EXPECT_EQ(run({c.op, 0x60}), 5);
        EXPECT_EQ((uint16_t)(spc->y << 8 | spc->a), c.result);
        EXPECT_EQ(spc->n, c.n);
        EXPECT_EQ(spc->v, c.v);
        EXPECT_EQ(spc->h, c.h);
        EXPECT_EQ(spc->z, c.z);
        EXPECT_EQ(spc->c, c.c);
    }
    // CMPW sets N, Z, C and leaves V and H alone.
    spc->y = 0x12;
    spc->a = 0x34;
    spc->v = 1;
    spc->h = 1;
    apu->ram[0x60] = 0x34;
    apu->ram[0x61] = 0x12;
    EXPECT_EQ(run({0x5A, 0x60}), 4);
    EXPECT_EQ(spc->z, 1);
    EXPECT_EQ(spc->c, 1);
    EXPECT_EQ(spc->v, 1);
    EXPECT_EQ(spc->h, 1);
    // INCW and DECW carry through both bytes.
    apu->ram[0x70] = 0xFF;
    apu->ram[0x71] = 0x00;
    run({0x3A, 0x70});
    EXPECT_EQ(apu->ram[0x70], 0x00);
    EXPECT_EQ(apu->ram[0x71], 0x01);
    run({0x1A, 0x70});
    run({0x1A, 0x70});
    EXPECT_EQ(apu->ram[0x70], 0xFE);
    EXPECT_EQ(apu->ram[0x71], 0x00);
}

// ---------------------------------------------------------------------------------------------
// Addressing and bus behaviour

TEST_F(SpcTest, DirectPageWordAndIndexWrapWithinThePage)
{
    // MOVW YA,$FF with P set: low byte at $01FF, high byte at $0100 (not $0200).
    spc->p = 1;
    apu->ram[0x01FF] = 0x34;
    apu->ram[0x0100] = 0x12;
    apu->ram[0x0200] = 0x99;
    run({0xBA, 0xFF});
    EXPECT_EQ(spc->a, 0x34);
    EXPECT_EQ(spc->y, 0x12);
    // dp+X wraps in the page: $F0 + $20 -> $0110.
    apu->ram[0x0110] = 0x5C;
    spc->x = 0x20;
    run({0xF4, 0xF0});
    EXPECT_EQ(spc->a, 0x5C);
    spc->p = 0;
    // [dp]+Y wraps at 16 bits: pointer $FFF0 + $20 -> $0010.
    apu->ram[0x80] = 0xF0;
    apu->ram[0x81] = 0xFF;
    apu->ram[0x0010] = 0x77;
    spc->y = 0x20;
    run({0xF7, 0x80});
    EXPECT_EQ(spc->a, 0x77);
    // [dp+X]: pointer read at dp+X, index wrapping in the page.
    apu->ram[0x00] = 0x00;
    apu->ram[0x01] = 0x30;
    apu->ram[0x3000] = 0x66;
    spc->x = 0x02;
    run({0xE7, 0xFE});
    EXPECT_EQ(spc->a, 0x66);
    // !abs+X wraps at 16 bits.
    apu->ram[0x0005] = 0x42;
    spc->x = 0x10;
    run({0xF5, 0xF5, 0xFF});
    EXPECT_EQ(spc->a, 0x42);
}

TEST_F(SpcTest, StoresReadTheirDestinationFirstExceptMovDpDp)
{
    // Timer 0 counter 3; a read of $FD clears it.
    apu->timers[0].counter = 3;
    spc->a = 0;
    run({0xC4, 0xFD});  // MOV $FD,A: the dummy read clears the counter
    EXPECT_EQ(apu->timers[0].counter, 0);

    apu->timers[0].counter = 3;
    apu->ram[0x20] = 0;
    run({0xFA, 0x20, 0xFD});  // MOV $FD,$20: no read of the destination
    EXPECT_EQ(apu->timers[0].counter, 3);

    apu->timers[0].counter = 3;
    spc->x = 0xFD;
    run({0xAF});  // MOV (X)+,A: no read either
    EXPECT_EQ(apu->timers[0].counter, 3);
    EXPECT_EQ(spc->x, 0xFE);

    apu->timers[0].counter = 3;
    run({0x8F, 0x00, 0xFD});  // MOV dp,#imm reads
    EXPECT_EQ(apu->timers[0].counter, 0);
}

TEST_F(SpcTest, CallsReturnsAndTheStack)
{
    spc->sp = 0xEF;
    // CALL pushes the address of the next instruction, high byte first.
    run({0x3F, 0x00, 0x20});
    EXPECT_EQ(spc->pc, 0x2000);
    EXPECT_EQ(spc->sp, 0xED);
    EXPECT_EQ(apu->ram[0x01EF], 0x04);
    EXPECT_EQ(apu->ram[0x01EE], 0x03);
    apu->ram[0x2000] = 0x6F;  // RET
    EXPECT_EQ(spc_runOpcode(spc), 5);
    EXPECT_EQ(spc->pc, 0x0403);
    EXPECT_EQ(spc->sp, 0xEF);

    // TCALL 3 jumps through $FFD8; PCALL through page $FF.
    apu->ram[0xFFD8] = 0x34;
    apu->ram[0xFFD9] = 0x12;
    run({0x31});
    EXPECT_EQ(spc->pc, 0x1234);
    spc->sp = 0xEF;
    run({0x4F, 0x80});
    EXPECT_EQ(spc->pc, 0xFF80);

    // BRK pushes pc and the status byte, sets B, clears I; RET1 restores both.
    spc->sp = 0xEF;
    spc->i = 1;
    spc->c = 1;
    spc->b = 0;
    apu->ram[0xFFDE] = 0x00;
    apu->ram[0xFFDF] = 0x30;
    run({0x0F});
    EXPECT_EQ(spc->pc, 0x3000);
    EXPECT_EQ(spc->b, 1);
    EXPECT_EQ(spc->i, 0);
    EXPECT_EQ(apu->ram[0x01ED], 0x05);  // I and C as they were, B clear
    apu->ram[0x3000] = 0x7F;
    EXPECT_EQ(spc_runOpcode(spc), 6);
    EXPECT_EQ(spc->pc, 0x0401);
    EXPECT_EQ(spc->i, 1);
    EXPECT_EQ(spc->b, 0);
    EXPECT_EQ(spc->sp, 0xEF);

    // JMP [!abs+X]
    apu->ram[0x1234] = 0xCD;
    apu->ram[0x1235] = 0xAB;
    spc->x = 4;
    run({0x1F, 0x30, 0x12});
    EXPECT_EQ(spc->pc, 0xABCD);
}

TEST_F(SpcTest, BitInstructions)
{
    // Absolute bit operand: 13-bit address and bit number 5: $A123 -> $0123 bit 5.
    apu->ram[0x0123] = 0x20;
    spc->c = 0;
    run({0xAA, 0x23, 0xA1});  // MOV1 C,$0123.5
    EXPECT_EQ(spc->c, 1);
    run({0x6A, 0x23, 0xA1});  // AND1 C,/$0123.5
    EXPECT_EQ(spc->c, 0);
    run({0x2A, 0x23, 0xA1});  // OR1 C,/$0123.5
    EXPECT_EQ(spc->c, 0);
    run({0x0A, 0x23, 0xA1});  // OR1 C,$0123.5
    EXPECT_EQ(spc->c, 1);
    run({0x8A, 0x23, 0xA1});  // EOR1
    EXPECT_EQ(spc->c, 0);
    run({0xEA, 0x23, 0xA1});  // NOT1 $0123.5
    EXPECT_EQ(apu->ram[0x0123], 0x00);
    spc->c = 1;
    run({0xCA, 0x23, 0x01});  // MOV1 $0123.0,C
    EXPECT_EQ(apu->ram[0x0123], 0x01);

    // SET1 dp.6 / CLR1 dp.6
    apu->ram[0x40] = 0;
    run({0xC2, 0x40});
    EXPECT_EQ(apu->ram[0x40], 0x40);
    run({0xD2, 0x40});
    EXPECT_EQ(apu->ram[0x40], 0x00);

    // TSET1 / TCLR1: flags from A - memory before the change.
    apu->ram[0x1000] = 0x0F;
    spc->a = 0x0F;
    run({0x0E, 0x00, 0x10});
    EXPECT_EQ(spc->z, 1);
    EXPECT_EQ(apu->ram[0x1000], 0x0F);
    spc->a = 0x30;
    run({0x0E, 0x00, 0x10});
    EXPECT_EQ(apu->ram[0x1000], 0x3F);
    EXPECT_EQ(spc->z, 0);
    spc->a = 0x03;
    run({0x4E, 0x00, 0x10});
    EXPECT_EQ(apu->ram[0x1000], 0x3C);
    EXPECT_EQ(spc->n, 1);  // $03 - $3F is negative
}

TEST_F(SpcTest, FlagInstructions)
{
    spc->v = 1;
    spc->h = 1;
    run({0xE0});  // CLRV clears V and H
    EXPECT_EQ(spc->v, 0);
    EXPECT_EQ(spc->h, 0);
    run({0x40});  // SETP moves direct page to $01xx
    apu->ram[0x0112] = 0xAB;
    run({0xE4, 0x12});
    EXPECT_EQ(spc->a, 0xAB);
    run({0x20});
    EXPECT_EQ(spc->p, 0);
    spc->c = 0;
    run({0xED});
    EXPECT_EQ(spc->c, 1);
    // PUSH PSW / POP PSW
    spc->sp = 0xEF;
    spc_setPsw(spc, 0xA5);
    run({0x0D});
    spc_setPsw(spc, 0x00);
    run({0x8E});
    EXPECT_EQ(spc_getPsw(spc), 0xA5);
    // XCN
    spc->a = 0x3C;
    EXPECT_EQ(run({0x9F}), 5);
    EXPECT_EQ(spc->a, 0xC3);
    EXPECT_EQ(spc->n, 1);
}

}  // namespace
