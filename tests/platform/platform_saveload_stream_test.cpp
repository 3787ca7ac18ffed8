// The save/load stream: counting, exact capacity, no partial copies, look-ahead rules, file form.
#include "platform/platform_saveload_stream.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// A little "part" with a fixed save order, used the way every machine part uses the stream.
struct Part {
    uint32_t a = 0;
    uint16_t b = 0;
    // The block goes through the stream's raw func, while a and b go through stream_transfer.
    std::array<uint8_t, 37> block{};
};

// One function serves counting, writing and reading, since the stream decides the direction; the
// fixed order a, b, block gives 4 + 2 + 37 = 43 bytes.
void part_saveload(Part *p, SaveLoadStream *s)
{
    stream_transfer(s, &p->a);
    stream_transfer(s, &p->b);
    s->func(s, p->block.data(), p->block.size());
}

Part sample_part()
{
    Part p;
    p.a = 0xDEADBEEF;
    p.b = 0x1234;
    // Every byte differs from its neighbour and stays in range: block[0] is 1, block[36] is 36 × 7
    // + 1 = 253.
    for (size_t i = 0; i < p.block.size(); i++)
        p.block[i] = uint8_t(i * 7 + 1);
    return p;
}

TEST(SaveLoadStream, CountingGivesTheExactSizeAndTheDataRoundTrips)
{
    Part p = sample_part();
    // The counter has no buffer; its position after one pass is the exact size a writer needs.
    MemorySaveLoadStream counter = memory_stream_counter();
    part_saveload(&p, &counter.base);
    ASSERT_FALSE(counter.failed);
    ASSERT_EQ(counter.position, 4u + 2u + 37u);

    // The buffer is sized from the count, so the writer must end exactly at its end.
    std::vector<uint8_t> buffer(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(buffer.data(), buffer.size());
    part_saveload(&p, &writer.base);
    EXPECT_FALSE(writer.failed);
    EXPECT_EQ(writer.position, buffer.size());
    // a = 0xDEADBEEF puts its low byte 0xEF first, and b starts at offset 4, so buffer[4] is 0x34,
    // the low byte of 0x1234.
    EXPECT_EQ(buffer[0], 0xEF);  // little-endian on disk
    EXPECT_EQ(buffer[4], 0x34);

    Part q;
    MemorySaveLoadStream reader = memory_stream_reader(buffer.data(), buffer.size());
    part_saveload(&q, &reader.base);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(q.a, p.a);
    EXPECT_EQ(q.b, p.b);
    EXPECT_EQ(q.block, p.block);
}

TEST(SaveLoadStream, OneByteOverFailsWithoutCopyingAndStaysFailed)
{
    std::array<uint8_t, 8> buffer{};
    // One byte longer than the buffer, so a nine-byte transfer overruns by exactly one.
    std::array<uint8_t, 9> source;
    source.fill(0xAA);

    MemorySaveLoadStream exact = memory_stream_writer(buffer.data(), buffer.size());
    exact.base.func(&exact.base, source.data(), 8);
    EXPECT_FALSE(exact.failed);
    EXPECT_EQ(exact.position, 8u);

    buffer.fill(0);
    MemorySaveLoadStream over = memory_stream_writer(buffer.data(), buffer.size());
    // Nine bytes into eight fails the whole transfer: the position stays 0 and no byte is copied.
    over.base.func(&over.base, source.data(), 9);
    EXPECT_TRUE(over.failed);
    EXPECT_EQ(over.position, 0u);
    EXPECT_EQ(buffer, (std::array<uint8_t, 8>{}));  // nothing partial
    over.base.func(&over.base, source.data(), 1);    // later transfers do nothing
    EXPECT_EQ(buffer[0], 0);

    uint8_t dest = 0x55;
    // A zero-length reader fails on any read and leaves the destination at 0x55.
    MemorySaveLoadStream reader = memory_stream_reader(buffer.data(), 0);
    reader.base.func(&reader.base, &dest, 1);
    EXPECT_TRUE(reader.failed);
    EXPECT_EQ(dest, 0x55);

    MemorySaveLoadStream null_reader = memory_stream_reader(nullptr, 0);
    null_reader.base.func(&null_reader.base, &dest, 1);
    EXPECT_TRUE(null_reader.failed);
}

TEST(SaveLoadStream, LookAheadRules)
{
    std::array<uint8_t, 16> data;
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i);
    MemorySaveLoadStream reader = memory_stream_reader(data.data(), data.size());
    uint8_t skip[4];
    // Skipping four bytes sets the position to 4, and peek offsets count from there.
    reader.base.func(&reader.base, skip, 4);

    uint8_t got[4] = {};
    ASSERT_NE(reader.base.peek, nullptr);
    // Offset 2 from position 4 reads data[6], which holds 6.
    EXPECT_TRUE(reader.base.peek(&reader.base, 2, got, 4));
    EXPECT_EQ(got[0], 6);
    EXPECT_EQ(reader.position, 4u);
    // 4 + 8 + 4 = 16, the buffer's full length.
    EXPECT_TRUE(reader.base.peek(&reader.base, 8, got, 4));   // ends exactly at the end
    // 4 + 9 + 4 = 17, one past the end.
    EXPECT_FALSE(reader.base.peek(&reader.base, 9, got, 4));  // one past
    // An offset of SIZE_MAX must fail rather than wrap the sum back into range.
    EXPECT_FALSE(reader.base.peek(&reader.base, SIZE_MAX, got, 1));
    EXPECT_EQ(reader.position, 4u);

    MemorySaveLoadStream writer = memory_stream_writer(data.data(), data.size());
    // A writer has no peek, and calling the memory peek on it directly still refuses.
    EXPECT_EQ(writer.base.peek, nullptr);
    EXPECT_FALSE(memory_sli_peek(&writer.base, 0, got, 1));
}

