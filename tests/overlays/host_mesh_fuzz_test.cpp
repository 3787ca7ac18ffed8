// Hostile mesh blobs: seeded random mutations of valid builder blobs (truncations, bit flips, header and
// record words set to edge values, grown tails), each fed to the same entry a libFuzzer target calls.
// Under the sanitizer build any read out of bounds or undefined conversion ends the program; the test
// itself checks that every case loads or fails with one of the loader's messages, and that the mutations
// reach deep into the checks rather than stopping at the header.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "overlays/host_mesh_fixtures.h"
#include "overlays/host_mesh_fuzz_entry.h"

namespace {

using namespace meshtest;

// Little-endian words that sit on edges of the format's checks, as u32 and as f32 bit patterns.
const uint32_t kEdgeWords[] = {
    0,
    1,
    2,
    3,
    4,
    0x7F,
    0x80,
    0xFF,
    0x100,
    0x3FF,
    0x400,
    0x401,
    0xFFFF,
    0x10000,
    0xFFFFF,
    0x100000,
    0x100001,
    0x7FFFFFFF,
    0x80000000,
    0xFFFFFFFC,
    0xFFFFFFFE,
    0xFFFFFFFF,
    0x7FC00000,
    0x7F800000,
    0xFF800000,
    0x49742400 /* 1e6 */,
    0x49742410 /* 1000001 */,
    0x80000000 /* -0 */,
    0x7F7FFFFF,
    0x00000001,
};

class Mutator {
  public:
    explicit Mutator(uint32_t seed) : rng_(seed) {}

    uint32_t below(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }

    uint32_t edge_word(const Blob &blob, uint32_t old)
    {
        const uint32_t size = uint32_t(blob.size());
        switch (below(4)) {
        case 0:
            return kEdgeWords[below(sizeof(kEdgeWords) / sizeof(kEdgeWords[0]))];
        case 1: {
            const uint32_t near[] = {size, size - 1, size + 1, size - 4, size + 4, size - 84, size / 2};
            return near[below(7)];
        }
        case 2:
            return old + (below(2) ? 1 : uint32_t(-1));
        default:
            return old * 2 + below(2);
        }
    }

    void mutate(Blob &blob)
    {
        const int steps = 1 + int(below(4));
        for (int k = 0; k < steps && !blob.empty(); k++) {
            switch (below(7)) {
            case 0: // truncate
                blob.resize(below(uint32_t(blob.size())));
                break;
            case 1: // bit flip
                blob[below(uint32_t(blob.size()))] ^= uint8_t(1u << below(8));
                break;
            case 2: // a header word (counts, offsets, sizes, scale)
            case 3: {
                if (blob.size() < kHostMeshHeaderSize)
                    break;
                const size_t at = 8 + 4 * below(19);
                put_u32(blob, at, edge_word(blob, get_u32(blob, at)));
                break;
            }
            case 4: { // a word inside the sections
                if (blob.size() < kHostMeshHeaderSize + 4)
                    break;
                const size_t at = kHostMeshHeaderSize + 4 * below(uint32_t(blob.size() - kHostMeshHeaderSize) / 4);
                put_u32(blob, at, edge_word(blob, get_u32(blob, at)));
                break;
            }
            case 5: // a random byte
                blob[below(uint32_t(blob.size()))] = uint8_t(rng_());
                break;
            default: { // a longer tail
                const uint32_t extra = 1 + below(64);
                for (uint32_t i = 0; i < extra; i++)
                    blob.push_back(uint8_t(rng_()));
                break;
            }
            }
        }
        // Mostly keep total_size honest, so that the later checks are reached too.
        if (blob.size() >= kHostMeshHeaderSize && below(10) < 7)
            put_u32(blob, offsetof(HostMeshBlobHeader, total_size), uint32_t(blob.size()));
    }

  private:
    std::mt19937 rng_;
};

TEST(HostMeshFuzz, SeededMutationsLoadOrFailWithALoaderMessage)
{
    const Blob seeds[] = {minimal_blob(), rich_blob()};
    Mutator mutator(20240611);
    std::map<std::string, int> outcomes;
    const int kCases = 20000;
    for (int i = 0; i < kCases; i++) {
        Blob blob = seeds[i % 2];
        mutator.mutate(blob);
        const int result = meshfuzz::fuzz_one_input(blob.data(), blob.size());
        ASSERT_EQ(result, 0) << "case " << i;
        const char *message = nullptr;
        HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), &message);
        outcomes[mesh ? "loaded" : message]++;
        host_mesh_free(mesh);
    }
    std::string seen;
    for (const auto &[what, count] : outcomes)
        seen += what + ": " + std::to_string(count) + "\n";
    SCOPED_TRACE(seen);
    // The mutations get past the header into the record checks, and a fair share still loads.
    EXPECT_GE(outcomes.size(), 15u);
    EXPECT_GT(outcomes["loaded"], kCases / 20);
    EXPECT_GT(outcomes["host_mesh: invalid limb record"], 0);
    EXPECT_GT(outcomes["host_mesh: invalid pose record"], 0);
    EXPECT_GT(outcomes["host_mesh: invalid texture record"], 0);
}

TEST(HostMeshFuzz, EntryRejectsNothingTheLoaderDoesRight)
{
    EXPECT_EQ(meshfuzz::fuzz_one_input(nullptr, 0), 0);
    const Blob good = rich_blob();
    EXPECT_EQ(meshfuzz::fuzz_one_input(good.data(), good.size()), 0);
    EXPECT_FALSE(meshfuzz::is_loader_message("builder: size"));
    EXPECT_FALSE(meshfuzz::is_loader_message(nullptr));
}

} // namespace
