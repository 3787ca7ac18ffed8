// Mesh blob loader and placement: a table of crafted blobs (builder output, then patched) with the message
// each must give, the limb order against a step-by-step reference of repeated passes, a million-limb
// chain listed child first, the bounds-pass limit, the default-pose bounds, the queries, and the limb
// placement against a double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "overlays/host_mesh.h"
#include "overlays/host_mesh_builder.h"
#include "overlays/host_mesh_fixtures.h"

namespace {

using namespace meshtest;

// Infinity and NaN are written into float fields of crafted blobs; every case that uses them
// expects a refusal from one of the loader's finiteness checks.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- crafted blobs --------------------------------------------------------------------------------

struct LoadCase {
    // Passed to SCOPED_TRACE, so a failing case names itself in the output.
    const char *name;
    // Builds a fresh unpatched blob for each case, so patches never leak from one case into the
    // next.
    Blob (*base)();
    // Edits the blob in place before loading; an empty lambda tests the builder output unchanged.
    std::function<void(Blob &)> patch;
    const char *message; // null: the blob loads
};

// One 1,024 x 2 texture and the minimal mesh around it.
Blob wide_texture_blob()
{
    BuilderPtr b(host_mesh_builder_create());
    // 2,048 texels is exactly 1,024 x 2, so the texel section holds this one texture and no more;
    // later cases shrink or grow the dimensions inside these same texels.
    std::vector<uint32_t> texels(2048, 0xFF336699u);
    // Width 1,024 and height 2; the four settings after them are all zero.
    host_mesh_builder_add_texture(b.get(), 1024, 2, 0, 0, 0, 0, texels.data());
    // A textured material pointing at texture 0, so a broken texture record cannot go unnoticed.
    host_mesh_builder_add_material(b.get(), kHostMeshMatTextured, 0, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "body");
    const HostMeshVertex v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0), v2 = vertex(0, 1, 0);
    host_mesh_builder_add_triangle(b.get(), 0, &v0, &v1, &v2);
    // A single root limb showing list 0 keeps the mesh loadable and the bounds pass non-empty.
    host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
    return finish(b.get());
}

// The field argument is a byte offset into the header at the start of the blob; total_size is not
// touched, so patches that change the length must also rewrite it.
void set_header(Blob &b, size_t field, uint32_t v)
{
    put_u32(b, field, v);
}

