// Raster journal: recording filters and limits, line-accurate replay of the completed field, the
// carry-forward of the field in progress, the HDMAEN hand-over and the JSON dump.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/snes.h"

namespace {

// A small strict JSON checker: true when text is exactly one JSON value.
class JsonChecker {
  public:
    // Holds a reference to the text, so the string must outlive the checker; a temporary such as
    // `JsonChecker(dump())` lives until the end of the full expression, which covers the call to
    // valid().
    explicit JsonChecker(const std::string &text) : s_(text) {}
    bool valid()
    {
        skip();
        // Only objects, arrays, strings and integers (optional minus, digits) are accepted, so
        // literals such as true or null, fractions and exponents all make valid() return false.
        if (!value())
            return false;
        skip();
        // Anything left after the one value, such as a second value, fails the check.
        return i_ == s_.size();
    }

  private:
    void skip()
    {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
    }
    bool eat(char c)
    {
        skip();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool string()
    {
        if (!eat('"'))
            return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            // A backslash consumes the following character as well, so an escaped quote does not
            // end the string; what follows the backslash is not examined.
            if (s_[i_] == '\\')
                ++i_;
            ++i_;
        }
        return eat('"');
    }
    bool number()
    {
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-')
            ++i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
            ++i_;
        return i_ > start;
    }
    bool value()
    {
        skip();
        if (i_ >= s_.size())
            return false;
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            // Checked first so that `{}` is accepted, while a trailing comma fails because
            // string() then meets the closing brace.
            if (eat('}'))
                return true;
            do {
                skip();
                if (!string() || !eat(':') || !value())
                    return false;
            } while (eat(','));
            return eat('}');
        }
        if (c == '[') {
            ++i_;
            if (eat(']'))
                return true;
            do {
                if (!value())
                    return false;
            } while (eat(','));
            return eat(']');
        }
        if (c == '"')
            return string();
        return number();
    }
    const std::string &s_;
    size_t i_ = 0;
};

// A snapshot of the register block at the start of Ppu plus the three write latches, used to
// compare whole register states before, during and after replay.
struct RegisterState {
    uint8_t block[kPpuRegisterBlockSize];
    uint8_t scrollLatch, hScrollLatch, mode7Latch;

    explicit RegisterState(const Ppu *ppu)
    {
        // Copies the first kPpuRegisterBlockSize bytes of the Ppu object, so the snapshot depends
        // on the registers sitting at the start of its layout.
        std::memcpy(block, ppu, sizeof(block));
        scrollLatch = ppu->scrollLatch;
        hScrollLatch = ppu->hScrollLatch;
        mode7Latch = ppu->mode7Latch;
    }
    bool operator==(const RegisterState &o) const
    {
        return std::memcmp(block, o.block, sizeof(block)) == 0 && scrollLatch == o.scrollLatch &&
               hScrollLatch == o.hScrollLatch && mode7Latch == o.mode7Latch;
    }
};

// Each test gets a fresh PPU inside a stack machine installed as g_snes, so the beam line set in
// write_on is the one the journal sees.
class RasterTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ppu = ppu_init();
        ASSERT_NE(ppu, nullptr);
        ppu_reset(ppu);
        machine = Snes{};
        machine.ppu = ppu;
        saved_snes = g_snes;
        g_snes = &machine;
        // The journal is cleared on both set-up and tear-down so no recording or completed field
        // passes from one test to the next.
        ppu_rasterReset();
    }
    void TearDown() override
    {
        ppu_rasterReset();
        g_snes = saved_snes;
        ppu_free(ppu);
    }

    // A write made by the guest while the beam is on `line`.
    void write_on(uint16_t line, uint16_t reg, uint8_t value)
    {
        machine.vPos = line;
        // ppu_write takes the low byte of the address, e.g. $2105 becomes $05.
        ppu_write(ppu, static_cast<uint16_t>(reg & 0xFF), value);
    }
    void field_boundary()
    {
        machine.vPos = 225;
        ppu_rasterFieldBoundary();
    }
    std::string dump()
    {
        std::vector<char> buf(65536);
        // Returns the number of characters written; the 64 KiB buffer is far above what these
        // tests record.
        const size_t n = ppu_rasterDebugDump(buf.data(), buf.size());
        return std::string(buf.data(), n);
    }

    Ppu *ppu = nullptr;
    Snes machine{};
    Snes *saved_snes = nullptr;
};

