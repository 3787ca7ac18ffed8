// Checks the assembled demo cartridge image (build/.../cartridges/demo.sfc) byte for byte where the
// runtime and the translated routines rely on it: size, header and checksum, vectors and bank $00
// stubs, and the bank $C0 routines at their fixed addresses, decoded with their entry widths.
// Single-threaded; reads the image once per test program.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr size_t kImageSize = 2 * 1024 * 1024;

const std::vector<uint8_t> &demo_image() {
    static const std::vector<uint8_t> image =
        testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
    return image;
}

uint16_t read16(const std::vector<uint8_t> &img, uint32_t offset) {
    return static_cast<uint16_t>(img[offset] | (img[offset + 1] << 8));
}

std::vector<uint8_t> bytes_at(const std::vector<uint8_t> &img, uint32_t offset, size_t n) {
    return std::vector<uint8_t>(img.begin() + offset, img.begin() + offset + n);
}

// 65816 instruction length for the given accumulator (m) and index (x) widths, 1 = 8-bit.
uint32_t insn_length(uint8_t op, bool m, bool x) {
    const uint8_t lo = op & 0x0F;
    const uint8_t hi = op >> 4;
    switch (lo) {
    case 0x0:
        if (op == 0x20) return 3;                    // JSR abs
        if (op == 0x40 || op == 0x60) return 1;      // RTI, RTS
        if (op == 0xA0 || op == 0xC0 || op == 0xE0) return x ? 2 : 3;  // LDY/CPY/CPX #
        return 2;                                    // BRK, branches, BRA
    case 0x2:
        if (op == 0x22) return 4;                    // JSL
        if (op == 0x62 || op == 0x82) return 3;      // PER, BRL
        if (op == 0xA2) return x ? 2 : 3;            // LDX #
        return 2;
    case 0x4:
        if (op == 0x44 || op == 0x54 || op == 0xF4) return 3;  // MVP, MVN, PEA
        return 2;
    case 0x8: case 0xA: case 0xB:
        return 1;
    case 0x9:
        if (hi % 2 == 0) return m ? 2 : 3;           // immediate forms
        return 3;                                    // abs,Y
    case 0xC:
        return op == 0x5C ? 4 : 3;                   // JML long
    case 0xD: case 0xE:
        return 3;
    case 0xF:
        return 4;
    default:
        return 2;                                    // columns 1, 3, 5, 6, 7
    }
}

struct Insn {
    uint32_t addr;  // address in bank $C0 (= file offset)
    uint8_t op;
    bool m;         // widths in force when the instruction starts
    bool x;
};

// Decodes straight through from start with the given entry widths, following REP/SEP, until an
// instruction whose opcode is in `stops` has been decoded or `limit` bytes are passed.
std::vector<Insn> decode(const std::vector<uint8_t> &img, uint32_t start, bool m, bool x,
                         const std::vector<uint8_t> &stops, uint32_t limit = 0x400) {
    std::vector<Insn> out;
    uint32_t pc = start;
    while (pc < start + limit && pc < img.size()) {
        const uint8_t op = img[pc];
        out.push_back({pc, op, m, x});
        if (op == 0xC2 || op == 0xE2) {
            const uint8_t bits = img[pc + 1];
            const bool set = op == 0xE2;
            if (bits & 0x20) m = set;
            if (bits & 0x10) x = set;
        }
        for (uint8_t s : stops)
            if (op == s) return out;
        pc += insn_length(op, m, x);
    }
    return out;
}

constexpr uint8_t kRts = 0x60, kRti = 0x40, kJsr = 0x20, kJmpAbs = 0x4C, kJmpIndX = 0x7C;

bool is_branch(uint8_t op) {
    return op == 0x80 || op == 0x82 || ((op & 0x1F) == 0x10);
}

class DemoImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(demo_image().size(), kImageSize)
            << "demo.sfc missing or of the wrong size in " << testsupport::cartridge_dir();
    }
    const std::vector<uint8_t> &img = demo_image();
};