// Each case names the message the loader must give, or null for a blob that must load. Several
// cases show the order of the checks: a pose count of 0x100000 gets past the count check and is
// then caught by the section bounds.
const LoadCase kLoadCases[] = {
    {"builder output as it is", minimal_blob, [](Blob &) {}, nullptr},
    {"rich builder output, limbs child first", rich_blob, [](Blob &) {}, nullptr},
    {"83 bytes", minimal_blob, [](Blob &b) { b.resize(83); }, "host_mesh: blob missing or implausible size"},
    {"64 MiB + 1", minimal_blob,
     [](Blob &b) {
         // One byte over kHostMeshMaxBlobSize; total_size is rewritten to the new length so that
         // only the size limit can refuse it.
         b.resize(kHostMeshMaxBlobSize + 1);
         set_header(b, offsetof(HostMeshBlobHeader, total_size), uint32_t(b.size()));
     },
     "host_mesh: blob missing or implausible size"},
    {"exactly 64 MiB", minimal_blob,
     [](Blob &b) {
         // Exactly at the limit it loads, so the size bound is inclusive; the added zero bytes sit
         // after every section and are accepted.
         b.resize(kHostMeshMaxBlobSize);
         set_header(b, offsetof(HostMeshBlobHeader, total_size), uint32_t(b.size()));
     },
     nullptr},
    {"bad magic", minimal_blob, [](Blob &b) { b[7] = 'C'; }, "host_mesh: bad magic"},
    {"version 2", minimal_blob, [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, version), 2); },
     "host_mesh: unsupported version"},
    {"texture count 0x100001", minimal_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, texture_count), 0x100001); },
     "host_mesh: count out of range"},
    {"pose count 0x100000 passes the count check", minimal_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, pose_count), 0x100000); },
     "host_mesh: section out of bounds"},
    {"total_size one below the length", minimal_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, total_size), uint32_t(b.size() - 1)); },
     "host_mesh: total_size mismatch"},
    {"model_scale 0", minimal_blob, [](Blob &b) { put_f32(b, offsetof(HostMeshBlobHeader, model_scale), 0.0f); },
     "host_mesh: bad model_scale"},
    {"model_scale -1", minimal_blob, [](Blob &b) { put_f32(b, offsetof(HostMeshBlobHeader, model_scale), -1.0f); },
     "host_mesh: bad model_scale"},
    {"model_scale infinity", minimal_blob, [](Blob &b) { put_f32(b, offsetof(HostMeshBlobHeader, model_scale), kInf); },
     "host_mesh: bad model_scale"},
    {"model_scale NaN", minimal_blob, [](Blob &b) { put_f32(b, offsetof(HostMeshBlobHeader, model_scale), kNaN); },
     "host_mesh: bad model_scale"},
    {"material offset not a multiple of 4", minimal_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, material_offset), header_of(b).material_offset + 2); },
     "host_mesh: section out of bounds"},
    {"triangles run past the end", minimal_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, triangle_count), 2); },
     "host_mesh: section out of bounds"},
    {"pose offset near 4 GiB", rich_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, pose_offset), 0xFFFFFFFCu); },
     "host_mesh: section out of bounds"},
    {"texel size not a multiple of 4", rich_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, texel_size), header_of(b).texel_size - 2); },
     "host_mesh: section out of bounds"},
    {"rotation section one word past the end", rich_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, rotation_size), header_of(b).rotation_size + 4); },
     "host_mesh: section out of bounds"},
    {"no display lists", minimal_blob,
     [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, display_list_count), 0); }, "host_mesh: empty mesh"},
    {"no materials", minimal_blob, [](Blob &b) { set_header(b, offsetof(HostMeshBlobHeader, material_count), 0); },
     "host_mesh: empty mesh"},
    {"texture 1,024 x 2", wide_texture_blob, [](Blob &) {}, nullptr},
    {"texture 1,024 x 1 inside the same texels", wide_texture_blob,
     [](Blob &b) { put_u32(b, texture_at(b, 0, 0), 1024 | (1 << 16)); }, nullptr},
    {"texture 1,025 x 1 inside the same texels", wide_texture_blob,
     [](Blob &b) { put_u32(b, texture_at(b, 0, 0), 1025 | (1 << 16)); }, "host_mesh: invalid texture record"},
    {"texture height 0", wide_texture_blob, [](Blob &b) { put_u32(b, texture_at(b, 0, 0), 1); },
     "host_mesh: invalid texture record"},
    {"texture filling the texels exactly", rich_blob,
     [](Blob &b) {
         // The first record word packs the width in its low 16 bits and the height in its high 16,
         // as in the 1024 | (1 << 16) cases.
         put_u32(b, texture_at(b, 1, 0), 20 | (1 << 16)); // 20 x 1 from texel 0: the whole section
         // Byte 8 holds the first texel index. The rich blob has 16 + 4 = 20 texels; starting at
         // 0, a 20 x 1 texture ends exactly at 20, while in the next case 2 x 2 from texel 17
         // would end at 21, one past.
         put_u32(b, texture_at(b, 1, 8), 0);
     },
     nullptr},
    {"texels one past the section", rich_blob, [](Blob &b) { put_u32(b, texture_at(b, 1, 8), 17); },
     "host_mesh: invalid texture record"},
    {"wrap value 3", rich_blob, [](Blob &b) { b[texture_at(b, 0, 5)] = 3; }, "host_mesh: invalid texture record"},
    {"mask 11", rich_blob, [](Blob &b) { b[texture_at(b, 1, 6)] = 11; }, "host_mesh: invalid texture record"},
    {"material texture past the textures", rich_blob, [](Blob &b) { put_u32(b, material_at(b, 0, 4), 2); },
     "host_mesh: invalid material texture"},
    {"textured material without a texture", rich_blob, [](Blob &b) { put_u32(b, material_at(b, 2, 4), uint32_t(-1)); },
     "host_mesh: invalid material texture"},
    {"material texture -2", rich_blob, [](Blob &b) { put_u32(b, material_at(b, 1, 4), uint32_t(-2)); },
     "host_mesh: invalid material texture"},
    {"triangle material = material count", rich_blob, [](Blob &b) { put_u32(b, triangle_at(b, 2), 3); },
     "host_mesh: triangle material out of range"},
    {"coordinate 1,000,000", minimal_blob, [](Blob &b) { put_f32(b, triangle_at(b, 0, kVertex0 + 8), 1000000.0f); },
     nullptr},
    {"coordinate -1,000,001", minimal_blob,
     [](Blob &b) { put_f32(b, triangle_at(b, 0, kVertex0 + kVertexSize + 4), -1000001.0f); },
     "host_mesh: non-finite vertex"},
    {"coordinate 1,000,001", minimal_blob, [](Blob &b) { put_f32(b, triangle_at(b, 0, kVertex0 + 8), 1000001.0f); },
     "host_mesh: non-finite vertex"},
    {"texel coordinate NaN", minimal_blob,
     [](Blob &b) { put_f32(b, triangle_at(b, 0, kVertex0 + 2 * kVertexSize + 16), kNaN); },
     "host_mesh: non-finite vertex"},
    {"display list past the triangles", minimal_blob,
     [](Blob &b) { put_u32(b, list_at(b, 0, offsetof(HostMeshDisplayList, first_triangle)), 1); },
     "host_mesh: display list range out of bounds"},
    {"display list count near 4 G", rich_blob,
     [](Blob &b) {
         // List 2 is "empty" with no triangles. Starting it at 1 with a count of 0xFFFFFFFF gives
         // an end that wraps to 0 in 32-bit arithmetic; the expected refusal shows the range check
         // does not fall for that wrap.
         put_u32(b, list_at(b, 2, offsetof(HostMeshDisplayList, first_triangle)), 1);
         put_u32(b, list_at(b, 2, offsetof(HostMeshDisplayList, triangle_count)), 0xFFFFFFFFu);
     },
     "host_mesh: display list range out of bounds"},
    {"limb that is its own parent", minimal_blob, [](Blob &b) { put_u32(b, limb_at(b, 0), 0); },
     "host_mesh: invalid limb record"},
    {"limb parent = limb count", rich_blob, [](Blob &b) { put_u32(b, limb_at(b, 1), 4); },
     "host_mesh: invalid limb record"},
    {"limb parent -2", rich_blob, [](Blob &b) { put_u32(b, limb_at(b, 3), uint32_t(-2)); },
     "host_mesh: invalid limb record"},
    {"limb display list past the lists", rich_blob, [](Blob &b) { put_u32(b, limb_at(b, 2, 4), 3); },
     "host_mesh: invalid limb record"},
    {"limb rotation NaN", rich_blob,
     [](Blob &b) { put_f32(b, limb_at(b, 1, offsetof(HostMeshLimb, rotation) + 4), kNaN); },
     "host_mesh: invalid limb record"},
    {"two limbs naming each other", rich_blob, [](Blob &b) { put_u32(b, limb_at(b, 3), 2); },
     "host_mesh: limb parent cycle"},
    {"a cycle beside a good tree", rich_blob, [](Blob &b) { put_u32(b, limb_at(b, 0), 1); },
     "host_mesh: limb parent cycle"},
    {"pose starting at rotation 1", rich_blob,
     [](Blob &b) { put_u32(b, pose_at(b, 0, offsetof(HostMeshBlobPose, first_rotation)), 1); },
     "host_mesh: invalid pose record"},
    {"pose running past the rotations", rich_blob,
     [](Blob &b) { put_u32(b, pose_at(b, 1, offsetof(HostMeshBlobPose, first_rotation)), 15); },
     "host_mesh: invalid pose record"},
    {"pose root translation infinite", rich_blob,
     [](Blob &b) { put_f32(b, pose_at(b, 1, offsetof(HostMeshBlobPose, root_translation) + 8), -kInf); },
     "host_mesh: invalid pose record"},
    {"pose rotation NaN", rich_blob, [](Blob &b) { put_f32(b, header_of(b).rotation_offset + 4 * 20, kNaN); },
     "host_mesh: non-finite pose rotation"},
    {"NaN in a rotation remainder no pose reaches", rich_blob,
     [](Blob &b) {
         // Two extra values after the last triple are not a triple: ignored.
         const HostMeshBlobHeader h = header_of(b);
         // The rotation section ends the blob, so growing the blob by 8 bytes extends it by two
         // floats; the second stays zero from the resize.
         b.resize(b.size() + 8);
         put_f32(b, h.rotation_offset + h.rotation_size, kNaN);
         // 24 floats become 26: the last two form no whole triple and no pose reaches them, so the
         // NaN in them must not be checked.
         set_header(b, offsetof(HostMeshBlobHeader, rotation_size), h.rotation_size + 8);
         // Keeps total_size equal to the new length, so the mismatch check passes and the rotation
         // checks are reached.
         set_header(b, offsetof(HostMeshBlobHeader, total_size), uint32_t(b.size()));
     },
     nullptr},
};