TEST_F(RasterTest, ReplayReproducesTheRecordedFieldLineByLine)
{
    machine.vPos = 225;
    ppu_rasterBegin(ppu);
    // The state at ppu_rasterBegin is the base that replay restores first.
    const RegisterState at_start(ppu);
    write_on(230, 0x2100, 0x0F); // vertical blank: applies before the first rendered line
    write_on(230, 0x212C, 0x13);
    write_on(10, 0x2105, 0x01);
    write_on(100, 0x210D, 0x20);
    // The two $210D writes fill the scroll latch low then high, giving 0x20 | 0x01 << 8 = 0x120.
    write_on(100, 0x210D, 0x01);
    write_on(180, 0x2132, 0xE5);
    write_on(224, 0x2126, 0x40);
    const RegisterState at_end(ppu);
    field_boundary();

    // The next field begins: the live state moves on.
    write_on(240, 0x2100, 0x80);
    write_on(20, 0x210D, 0x77);
    write_on(20, 0x210D, 0x00);
    // These OAM fields lie outside RegisterState, so they are checked separately after
    // ppu_rasterRenderEnd.
    ppu->oamAddress = 0x21;
    ppu->oamSecondWrite = 1;
    const RegisterState live(ppu);

    ppu_rasterRenderBegin(ppu);
    EXPECT_TRUE(RegisterState(ppu) == at_start);
    ppu_rasterApplyLine(ppu, 0); // before rendered line 1: the vertical-blank writes
    EXPECT_EQ(ppu->inidisp, 0x0F);
    EXPECT_EQ(ppu->screenEnabled[0], 0x13);
    EXPECT_EQ(ppu->bgmode, 0x00);
    ppu_rasterApplyLine(ppu, 10);
    EXPECT_EQ(ppu->bgmode, 0x01);
    ppu_rasterApplyLine(ppu, 99);
    EXPECT_EQ(ppu->hScroll[0], 0x000);
    ppu_rasterApplyLine(ppu, 100); // a write on beam line 100 shows from rendered line 101
    EXPECT_EQ(ppu->hScroll[0], 0x120);
    for (int32_t line = 101; line <= 224; ++line)
        ppu_rasterApplyLine(ppu, line);
    EXPECT_TRUE(RegisterState(ppu) == at_end);

    ppu_rasterRenderEnd(ppu);
    // After the replay the live state of the next field, not the replayed one, is back in place.
    EXPECT_TRUE(RegisterState(ppu) == live);
    EXPECT_EQ(ppu->oamAddress, 0x21);
    EXPECT_EQ(ppu->oamSecondWrite, 1);
}

TEST_F(RasterTest, OnlyRasterRegistersOfGuestWritesAreRecorded)
{
    ppu_rasterBegin(ppu);
    // OAM, VRAM, CGRAM, multiply-result and APU-port addresses are not raster registers and must
    // leave the count at zero.
    const uint16_t skipped[] = {0x2104, 0x2115, 0x2116, 0x2117, 0x2118, 0x2119, 0x2121, 0x2122, 0x2134, 0x2140};
    for (uint16_t reg : skipped)
        write_on(50, reg, 0x01);
    // Writes passed to ppu_rasterRecord directly are kept only for $420C; $4200 is dropped.
    ppu_rasterRecord(0x4200, 50, 0x01);
    EXPECT_NE(dump().find("\"recording\":{\"count\":0,"), std::string::npos);

    // Writes marked as coming from replay are not recorded, so replaying a field cannot journal
    // itself again.
    g_ppu_wlog_src = kPpuSrcReplay;
    write_on(50, 0x2100, 0x01);
    g_ppu_wlog_src = kPpuSrcCpu;
    ppu_rasterRenderBegin(ppu);
    write_on(50, 0x2100, 0x02); // suspended while rendering
    ppu_rasterBegin(ppu);       // a new frame ends the render state
    write_on(50, 0x2100, 0x03);
    ppu_rasterRecord(0x420C, 50, 0x04);
    const std::string text = dump();
    EXPECT_NE(text.find("\"recording\":{\"count\":2,"), std::string::npos) << text;
    EXPECT_NE(text.find("{\"l\":50,\"r\":\"0x2100\",\"v\":\"0x03\"}"), std::string::npos);
    EXPECT_NE(text.find("{\"l\":50,\"r\":\"0x420C\",\"v\":\"0x04\"}"), std::string::npos);
}

TEST_F(RasterTest, AFullFieldCountsTheWritesItRefuses)
{
    ppu_rasterBegin(ppu);
    // One write more than the field holds; the expected count of 4096 with one dropped shows
    // kRasterFieldEntries is 4096.
    for (uint32_t i = 0; i < kRasterFieldEntries + 1; ++i)
        write_on(static_cast<uint16_t>(i % 262), 0x2126, static_cast<uint8_t>(i));
    EXPECT_NE(dump().find("\"recording\":{\"count\":4096,\"dropped\":1,"), std::string::npos);
    field_boundary();
    // The boundary moves the full field, with its drop count, to the completed slot and starts an
    // empty recording.
    EXPECT_NE(dump().find("\"completed\":{\"count\":4096,\"dropped\":1,"), std::string::npos);
    EXPECT_NE(dump().find("\"recording\":{\"count\":0,\"dropped\":0,"), std::string::npos);
}