TEST_F(DemoImage, HeaderDescribesA2MiBHiRomWithBatteryRam) {
    const std::string title(img.begin() + 0xFFC0, img.begin() + 0xFFC0 + 21);
    EXPECT_EQ(title, "CORVANE DEMO         ");
    EXPECT_EQ(img[0xFFD5], 0x21);                     // HiROM, slow
    EXPECT_EQ(img[0xFFD6], 0x02);                     // ROM + RAM + battery
    EXPECT_EQ(1024u << img[0xFFD7], kImageSize);      // ROM size
    EXPECT_EQ(1024u << img[0xFFD8], 2048u);           // 2 KiB of battery RAM
    EXPECT_LT(img[0xFFD9], 0x15);                     // a known region
    EXPECT_NE(img[0xFFDA], 0x33);                     // no extended header
}

TEST_F(DemoImage, ChecksumMatchesTheByteSumAndItsComplement) {
    const uint16_t complement = read16(img, 0xFFDC);
    const uint16_t checksum = read16(img, 0xFFDE);
    EXPECT_EQ(static_cast<uint16_t>(complement + checksum), 0xFFFF);
    uint32_t sum = 0;
    for (uint8_t b : img) sum += b;
    EXPECT_EQ(sum & 0xFFFF, checksum);
}

TEST_F(DemoImage, VectorsPointAtTheBank00Stubs) {
    struct Case { uint32_t vector; uint16_t target; const char *what; };
    const Case cases[] = {
        {0xFFEA, 0xFFA8, "native NMI"},    {0xFFEE, 0xFF90, "native IRQ"},
        {0xFFFA, 0xFFA8, "emulation NMI"}, {0xFFFC, 0xFF98, "emulation RESET"},
        {0xFFFE, 0xFF90, "emulation IRQ"},
    };
    for (const Case &c : cases) EXPECT_EQ(read16(img, c.vector), c.target) << c.what;
}

TEST_F(DemoImage, StubsHoldExactlyTheEntryInstructions) {
    // IRQ: JML $C0:045F.
    EXPECT_EQ(bytes_at(img, 0xFF90, 4), (std::vector<uint8_t>{0x5C, 0x5F, 0x04, 0xC0}));
    // Reset: SEI, CLC, XCE, STZ $4200, STZ $420C, STZ $420B, JML $C0:0000 (22 cycles).
    EXPECT_EQ(bytes_at(img, 0xFF98, 16),
              (std::vector<uint8_t>{0x78, 0x18, 0xFB, 0x9C, 0x00, 0x42, 0x9C, 0x0C, 0x42, 0x9C, 0x0B,
                                    0x42, 0x5C, 0x00, 0x00, 0xC0}));
    // NMI: JML $C0:01AD.
    EXPECT_EQ(bytes_at(img, 0xFFA8, 4), (std::vector<uint8_t>{0x5C, 0xAD, 0x01, 0xC0}));
}

// Every routine that translated code stands in for, decoded from its entry with its entry widths,
// must reach its ending at its fixed address; a wrong width anywhere would put the decoder off the
// instruction stream.
TEST_F(DemoImage, RoutinesEndAtTheirFixedAddresses) {
    struct Case { uint32_t start; bool m, x; uint32_t end; uint8_t end_op; bool one_block; };
    const Case cases[] = {
        {0x015B, false, false, 0x016F, kRts, true},
        {0x2BC8, true, true, 0x2C1F, kRts, false},
        {0x315A, true, true, 0x319E, kRts, false},
        {0x39C7, true, true, 0x39EA, kRts, true},
        {0x39EB, true, true, 0x3A24, kRts, true},
        {0x045F, true, true, 0x0476, kJmpIndX, true},  // IRQ handler: the table jump
        {0x0403, true, true, 0x040D, kRti, false},     // NMI handler's last part
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "routine at $C0:" << std::hex << c.start);
        const auto insns = decode(img, c.start, c.m, c.x, {kRts, kRti, kJmpAbs, kJmpIndX, 0x5C});
        ASSERT_FALSE(insns.empty());
        EXPECT_EQ(insns.back().addr, c.end);
        EXPECT_EQ(insns.back().op, c.end_op);
        if (c.one_block) {
            for (const Insn &i : insns) {
                EXPECT_FALSE(is_branch(i.op)) << "branch at $" << std::hex << i.addr;
                EXPECT_NE(i.op, kJsr) << "call at $" << std::hex << i.addr;
            }
        }
    }
}