// Every case is built, patched and loaded on its own copy, with the trace naming it.
TEST(HostMeshLoad, CraftedBlobsLoadOrGiveTheirMessage)
{
    for (const LoadCase &c : kLoadCases) {
        SCOPED_TRACE(c.name);
        Blob blob = c.base();
        // An empty blob means finish refused, which the fixture has already reported.
        ASSERT_FALSE(blob.empty());
        c.patch(blob);
        // Preset to a non-null string, so a success must actively clear the message to null and a
        // failure must actively set it.
        const char *message = "untouched";
        MeshPtr mesh = load(blob, &message);
        if (c.message) {
            EXPECT_EQ(mesh, nullptr);
            EXPECT_STREQ(message, c.message);
        } else {
            // On an unexpected failure the loader's message is printed beside the expectation.
            EXPECT_NE(mesh, nullptr) << (message ? message : "");
            EXPECT_EQ(message, nullptr);
        }
    }
}

TEST(HostMeshLoad, NullBlobAndNullMessagePointer)
{
    const char *message = nullptr;
    // Null data with a plausible size is refused with the size message.
    EXPECT_EQ(host_mesh_load(nullptr, 260, &message), nullptr);
    EXPECT_STREQ(message, "host_mesh: blob missing or implausible size");
    Blob bad = minimal_blob();
    // A zeroed first byte breaks the magic; the null message pointer must then be tolerated on
    // failure.
    bad[0] = 0;
    EXPECT_EQ(host_mesh_load(bad.data(), bad.size(), nullptr), nullptr);
    Blob good = minimal_blob();
    // And tolerated on success too.
    MeshPtr mesh(host_mesh_load(good.data(), good.size(), nullptr));
    EXPECT_NE(mesh, nullptr);
    // Freeing null must simply return.
    host_mesh_free(nullptr);
}