TEST(SaveLoadStream, BytesRemainingAndFail)
{
    std::vector<uint8_t> data(100);
    MemorySaveLoadStream reader = memory_stream_reader(data.data(), data.size());
    uint8_t skip[8];
    reader.base.func(&reader.base, skip, 8);
    // 100 bytes less the 8 read leaves 92.
    EXPECT_EQ(RtlStateBytesRemaining(&reader.base), 92);

    MemorySaveLoadStream writer = memory_stream_writer(data.data(), data.size());
    // -1 here means the remaining count is unknown: a writer, or no stream at all.
    EXPECT_EQ(RtlStateBytesRemaining(&writer.base), -1);
    EXPECT_EQ(RtlStateBytesRemaining(nullptr), -1);

    RtlStateStreamFail(&reader.base);
    EXPECT_TRUE(RtlStateStreamFailed(&reader.base));
    EXPECT_EQ(RtlStateBytesRemaining(&reader.base), -1);
    RtlStateStreamFail(nullptr);  // left alone, no crash

    // A stream made by neither constructor must still be accepted by the fail and remaining calls,
    // which report -1.
    SaveLoadStream foreign{[](SaveLoadStream *, void *, size_t) {}, nullptr};  // a game's own stream form
    RtlStateStreamFail(&foreign);
    EXPECT_EQ(RtlStateBytesRemaining(&foreign), -1);
}

TEST(SaveLoadStream, FileFormRoundTripsPeeksAndFailsShort)
{
    testsupport::TempDir dir;
    std::string path = (dir / "state.bin").string();
    Part p = sample_part();

    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    FileSaveLoadStream writer = file_stream_writer(out);
    part_saveload(&p, &writer.base);
    EXPECT_FALSE(writer.failed);
    std::fclose(out);

    FILE *in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    FileSaveLoadStream reader = file_stream_reader(in);
    // The file holds exactly the 43 bytes one part saves.
    EXPECT_EQ(RtlStateBytesRemaining(&reader.base), 43);
    uint16_t peeked = 0;
    // Offset 4 skips a and reads b, and the file position stays at 0.
    EXPECT_TRUE(reader.base.peek(&reader.base, 4, &peeked, 2));
    EXPECT_EQ(peeked, 0x1234);
    EXPECT_EQ(std::ftell(in), 0);
    Part q;
    part_saveload(&q, &reader.base);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(q.block, p.block);
    // After all 43 bytes are read, even offset 0 lies past the end.
    EXPECT_FALSE(reader.base.peek(&reader.base, 0, &peeked, 1));  // past the end
    uint32_t more = 0x77;
    // Four bytes asked for at the end of the file come back short, which fails the stream.
    reader.base.func(&reader.base, &more, 4);  // short read fails the stream
    EXPECT_TRUE(reader.failed);
    std::fclose(in);
}

}  // namespace