TEST_F(DemoImage, SharedHandlerBodiesSetTheirOwnWidthsFirst) {
    for (uint32_t entry : {0x01ADu, 0x045Fu}) {
        EXPECT_EQ(img[entry], 0xC2) << std::hex << entry;      // REP #$30
        EXPECT_EQ(img[entry + 1], 0x30) << std::hex << entry;
    }
    // The NMI's first part ends in a jump to the part at $C0:0403, with 8-bit A and index.
    const auto nmi = decode(img, 0x01AD, true, true, {kRts, kRti, kJmpAbs, kJmpIndX});
    ASSERT_FALSE(nmi.empty());
    ASSERT_EQ(nmi.back().op, kJmpAbs);
    EXPECT_EQ(read16(img, nmi.back().addr + 1), 0x0403);
    EXPECT_TRUE(nmi.back().m);
    EXPECT_TRUE(nmi.back().x);
    // The IRQ table jump reads its table from bank $C0 right behind it.
    EXPECT_EQ(read16(img, 0x0477), 0x0479);
}

struct Call {
    uint32_t site, target;
    bool m, x;
    bool operator==(const Call &o) const {
        return site == o.site && target == o.target && m == o.m && x == o.x;
    }
};

std::ostream &operator<<(std::ostream &os, const Call &c) {
    return os << std::hex << "JSR $" << c.target << " at $" << c.site << " m=" << c.m
              << " x=" << c.x;
}

std::vector<Call> calls_in(const std::vector<uint8_t> &img, const std::vector<Insn> &insns) {
    std::vector<Call> calls;
    for (const Insn &i : insns)
        if (i.op == kJsr) calls.push_back({i.addr, read16(img, i.addr + 1), i.m, i.x});
    return calls;
}

TEST_F(DemoImage, ResetCodeCallsTheLeavesWithTheirWidthsAndDispatchesByRts) {
    // Decode the main path from $C0:0000 (M1X1) up to the second dispatch RTS.
    std::vector<Insn> insns;
    uint32_t pc = 0x0000;
    bool m = true, x = true;
    while (pc <= 0x0108) {
        auto part = decode(img, pc, m, x, {kRts});
        ASSERT_FALSE(part.empty());
        insns.insert(insns.end(), part.begin(), part.end());
        const Insn &last = part.back();
        pc = last.addr + insn_length(last.op, last.m, last.x);
        m = last.m;
        x = last.x;
    }
    std::vector<uint32_t> rts;
    for (const Insn &i : insns)
        if (i.op == kRts) rts.push_back(i.addr);
    EXPECT_EQ(rts, (std::vector<uint32_t>{0x00F8, 0x0108}));
    const std::vector<Call> expected = {
        {0x0072, 0x015B, false, false},
        {0x007D, 0x39C7, true, true},
        {0x0080, 0x39EB, true, true},
        {0x00AF, 0x315A, true, true},
    };
    EXPECT_EQ(calls_in(img, insns), expected);
    // Each dispatch pushes a return address (PEA) before the handler's address.
    for (uint32_t site : {0x00F8u, 0x0108u}) EXPECT_EQ(img[site - 15], 0xF4) << std::hex << site;
}

TEST_F(DemoImage, NmiCallsTheTextFlushFrom0403) {
    const auto tail = decode(img, 0x0403, true, true, {kRti});
    const std::vector<Call> expected = {{0x0403, 0x2BC8, true, true}};
    EXPECT_EQ(calls_in(img, tail), expected);
    // No other call in the NMI's first part, nor in the leaves.
    EXPECT_TRUE(calls_in(img, decode(img, 0x01AD, true, true, {kJmpAbs})).empty());
    for (uint32_t leaf : {0x2BC8u, 0x315Au})
        EXPECT_TRUE(calls_in(img, decode(img, leaf, true, true, {kRts})).empty()) << std::hex << leaf;
}

TEST_F(DemoImage, IdleLoopsSitAtTheirAddresses) {
    // LDA $D9; BEQ back to the load.
    EXPECT_EQ(bytes_at(img, 0x84B2, 4), (std::vector<uint8_t>{0xA5, 0xD9, 0xF0, 0xFC}));
    // LDA $4212; BPL back to the load.
    EXPECT_EQ(bytes_at(img, 0x849E, 5), (std::vector<uint8_t>{0xAD, 0x12, 0x42, 0x10, 0xFB}));
}

}  // namespace