TEST(HostMeshLoad, TheBlobIsCopied)
{
    Blob blob = rich_blob();
    MeshPtr mesh = load(blob);
    ASSERT_NE(mesh, nullptr);
    // The source is overwritten after the load; the checks below read names, texels and rotations
    // that must live in the mesh's own storage.
    std::fill(blob.begin(), blob.end(), 0xEE);
    EXPECT_STREQ(mesh->display_lists[0].name, "torso");
    // Texture 1's first texel is dots[0] in rich_blob.
    EXPECT_EQ(mesh->textures[1].texels[0], 0xFFFF0000u);
    // Pose 0 is "walk", whose third value is 10.
    EXPECT_EQ(mesh->poses[0].rotations[2], 10.0f);
}

// ---- limb order -----------------------------------------------------------------------------------

// The order as repeated passes over the limbs give it, step by step: the definition the loader's linear
// computation must match.
std::vector<uint32_t> reference_order(const std::vector<int32_t> &parents)
{
    // Each pass sweeps the limbs in index order and places any limb that is a root or whose parent
    // is already placed, even earlier in the same pass. For rich_blob's parents {2, 0, 3, -1}:
    // pass one places 3; pass two places 2; pass three places 0 and then 1, giving 3, 2, 0, 1.
    const size_t n = parents.size();
    std::vector<bool> placed(n, false);
    std::vector<uint32_t> order;
    for (;;) {
        const size_t before = order.size();
        for (size_t i = 0; i < n; i++) {
            if (!placed[i] && (parents[i] < 0 || placed[size_t(parents[i])])) {
                placed[i] = true;
                order.push_back(uint32_t(i));
            }
        }
        // Stops when a pass places nothing, which leaves the limbs on or below a cycle unplaced,
        // or when all are placed.
        if (order.size() == before || order.size() == n)
            break;
    }
    return order;
}

// One material, one list "l" with one triangle, and a limb per entry of parents with zero
// translation and rotation; only limb 0 shows anything, and list_of_first of -1 hides every limb.
Blob blob_with_parents(const std::vector<int32_t> &parents, int32_t list_of_first = 0)
{
    BuilderPtr b(host_mesh_builder_create());
    host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "l");
    const HostMeshVertex v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0), v2 = vertex(0, 1, 0);
    host_mesh_builder_add_triangle(b.get(), 0, &v0, &v1, &v2);
    for (size_t i = 0; i < parents.size(); i++)
        host_mesh_builder_add_limb(b.get(), parents[i], i == 0 ? list_of_first : -1, kZero3, kZero3);
    return finish(b.get());
}

TEST(HostMeshLoad, LimbOrderMatchesRepeatedPasses)
{
    std::mt19937 rng(4711);
    int loaded = 0, cycles = 0;
    // 400 rounds of 1 to 40 limbs each.
    for (int round = 0; round < 400; round++) {
        const size_t n = 1 + rng() % 40;
        std::vector<int32_t> parents(n);
        for (size_t i = 0; i < n; i++) {
            // Mostly trees in shuffled order, sometimes a parent that closes a cycle.
            if (rng() % 6 == 0) {
                // About one limb in six is made a root.
                parents[i] = -1;
            } else {
                int32_t p = int32_t(rng() % n);
                // A limb drawn as its own parent becomes a root instead, because self-parenting is
                // refused as an invalid limb record rather than as a cycle.
                parents[i] = p == int32_t(i) ? -1 : p;
            }
        }
        SCOPED_TRACE(round);
        const std::vector<uint32_t> expected = reference_order(parents);
        const char *message = nullptr;
        MeshPtr mesh = load(blob_with_parents(parents), &message);
        // The reference placing every limb decides the expected outcome: then the loader's
        // limb_order must equal it exactly; otherwise the load must fail with the cycle message,
        // including when no limb is a root.
        if (expected.size() == n) {
            ASSERT_NE(mesh, nullptr) << message;
            EXPECT_EQ(std::vector<uint32_t>(mesh->limb_order, mesh->limb_order + n), expected);
            loaded++;
        } else {
            EXPECT_EQ(mesh, nullptr);
            EXPECT_STREQ(message, "host_mesh: limb parent cycle");
            cycles++;
        }
    }
    // Both kinds of outcome were exercised.
    EXPECT_GT(loaded, 50);
    // Both counters are checked so the random draw cannot silently drift to one outcome.
    EXPECT_GT(cycles, 50);
}

TEST(HostMeshLoad, MillionLimbChainListedChildFirstLoads)
{
    // Limb i's parent is i + 1 and the last limb is the root, so repeated passes would place one
    // limb per pass, a million passes in all.
    const size_t n = 1000000;
    std::vector<int32_t> parents(n);
    for (size_t i = 0; i < n; i++)
        parents[i] = i + 1 < n ? int32_t(i + 1) : -1;
    const Blob blob = blob_with_parents(parents);
    // Kept below the size limit, so a refusal here could only come from the limb checks.
    ASSERT_LE(blob.size(), kHostMeshMaxBlobSize);
    const char *message = nullptr;
    MeshPtr mesh = load(blob, &message);
    ASSERT_NE(mesh, nullptr) << message;
    // The order must run from the root down: n - 1, n - 2, ..., 0. ASSERT stops at the first
    // mismatch instead of reporting a million.
    for (size_t k = 0; k < n; k++)
        ASSERT_EQ(mesh->limb_order[k], n - 1 - k);
}