TEST_F(RasterTest, BeforeTheFirstBoundaryTheFieldInProgressIsReplayedAndNothingCarriedForward)
{
    machine.vPos = 225;
    ppu_rasterBegin(ppu);
    write_on(5, 0x2105, 0x03);
    write_on(50, 0x2105, 0x07);
    ppu_rasterRenderBegin(ppu);
    // With no completed field yet, the base of the field in progress is what replay restores.
    EXPECT_EQ(ppu->bgmode, 0x00);
    ppu_rasterApplyLine(ppu, 5);
    EXPECT_EQ(ppu->bgmode, 0x03);
    ppu_rasterRenderEnd(ppu);
    EXPECT_EQ(ppu->bgmode, 0x03); // the line-50 write is not re-applied without a completed field
}

TEST_F(RasterTest, HdmaenEntriesAreHandedOverOnceAndNeverWrittenToThePpu)
{
    machine.vPos = 225;
    ppu_rasterBegin(ppu);
    ppu_rasterRecord(0x420C, 20, 0x05);
    field_boundary();
    ppu->bgTileAdr[1] = 0x44;
    ppu_rasterRenderBegin(ppu);
    uint8_t value = 0;
    // Nothing is handed over until the line of the $420C entry has been applied, and then exactly
    // once.
    EXPECT_EQ(ppu_rasterTakeHdmaen(&value), 0);
    ppu_rasterApplyLine(ppu, 19);
    EXPECT_EQ(ppu_rasterTakeHdmaen(&value), 0);
    ppu_rasterApplyLine(ppu, 20);
    EXPECT_EQ(ppu_rasterTakeHdmaen(&value), 1);
    EXPECT_EQ(value, 0x05);
    EXPECT_EQ(ppu_rasterTakeHdmaen(&value), 0);
    EXPECT_EQ(ppu->bgTileAdr[1], 0x00); // the base's value: $420C was not mistaken for $210C
    ppu_rasterRenderEnd(ppu);
}

TEST_F(RasterTest, DumpIsJsonAndShowsBeamLines)
{
    // Even with nothing armed or recorded, the dump is one valid JSON value.
    EXPECT_TRUE(JsonChecker(dump()).valid()); // disarmed, empty fields
    machine.vPos = 225;
    ppu_rasterBegin(ppu);
    write_on(225, 0x2100, 0x0F); // relative line 0
    write_on(0, 0x212C, 0x11);   // relative line 37
    field_boundary();
    write_on(261, 0x210D, 0x02);
    const std::string text = dump();
    EXPECT_TRUE(JsonChecker(text).valid()) << text;
    // rfind from position 0 tests that the text begins with this header.
    EXPECT_EQ(text.rfind("{\"armed\":1,\"have_completed\":1,\"completed\":{\"count\":2,", 0), 0u) << text;
    EXPECT_NE(text.find("{\"l\":225,\"r\":\"0x2100\",\"v\":\"0x0F\"},{\"l\":0,\"r\":\"0x212C\",\"v\":\"0x11\"}"),
              std::string::npos);
    // The new recording's base holds the state reached at the boundary, so it shows both
    // completed-field writes.
    EXPECT_NE(text.find("\"recording\":{\"count\":1,\"dropped\":0,\"base\":{\"inidisp\":\"0x0F\",\"tm\":\"0x11\""),
              std::string::npos);
    EXPECT_NE(text.find("{\"l\":261,\"r\":\"0x210D\",\"v\":\"0x02\"}"), std::string::npos);
}

TEST_F(RasterTest, DumpNeverWritesPastItsBuffer)
{
    ppu_rasterBegin(ppu);
    for (uint32_t i = 0; i < 300; ++i)
        write_on(static_cast<uint16_t>(i % 262), 0x2126, static_cast<uint8_t>(i));
    field_boundary();
    for (uint32_t i = 0; i < 300; ++i)
        write_on(static_cast<uint16_t>(i % 262), 0x2127, static_cast<uint8_t>(i));
    // Sizes 0, 7, 14 ... 1995, each with 16 guard bytes of '#' beyond the size passed, to catch
    // any write past it.
    for (size_t size = 0; size < 2000; size += 7) {
        std::vector<char> buf(size + 16, '#');
        const size_t n = ppu_rasterDebugDump(buf.data(), size);
        if (size == 0) {
            EXPECT_EQ(n, 0u);
        } else {
            // A non-empty buffer always keeps room for the terminating NUL, so the length stays
            // below the size.
            ASSERT_LT(n, size);
            EXPECT_EQ(buf[n], '\0');
        }
        for (size_t i = size; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], '#') << "size " << size;
        // Once both fields have room for their headers, the text stays valid JSON however many entries fit.
        if (size >= 700) {
            EXPECT_TRUE(JsonChecker(std::string(buf.data(), n)).valid()) << size;
        }
    }
}

} // namespace