// Copies of pose 0 inserted after it until there are `poses`, every later section moved up.
void repeat_first_pose(Blob &blob, uint32_t poses)
{
    // The copies go right after the existing pose records; only the texel and rotation offsets
    // move, so this assumes those two sections lie after the poses and the rest before them.
    HostMeshBlobHeader h = header_of(blob);
    const size_t at = h.pose_offset + sizeof(HostMeshBlobPose) * h.pose_count;
    const Blob record(blob.begin() + h.pose_offset, blob.begin() + h.pose_offset + sizeof(HostMeshBlobPose));
    Blob inserted;
    // poses must not be below the current pose count.
    inserted.reserve(size_t(poses - h.pose_count) * record.size());
    // Each copy keeps pose 0's first_rotation, so every pose reads the same rotation range.
    for (uint32_t i = h.pose_count; i < poses; i++)
        inserted.insert(inserted.end(), record.begin(), record.end());
    blob.insert(blob.begin() + at, inserted.begin(), inserted.end());
    h.pose_count = poses;
    h.texel_offset += uint32_t(inserted.size());
    h.rotation_offset += uint32_t(inserted.size());
    h.total_size = uint32_t(blob.size());
    // The updated header is written back over the start of the blob.
    std::memcpy(blob.data(), &h, sizeof(h));
}

TEST(HostMeshLoad, ManyPosesOverManyLimbsAreCheckedInLinearTime)
{
    // 400,000 poses sharing the same 400,000 rotation triples: value by value that would be 4.8e11 checks.
    const uint32_t n = 400000;
    BuilderPtr b(host_mesh_builder_create());
    host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "l");
    const HostMeshVertex v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0), v2 = vertex(0, 1, 0);
    host_mesh_builder_add_triangle(b.get(), 0, &v0, &v1, &v2);
    for (uint32_t i = 0; i < n; i++)
        host_mesh_builder_add_limb(b.get(), -1, i == 0 ? 0 : -1, kZero3, kZero3);
    // 400,000 triples of 1.0, one per limb.
    std::vector<float> rotations(3 * size_t(n), 1.0f);
    host_mesh_builder_add_pose(b.get(), "p", kZero3, rotations.data(), n);
    Blob blob = finish(b.get());
    repeat_first_pose(blob, n);
    ASSERT_LE(blob.size(), kHostMeshMaxBlobSize);
    const char *message = nullptr;
    MeshPtr mesh = load(blob, &message);
    ASSERT_NE(mesh, nullptr) << message;
    EXPECT_EQ(mesh->pose_count, n);
    // The last pose points at the start of the shared rotations, so the range was not copied per
    // pose.
    EXPECT_EQ(mesh->poses[n - 1].rotations, mesh->pose_rotations);

    // One NaN in the shared range is found for the first pose.
    put_f32(blob, header_of(blob).rotation_offset + 4 * (3 * size_t(n) - 1), std::nanf(""));
    EXPECT_EQ(load(blob, &message), nullptr);
    EXPECT_STREQ(message, "host_mesh: non-finite pose rotation");
}

// Limbs that all show one display list of `triangles` triangles.
Blob blob_with_visible_limbs(uint32_t triangles, uint32_t limbs)
{
    // Every limb shows list 0: limb 0 is the root and the others are its children, all with zero
    // translation, so the copies overlap.
    BuilderPtr b(host_mesh_builder_create());
    host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "big");
    for (uint32_t t = 0; t < triangles; t++) {
        // x of the first vertex runs over t % 100, so with 100 or more triangles the bounds span x
        // from 0 to 99.
        const HostMeshVertex v0 = vertex(float(t % 100), 0, 0), v1 = vertex(1, 1, 0), v2 = vertex(0, 1, 1);
        host_mesh_builder_add_triangle(b.get(), 0, &v0, &v1, &v2);
    }
    for (uint32_t i = 0; i < limbs; i++)
        host_mesh_builder_add_limb(b.get(), i == 0 ? -1 : 0, 0, kZero3, kZero3);
    return finish(b.get());
}

TEST(HostMeshLoad, BoundsPassOverTwoToThe26VerticesIsRefused)
{
    // 3 x 65,536 x 342 = 67,239,936 vertices: above 2^26 = 67,108,864.
    Blob blob = blob_with_visible_limbs(65536, 342);
    const char *message = nullptr;
    EXPECT_EQ(load(blob, &message), nullptr);
    EXPECT_STREQ(message, "host_mesh: mesh too complex");
    // Hiding one limb leaves 67,043,328: loads, and the count was over visible limbs only.
    put_u32(blob, limb_at(blob, 341, 4), uint32_t(-1));
    MeshPtr mesh = load(blob, &message);
    ASSERT_NE(mesh, nullptr) << message;
    // Bounds hold the three minima and then the three maxima, so [0] is the lowest x and [3] the
    // highest.
    EXPECT_EQ(mesh->bounds[0], 0.0f);
    EXPECT_EQ(mesh->bounds[3], 99.0f);
}

// ---- bounds and queries ---------------------------------------------------------------------------

TEST(HostMeshLoad, BlobWithoutTexturesAndPosesHasBoundsOverVisibleLimbs)
{
    BuilderPtr b(host_mesh_builder_create());
    host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "tri");
    const HostMeshVertex v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0), v2 = vertex(0, 2, 0);
    host_mesh_builder_add_triangle(b.get(), 0, &v0, &v1, &v2);
    const float root_t[3] = {10, 0, 0}, child_t[3] = {0, 5, 0}, far_t[3] = {-500, -500, -500};
    // The root sits at (10, 0, 0) and shows the triangle spanning x 10 to 11 and y 0 to 2.
    host_mesh_builder_add_limb(b.get(), -1, 0, root_t, kZero3);
    // The child is 5 up from the root with no rotation, so its copy spans y 5 to 7, giving the
    // maximum y of 7.
    host_mesh_builder_add_limb(b.get(), 0, 0, child_t, kZero3);
    host_mesh_builder_add_limb(b.get(), 0, -1, far_t, kZero3); // no display list: not in the bounds
    MeshPtr mesh = load(finish(b.get()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->texture_count, 0u);
    EXPECT_EQ(mesh->pose_count, 0u);
    const float expected[6] = {10, 0, 0, 11, 7, 0};
    for (int k = 0; k < 6; k++)
        EXPECT_FLOAT_EQ(mesh->bounds[k], expected[k]) << k;
}

TEST(HostMeshLoad, BoundsAreZeroWhenNoLimbShows)
{
    // Two limbs and neither shows a list: the bounds must be all zeros rather than left unset.
    MeshPtr mesh = load(blob_with_parents({-1, 0}, -1));
    ASSERT_NE(mesh, nullptr);
    for (float v : mesh->bounds)
        EXPECT_EQ(v, 0.0f);
}

TEST(HostMeshQueries, NamesAreComparedOverTheirStored31Characters)
{
    Blob blob = rich_blob();
    // Fill all 32 name bytes of list 1 and pose 0: the loader keeps the first 31.
    const std::string full = "abcdefghijklmnopqrstuvwxyz012345";
    // The name fills the first 32 bytes of each record with no terminator; the loader stores 31
    // characters.
    std::memcpy(blob.data() + list_at(blob, 1), full.data(), 32);
    std::memcpy(blob.data() + pose_at(blob, 0), full.data(), 32);
    MeshPtr mesh = load(blob);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(host_mesh_find_display_list(mesh.get(), full.substr(0, 31).c_str()), 1);
    // The full 32 characters no longer match what was kept.
    EXPECT_EQ(host_mesh_find_display_list(mesh.get(), full.c_str()), -1);
    EXPECT_EQ(host_mesh_find_pose(mesh.get(), full.substr(0, 31).c_str()), 0);
    EXPECT_EQ(host_mesh_find_display_list(mesh.get(), "torso"), 0);
    EXPECT_EQ(host_mesh_find_display_list(mesh.get(), "tors"), -1);
    EXPECT_EQ(host_mesh_find_pose(mesh.get(), "wave"), 1);
    EXPECT_EQ(host_mesh_find_pose(mesh.get(), "run"), -1);
    // A null mesh or a null name gives -1.
    EXPECT_EQ(host_mesh_find_pose(nullptr, "wave"), -1);
    EXPECT_EQ(host_mesh_find_display_list(mesh.get(), nullptr), -1);
}

TEST(HostMeshQueries, DisplayListBounds)
{
    MeshPtr mesh = load(rich_blob());
    ASSERT_NE(mesh, nullptr);
    float lo[3], hi[3];
    // List 0, "torso", covers vertices a, c, d and e, so the box runs from (-1, -1, 0) to (1, 1,
    // 0.5).
    ASSERT_EQ(host_mesh_display_list_bounds(mesh.get(), 0, lo, hi), 1);
    EXPECT_EQ(lo[0], -1.0f);
    EXPECT_EQ(lo[1], -1.0f);
    EXPECT_EQ(lo[2], 0.0f);
    EXPECT_EQ(hi[0], 1.0f);
    EXPECT_EQ(hi[1], 1.0f);
    EXPECT_EQ(hi[2], 0.5f);
    // A null lo is allowed and only hi is filled.
    EXPECT_EQ(host_mesh_display_list_bounds(mesh.get(), 1, nullptr, hi), 1); // (a, c, e)
    EXPECT_EQ(hi[0], 1.0f);
    EXPECT_EQ(hi[2], 0.5f);
    // List 2, "empty", has no triangles and yields no box.
    EXPECT_EQ(host_mesh_display_list_bounds(mesh.get(), 2, lo, hi), 0); // no triangles
    // Index 3 equals the list count.
    EXPECT_EQ(host_mesh_display_list_bounds(mesh.get(), 3, lo, hi), 0);
    EXPECT_EQ(host_mesh_display_list_bounds(mesh.get(), -1, lo, hi), 0);
    EXPECT_EQ(host_mesh_display_list_bounds(nullptr, 0, lo, hi), 0);
}

// ---- placement ------------------------------------------------------------------------------------

TEST(HostMeshPlacement, ParamsDefaultsAndMatrixCompose)
{
    HostMeshDrawParams p;
    // Filling with 0x5A first proves that each default checked below is written by init.
    std::memset(&p, 0x5A, sizeof(p));
    host_mesh_draw_params_init(&p);
    EXPECT_EQ(p.mesh, nullptr);
    EXPECT_EQ(p.pose, -1);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(p.base_matrix, identity, sizeof(identity)), 0);
    EXPECT_EQ(p.project, nullptr);
    EXPECT_EQ(p.near_z, 1.0f);
    EXPECT_EQ(p.limb_hook, nullptr);
    EXPECT_EQ(p.target, nullptr);
    EXPECT_EQ(p.pitch, 0u);
    EXPECT_EQ(p.clip_width, 0);
    EXPECT_EQ(p.supersample, 1);
    EXPECT_EQ(p.flip_winding, 0);
    EXPECT_EQ(p.light_dir[2], -1.0f);
    EXPECT_EQ(p.ambient, 1.0f);
    EXPECT_EQ(p.diffuse, 0.0f);
    EXPECT_EQ(p.tint[3], 1.0f);
    EXPECT_EQ(p.keep_background, 0);
    EXPECT_EQ(p.attachments, nullptr);
    EXPECT_EQ(p.stats, nullptr);
    // Null must be ignored.
    host_mesh_draw_params_init(nullptr);

    const float rot[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, t[3] = {10, 11, 12};
    float m[12];
    // Each row of rot is scaled and the translation is written to column 3: row 0 becomes 2, 4, 6
    // and then 10.
    EXPECT_EQ(host_mesh_matrix_compose(m, rot, 2.0f, t), m);
    const float expected[12] = {2, 4, 6, 10, 8, 10, 12, 11, 14, 16, 18, 12};
    EXPECT_EQ(std::memcmp(m, expected, sizeof(m)), 0);
    // A null translation leaves a zero translation column.
    host_mesh_matrix_compose(m, rot, 1.0f, nullptr);
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
}

// World matrices in double precision: parent x T x Rz x Ry x Rx, the angles in degrees.
struct Mat {
    // A 3 x 4 row-major affine matrix with an implied last row of 0 0 0 1; the translation sits at
    // 3, 7 and 11, where placed world matrices keep the origin.
    double m[12];
};

Mat mat_mul(const Mat &a, const Mat &b)
{
    // The product of two affine matrices: a's translation column is added to column 3 only.
    Mat r{};
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            r.m[row * 4 + col] = a.m[row * 4] * b.m[col] + a.m[row * 4 + 1] * b.m[4 + col] +
                                 a.m[row * 4 + 2] * b.m[8 + col] + (col == 3 ? a.m[row * 4 + 3] : 0.0);
    return r;
}

Mat reference_local(const float t[3], const float deg[3])
{
    const double k = 3.14159265358979323846 / 180.0;
    const double x = deg[0] * k, y = deg[1] * k, z = deg[2] * k;
    const Mat rz{{std::cos(z), -std::sin(z), 0, 0, std::sin(z), std::cos(z), 0, 0, 0, 0, 1, 0}};
    const Mat ry{{std::cos(y), 0, std::sin(y), 0, 0, 1, 0, 0, -std::sin(y), 0, std::cos(y), 0}};
    const Mat rx{{1, 0, 0, 0, 0, std::cos(x), -std::sin(x), 0, 0, std::sin(x), std::cos(x), 0}};
    const Mat tr{{1, 0, 0, t[0], 0, 1, 0, t[1], 0, 0, 1, t[2]}};
    // T x Rz x Ry x Rx applied in that order, so rotation about x acts first on a point.
    return mat_mul(mat_mul(mat_mul(tr, rz), ry), rx);
}

Mat reference_world(const HostMesh *mesh, const HostMeshDrawParams &p, uint32_t limb)
{
    const HostMeshLimb &l = mesh->limbs[limb];
    // An out-of-range pose falls back to the limb's own rotation; the limb's translation is always
    // used, and the pose's root translation does not enter, yet placement is expected to agree.
    const bool posed = p.pose >= 0 && uint32_t(p.pose) < mesh->pose_count;
    const float *rot = posed ? mesh->poses[p.pose].rotations + 3 * limb : l.rotation;
    Mat parent;
    if (l.parent < 0) {
        for (int k = 0; k < 12; k++)
            parent.m[k] = p.base_matrix[k];
    } else {
        // Recursion walks up to the root, as deep as the limb sits in the tree.
        parent = reference_world(mesh, p, uint32_t(l.parent));
    }
    return mat_mul(parent, reference_local(l.translation, rot));
}

TEST(HostMeshPlacement, WorldMatricesMatchAReference)
{
    MeshPtr mesh = load(rich_blob());
    ASSERT_NE(mesh, nullptr);
    struct Case {
        int32_t pose;
        float base[12];
    } cases[] = {
        {-1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
        {0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
        {1, {0, -2, 0, 5, 2, 0, 0, -3, 0, 0, 2, 7}},
        {2, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}}, // out of range: the limbs' own rotations
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pose);
        HostMeshDrawParams p;
        host_mesh_draw_params_init(&p);
        p.mesh = mesh.get();
        p.pose = c.pose;
        std::memcpy(p.base_matrix, c.base, sizeof(c.base));
        // rich_blob has four limbs, one placed record each.
        HostMeshPlacedLimb placed[4];
        ASSERT_TRUE(host_mesh_place_limbs(&p, placed));
        for (uint32_t i = 0; i < 4; i++) {
            const Mat ref = reference_world(mesh.get(), p, i);
            for (int k = 0; k < 12; k++)
                EXPECT_NEAR(placed[i].world[k], ref.m[k], 1e-4 * (1 + std::fabs(ref.m[k]))) << i << "," << k;
            EXPECT_EQ(placed[i].display_list, mesh->limbs[i].display_list);
            // Without a hook, a limb is visible exactly when it names a display list.
            EXPECT_EQ(placed[i].visible, mesh->limbs[i].display_list >= 0 ? 1u : 0u);
            float origin[3];
            ASSERT_EQ(host_mesh_limb_origin(&p, int32_t(i), origin), 1);
            // The origin equals the translation column of the placed world matrix.
            EXPECT_EQ(origin[0], placed[i].world[3]);
            EXPECT_EQ(origin[1], placed[i].world[7]);
            EXPECT_EQ(origin[2], placed[i].world[11]);
        }
    }
    // A known case by hand: the root at (0, 0, 5); limb 2 at (0, 3, 0) from it; limb 0 at (2, 0, 0) from
    // limb 2, which is turned 45 degrees about x (a turn that leaves x alone): (2, 3, 5).
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh.get();
    float origin[3];
    ASSERT_EQ(host_mesh_limb_origin(&p, 0, origin), 1);
    EXPECT_NEAR(origin[0], 2.0f, 1e-5);
    EXPECT_NEAR(origin[1], 3.0f, 1e-5);
    EXPECT_NEAR(origin[2], 5.0f, 1e-5);
}

TEST(HostMeshPlacement, LimbOriginRefusesBadArguments)
{
    MeshPtr mesh = load(rich_blob());
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    float origin[3];
    // Init leaves the mesh null, so the query is refused.
    EXPECT_EQ(host_mesh_limb_origin(&p, 0, origin), 0); // no mesh
    p.mesh = mesh.get();
    EXPECT_EQ(host_mesh_limb_origin(nullptr, 0, origin), 0);
    // 4 equals the limb count and is out of range.
    EXPECT_EQ(host_mesh_limb_origin(&p, 4, origin), 0);
    EXPECT_EQ(host_mesh_limb_origin(&p, -1, origin), 0);
    EXPECT_FALSE(host_mesh_place_limbs(nullptr, nullptr));
}

// The hook moves the root, hides limb 1 by returning 0, gives limb 0 a list that does not exist and
// shows limb 2 (which has no list of its own) with list 2.
int test_hook(void *user, uint32_t limb, int32_t *list, float translation[3], float rotation[3])
{
    auto *calls = static_cast<std::vector<uint32_t> *>(user);
    // Records the order in which the hook is called.
    calls->push_back(limb);
    (void)rotation;
    switch (limb) {
    case 3:
        translation[0] = 100.0f;
        return 1;
    case 1:
        return 0;
    case 0:
        *list = 7;
        return 1;
    case 2:
        *list = 2;
        return 1;
    }
    return 1;
}

TEST(HostMeshPlacement, LimbHookChangesListsAndPlacement)
{
    MeshPtr mesh = load(rich_blob());
    ASSERT_NE(mesh, nullptr);
    std::vector<uint32_t> calls;
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh.get();
    p.limb_hook = test_hook;
    p.limb_hook_user = &calls;
    HostMeshPlacedLimb placed[4];
    ASSERT_TRUE(host_mesh_place_limbs(&p, placed));
    // The calls follow the limb order, 3, 2, 0, 1, as the reference order trace gives it.
    EXPECT_EQ(calls, (std::vector<uint32_t>{3, 2, 0, 1})); // parents first
    EXPECT_EQ(placed[3].world[3], 100.0f);
    // The root at x 100, limb 2 at (0, 3, 0) from it with a turn about x only, then limb 0 at (2,
    // 0, 0) in limb 2's frame: x is 102.
    EXPECT_EQ(placed[0].world[3], 102.0f); // follows its moved ancestors
    // A list that does not exist is reported as -1 and the limb is not visible.
    EXPECT_EQ(placed[0].display_list, -1);
    EXPECT_EQ(placed[0].visible, 0u);
    // Returning 0 hides limb 1 while its own list 1 is kept in the record.
    EXPECT_EQ(placed[1].display_list, 1);
    EXPECT_EQ(placed[1].visible, 0u);
    // List 2 has no triangles, yet a limb given it counts as visible.
    EXPECT_EQ(placed[2].display_list, 2);
    EXPECT_EQ(placed[2].visible, 1u);
    EXPECT_EQ(placed[3].visible, 1u);
}

} // namespace
