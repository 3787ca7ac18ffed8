// Mesh builder: the 260-byte minimal blob and its bytes, everything added coming back through the
// loader, de-duplication, names cut to 31 characters, the add operations' refusals, finish's checks in
// order, the model scale and the growth of the arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "overlays/host_mesh.h"
#include "overlays/host_mesh_builder.h"
#include "overlays/host_mesh_fixtures.h"

namespace {

using namespace meshtest;

TEST(HostMeshBuilder, MinimalMeshIs260BytesThatTheLoaderAccepts)
{
    BuilderPtr b(host_mesh_builder_create());
    // add_material takes the flags, a texture index (-1 for none) and two colour pointers. Its
    // return value is the new material's index.
    ASSERT_EQ(host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr), 0u);
    ASSERT_EQ(host_mesh_builder_begin_display_list(b.get(), "body"), 0u);
    const HostMeshVertex v0 = vertex(1, 2, 3, 4, 5, 0x44332211u, 10, -20, 30);
    const HostMeshVertex v1 = vertex(6, 7, 8), v2 = vertex(9, 10, 11);
    ASSERT_EQ(host_mesh_builder_add_triangle(b.get(), 0, &v0, &v1, &v2), 1);
    ASSERT_EQ(host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3), 0u);
    const Blob blob = finish(b.get());
    // 260 bytes in all: an 84-byte header, then a 16-byte material (84..100), an 88-byte triangle
    // (100..188), a 40-byte display list (188..228) and a 32-byte limb (228..260). There are no
    // textures, poses, texels or rotations, so those offsets sit at 84 or 260 with size 0.
    ASSERT_EQ(blob.size(), 260u);
    EXPECT_EQ(std::memcmp(blob.data(), "N64MESHB", 8), 0);
    const HostMeshBlobHeader h = header_of(blob);
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.model_scale, 1.0f);
    EXPECT_EQ(h.texture_offset, 84u);
    EXPECT_EQ(h.material_offset, 84u);
    EXPECT_EQ(h.triangle_offset, 100u);
    EXPECT_EQ(h.display_list_offset, 188u);
    EXPECT_EQ(h.limb_offset, 228u);
    EXPECT_EQ(h.pose_offset, 260u);
    EXPECT_EQ(h.texel_offset, 260u);
    EXPECT_EQ(h.texel_size, 0u);
    EXPECT_EQ(h.rotation_offset, 260u);
    EXPECT_EQ(h.rotation_size, 0u);
    EXPECT_EQ(h.total_size, 260u);
    // The first vertex: normal bytes at 20..22, a 0 byte, the colour at 24..27.
    const uint8_t *v = blob.data() + 100 + 4;
    EXPECT_EQ(int8_t(v[20]), 10);
    EXPECT_EQ(int8_t(v[21]), -20);
    EXPECT_EQ(int8_t(v[22]), 30);
    EXPECT_EQ(v[23], 0);
    // The colour 0x44332211 is stored little-endian: its low byte 0x11 comes first, at byte 24,
    // and 0x44 is at byte 27.
    EXPECT_EQ(v[24], 0x11);
    EXPECT_EQ(v[27], 0x44);
    // A null colour pointer stores 0xFFFFFFFF.
    EXPECT_EQ(get_u32(blob, 84 + 8), 0xFFFFFFFFu);
    // Bytes 8 and 12 of the material record at offset 84 hold colour_a and colour_b; both were
    // passed as null.
    EXPECT_EQ(get_u32(blob, 84 + 12), 0xFFFFFFFFu);

    // The message starts non-null, so the nullptr check below shows the loader clears it when
    // loading succeeds.
    const char *message = "untouched";
    MeshPtr mesh = load(blob, &message);
    ASSERT_NE(mesh, nullptr) << message;
    EXPECT_EQ(message, nullptr);
    // In memory the colour follows the normal directly.
    EXPECT_EQ(mesh->triangles[0].v[0].color[0], 0x11);
    EXPECT_EQ(mesh->triangles[0].v[0].color[3], 0x44);
    EXPECT_EQ(mesh->triangles[0].v[0].normal[1], -20);
}

TEST(HostMeshBuilder, EverythingAddedComesBackThroughTheLoader)
{
    BuilderPtr b(host_mesh_builder_create());
    const uint32_t t0[6] = {1, 2, 3, 4, 5, 6}, t1[1] = {0xFEEDFACEu};
    // The texture arguments are width, height, wrap_s, wrap_t, mask_s, mask_t and the texels. A 3
    // by 2 texture takes 6 texels.
    ASSERT_EQ(host_mesh_builder_add_texture(b.get(), 3, 2, 1, 2, 3, 4, t0), 0u);
    ASSERT_EQ(host_mesh_builder_add_texture(b.get(), 1, 1, 0, 0, 0, 0, t1), 1u);
    const uint32_t ca = 0x11223344u, cb = 0x55667788u;
    ASSERT_EQ(host_mesh_builder_add_material(b.get(), kHostMeshMatTextured | kHostMeshMatBlend, 1, &ca, &cb), 0u);
    ASSERT_EQ(host_mesh_builder_add_material(b.get(), kHostMeshMatLit, 0, nullptr, &ca), 1u);
    // Triangles go into the display list begun most recently. "first" gets one triangle, and
    // "second" starts at triangle 1 and gets two.
    ASSERT_EQ(host_mesh_builder_begin_display_list(b.get(), "first"), 0u);
    const HostMeshVertex a = vertex(1, 2, 3, 4, 5, 0x01020304u, 1, 2, 3);
    const HostMeshVertex c = vertex(-1, -2, -3, -4, -5, 0xA0B0C0D0u, -1, -2, -3);
    const HostMeshVertex d = vertex(0.5f, 0.25f, 0.125f, 8, 16, 0x7F7F7F7Fu, 127, -127, 0);
    ASSERT_EQ(host_mesh_builder_add_triangle(b.get(), 1, &a, &c, &d), 1);
    ASSERT_EQ(host_mesh_builder_begin_display_list(b.get(), "second"), 1u);
    ASSERT_EQ(host_mesh_builder_add_triangle(b.get(), 0, &d, &c, &a), 1);
    ASSERT_EQ(host_mesh_builder_add_triangle(b.get(), 1, &c, &a, &d), 1);
    const float tr[3] = {1, 2, 3}, rot[3] = {10, 20, 30};
    // add_limb takes a parent (-1 for none), a display list (-1 for none), a translation and a
    // rotation.
    ASSERT_EQ(host_mesh_builder_add_limb(b.get(), -1, 1, tr, rot), 0u);
    ASSERT_EQ(host_mesh_builder_add_limb(b.get(), 0, -1, rot, tr), 1u);
    const float pose_a[6] = {1, 2, 3, 4, 5, 6}, pose_b[6] = {-1, -2, -3, -4, -5, -6}, root[3] = {7, 8, 9};
    // The last argument is the number of rotation triples, here one for each of the two limbs.
    // Pose "a" takes rotations 0..5 and "b" takes 6..11, so 12 rotations are stored in all.
    ASSERT_EQ(host_mesh_builder_add_pose(b.get(), "a", root, pose_a, 2), 0u);
    ASSERT_EQ(host_mesh_builder_add_pose(b.get(), "b", kZero3, pose_b, 2), 1u);
    host_mesh_builder_set_model_scale(b.get(), 2.5f);
    EXPECT_EQ(host_mesh_builder_texture_count(b.get()), 2u);
    EXPECT_EQ(host_mesh_builder_material_count(b.get()), 2u);
    EXPECT_EQ(host_mesh_builder_triangle_count(b.get()), 3u);
    EXPECT_EQ(host_mesh_builder_display_list_count(b.get()), 2u);
    EXPECT_EQ(host_mesh_builder_limb_count(b.get()), 2u);

    MeshPtr mesh = load(finish(b.get()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->model_scale, 2.5f);
    ASSERT_EQ(mesh->texture_count, 2u);
    EXPECT_EQ(mesh->textures[0].width, 3);
    EXPECT_EQ(mesh->textures[0].height, 2);
    EXPECT_EQ(mesh->textures[0].wrap_s, 1);
    EXPECT_EQ(mesh->textures[0].wrap_t, 2);
    EXPECT_EQ(mesh->textures[0].mask_s, 3);
    EXPECT_EQ(mesh->textures[0].mask_t, 4);
    EXPECT_EQ(std::vector<uint32_t>(mesh->textures[0].texels, mesh->textures[0].texels + 6),
              std::vector<uint32_t>(t0, t0 + 6));
    EXPECT_EQ(mesh->textures[1].texels[0], 0xFEEDFACEu);
    ASSERT_EQ(mesh->material_count, 2u);
    EXPECT_EQ(mesh->materials[0].flags, kHostMeshMatTextured | kHostMeshMatBlend);
    EXPECT_EQ(mesh->materials[0].texture, 1);
    EXPECT_EQ(std::memcmp(mesh->materials[0].color_a, &ca, 4), 0);
    EXPECT_EQ(std::memcmp(mesh->materials[0].color_b, &cb, 4), 0);
    // Material 1 was given texture 0, but it has no textured flag, so -1 is stored.
    EXPECT_EQ(mesh->materials[1].texture, -1);
    ASSERT_EQ(mesh->triangle_count, 3u);
    EXPECT_EQ(mesh->triangles[0].material, 1u);
    // Whole vertices are compared byte for byte, so positions, texture coordinates, normals and
    // colours all come back unchanged.
    EXPECT_EQ(std::memcmp(&mesh->triangles[0].v[0], &a, sizeof(a)), 0);
    EXPECT_EQ(std::memcmp(&mesh->triangles[0].v[2], &d, sizeof(d)), 0);
    EXPECT_EQ(std::memcmp(&mesh->triangles[2].v[0], &c, sizeof(c)), 0);
    EXPECT_EQ(host_mesh_find_display_list(mesh.get(), "second"), 1);
    EXPECT_EQ(mesh->display_lists[1].first_triangle, 1u);
    EXPECT_EQ(mesh->display_lists[1].triangle_count, 2u);
    EXPECT_EQ(mesh->display_lists[0].triangle_count, 1u);
    ASSERT_EQ(mesh->limb_count, 2u);
    EXPECT_EQ(mesh->limbs[1].parent, 0);
    EXPECT_EQ(mesh->limbs[0].display_list, 1);
    EXPECT_EQ(mesh->limbs[1].translation[2], 30.0f);
    EXPECT_EQ(mesh->limbs[0].rotation[1], 20.0f);
    ASSERT_EQ(host_mesh_find_pose(mesh.get(), "b"), 1);
    EXPECT_EQ(mesh->poses[0].root_translation[1], 8.0f);
    EXPECT_EQ(mesh->poses[1].first_rotation, 6u);
    EXPECT_EQ(mesh->poses[1].rotations[5], -6.0f);
    EXPECT_EQ(mesh->pose_rotation_count, 12u);
}

TEST(HostMeshBuilder, EqualTexturesAndMaterialsAreStoredOnce)
{
    BuilderPtr b(host_mesh_builder_create());
    const uint32_t texels[4] = {1, 2, 3, 4}, other[4] = {1, 2, 3, 5};
    ASSERT_EQ(host_mesh_builder_add_texture(b.get(), 2, 2, 0, 1, 2, 3, texels), 0u);
    ASSERT_EQ(b->texel_count, 4u);
    EXPECT_EQ(host_mesh_builder_add_texture(b.get(), 2, 2, 0, 1, 2, 3, texels), 0u);
    // An identical texture returns the index of the stored one and adds no texels to the pool.
    EXPECT_EQ(b->texel_count, 4u);
    // Any difference makes a new texture: a texel, a parameter byte, the shape.
    EXPECT_EQ(host_mesh_builder_add_texture(b.get(), 2, 2, 0, 1, 2, 3, other), 1u);
    EXPECT_EQ(host_mesh_builder_add_texture(b.get(), 2, 2, 0, 1, 2, 4, texels), 2u);
    EXPECT_EQ(host_mesh_builder_add_texture(b.get(), 4, 1, 0, 1, 2, 3, texels), 3u);
    // There are four distinct textures of 4 texels each, so 16 texels in all. The 4 by 1 texture
    // uses the same texels but a new shape, so it is stored again, starting at texel 12.
    EXPECT_EQ(b->texel_count, 16u);
    EXPECT_EQ(b->textures[3].first_texel, 12u);

    const uint32_t red = 0xFF0000FFu;
    ASSERT_EQ(host_mesh_builder_add_material(b.get(), kHostMeshMatTextured, 1, &red, nullptr), 0u);
    EXPECT_EQ(host_mesh_builder_add_material(b.get(), kHostMeshMatTextured, 1, &red, nullptr), 0u);
    // Only the texture index differs from material 0, and that alone makes a new material.
    EXPECT_EQ(host_mesh_builder_add_material(b.get(), kHostMeshMatTextured, 2, &red, nullptr), 1u);
    // Untextured materials store texture -1 whatever was passed, so these two are the same material.
    EXPECT_EQ(host_mesh_builder_add_material(b.get(), kHostMeshMatBlend, 3, nullptr, nullptr), 2u);
    EXPECT_EQ(b->materials[2].texture, -1);
    EXPECT_EQ(host_mesh_builder_add_material(b.get(), kHostMeshMatBlend, 0, nullptr, nullptr), 2u);
    EXPECT_EQ(host_mesh_builder_material_count(b.get()), 3u);
}

TEST(HostMeshBuilder, AddOperationsRefuseBadInputAndLeaveTheBuilderAlone)
{
    BuilderPtr b(host_mesh_builder_create());
    const uint32_t texel = 0;
    const HostMeshVertex v = vertex(0, 0, 0);
    EXPECT_EQ(host_mesh_builder_add_texture(nullptr, 1, 1, 0, 0, 0, 0, &texel), kHostMeshBuilderFail);
    EXPECT_EQ(host_mesh_builder_add_texture(b.get(), 1, 1, 0, 0, 0, 0, nullptr), kHostMeshBuilderFail);
    // A zero width is refused, and so is a height of 1025.
    EXPECT_EQ(host_mesh_builder_add_texture(b.get(), 0, 1, 0, 0, 0, 0, &texel), kHostMeshBuilderFail);
    EXPECT_EQ(host_mesh_builder_add_texture(b.get(), 1, 1025, 0, 0, 0, 0, &texel), kHostMeshBuilderFail);
    EXPECT_EQ(host_mesh_builder_add_material(b.get(), kHostMeshMatTextured, 0, nullptr, nullptr),
              kHostMeshBuilderFail); // no texture yet
    EXPECT_EQ(host_mesh_builder_add_material(nullptr, 0, -1, nullptr, nullptr), kHostMeshBuilderFail);
    ASSERT_EQ(host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr), 0u);
    // add_triangle reports refusal with 0, not kHostMeshBuilderFail, and succeeds with 1. Here it
    // is refused because no display list has been begun.
    EXPECT_EQ(host_mesh_builder_add_triangle(b.get(), 0, &v, &v, &v), 0); // no display list begun
    EXPECT_EQ(host_mesh_builder_begin_display_list(b.get(), ""), kHostMeshBuilderFail);
    EXPECT_EQ(host_mesh_builder_begin_display_list(b.get(), nullptr), kHostMeshBuilderFail);
    ASSERT_EQ(host_mesh_builder_begin_display_list(b.get(), "l"), 0u);
    EXPECT_EQ(host_mesh_builder_add_triangle(b.get(), 1, &v, &v, &v), 0); // material past the count
    EXPECT_EQ(host_mesh_builder_add_triangle(b.get(), 0, &v, nullptr, &v), 0);
    // A limb's display list must be -1 or an existing list. Only list 0 exists, so 1 and -2 are
    // refused.
    EXPECT_EQ(host_mesh_builder_add_limb(b.get(), -1, 1, kZero3, kZero3), kHostMeshBuilderFail);
    EXPECT_EQ(host_mesh_builder_add_limb(b.get(), -1, -2, kZero3, kZero3), kHostMeshBuilderFail);
    EXPECT_EQ(host_mesh_builder_add_limb(b.get(), -1, 0, nullptr, kZero3), kHostMeshBuilderFail);
    // A pose needs at least one rotation triple and a non-null rotation array.
    EXPECT_EQ(host_mesh_builder_add_pose(b.get(), "p", kZero3, kZero3, 0), kHostMeshBuilderFail);
    EXPECT_EQ(host_mesh_builder_add_pose(b.get(), "p", kZero3, nullptr, 1), kHostMeshBuilderFail);
    // None of the refused calls stored anything. failed stays 0 because a refusal is not an
    // allocation failure.
    EXPECT_EQ(b->texture_count + b->triangle_count + b->limb_count + b->pose_count + b->rotation_count, 0u);
    EXPECT_EQ(b->failed, 0);
    EXPECT_EQ(host_mesh_builder_texture_count(nullptr), 0u);
    EXPECT_EQ(host_mesh_builder_limb_count(nullptr), 0u);
    // Count queries on a null builder return 0, and destroying null does nothing.
    host_mesh_builder_destroy(nullptr);
}

TEST(HostMeshBuilder, NamesKeep31CharactersAndCompareOver32)
{
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD"; // 40 characters
    const std::string first31 = forty.substr(0, 31);
    const std::string other_tail = first31 + "#########";              // differs after character 31
    const std::string other_31st = forty.substr(0, 30) + "!" + "ABCD"; // differs at character 31
    BuilderPtr b(host_mesh_builder_create());
    ASSERT_EQ(host_mesh_builder_begin_display_list(b.get(), forty.c_str()), 0u);
    EXPECT_EQ(std::string(b->display_lists[0].name), first31);
    // Names are stored cut to 31 characters, but a new name is compared over 32 characters.
    // first31 has its terminator at position 32 and so matches the stored name, which makes it a
    // duplicate.
    EXPECT_EQ(host_mesh_builder_begin_display_list(b.get(), first31.c_str()), kHostMeshBuilderFail);
    // The full forty-character name has 'v' at position 32, where the stored name has its
    // terminator, so it counts as a new name even though it is stored as the same 31 characters.
    EXPECT_EQ(host_mesh_builder_begin_display_list(b.get(), forty.c_str()), 1u);
    EXPECT_EQ(host_mesh_builder_begin_display_list(b.get(), other_tail.c_str()), 2u);
    EXPECT_EQ(std::string(b->display_lists[2].name), first31);
    EXPECT_EQ(host_mesh_builder_begin_display_list(b.get(), other_31st.c_str()), 3u);

    ASSERT_EQ(host_mesh_builder_add_pose(b.get(), forty.c_str(), kZero3, kZero3, 1), 0u);
    EXPECT_EQ(std::string(b->poses[0].name), first31);
    EXPECT_EQ(host_mesh_builder_add_pose(b.get(), first31.c_str(), kZero3, kZero3, 1), kHostMeshBuilderFail);
    EXPECT_EQ(host_mesh_builder_add_pose(b.get(), forty.c_str(), kZero3, kZero3, 1), 1u);
    // Two poses of one limb each store 2 × 3 = 6 rotations.
    EXPECT_EQ(b->rotation_count, 6u);
}

// One material, one display list with one triangle, and the given limbs' parents.
BuilderPtr builder_with_parents(std::initializer_list<int32_t> parents)
{
    // The results of the calls below are not checked. Each limb shows display list 0.
    BuilderPtr b(host_mesh_builder_create());
    host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "l");
    const HostMeshVertex v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0), v2 = vertex(0, 1, 0);
    host_mesh_builder_add_triangle(b.get(), 0, &v0, &v1, &v2);
    for (int32_t parent : parents)
        host_mesh_builder_add_limb(b.get(), parent, 0, kZero3, kZero3);
    return b;
}

TEST(HostMeshBuilder, FinishChecksInOrderAndNeverChangesTheBuilder)
{
    uint8_t *data = nullptr;
    uint64_t size = 0;
    const char *message = nullptr;
    // A null builder, data pointer or size pointer each give "bad arguments" before the builder is
    // examined.
    EXPECT_EQ(host_mesh_builder_finish(nullptr, &data, &size, &message), 0);
    EXPECT_STREQ(message, "builder: bad arguments");

    BuilderPtr b = builder_with_parents({});
    EXPECT_EQ(host_mesh_builder_finish(b.get(), nullptr, &size, &message), 0);
    EXPECT_STREQ(message, "builder: bad arguments");
    EXPECT_EQ(host_mesh_builder_finish(b.get(), &data, nullptr, &message), 0);
    EXPECT_STREQ(message, "builder: bad arguments");
    EXPECT_EQ(host_mesh_builder_finish(b.get(), &data, &size, &message), 0);
    // A material and a triangle are not enough: with no limb, the mesh is refused as empty.
    EXPECT_STREQ(message, "builder: empty mesh");                           // no limb
    // A null message pointer is allowed; finish then fails without writing a message.
    EXPECT_EQ(host_mesh_builder_finish(b.get(), &data, &size, nullptr), 0); // silently without a message

    // Once the cause is gone, finish succeeds on the same builder.
    host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
    ASSERT_EQ(host_mesh_builder_add_pose(b.get(), "one", kZero3, kZero3, 1), 0u);
    message = "untouched";
    ASSERT_EQ(host_mesh_builder_finish(b.get(), &data, &size, &message), 1);
    EXPECT_EQ(message, nullptr);
    // The one pose adds a 48-byte record and 12 bytes for its single rotation triple on top of the
    // 260.
    EXPECT_EQ(size, 260u + 48u + 12u);
    // On success the caller owns data and releases it with free.
    std::free(data);
    // A pose with fewer triples than limbs: taken by add_pose, refused by finish.
    host_mesh_builder_add_limb(b.get(), 0, -1, kZero3, kZero3);
    // The second limb leaves the one-triple pose short of triples. On failure, finish sets data to
    // null.
    EXPECT_EQ(host_mesh_builder_finish(b.get(), &data, &size, &message), 0);
    EXPECT_STREQ(message, "builder: pose limb count mismatch");
    EXPECT_EQ(data, nullptr);

    // Parents: -1 or another limb. Cycles are left to the loader.
    struct ParentCase {
        int32_t parent_of_second;
        const char *message;
    } cases[] = {{2, "builder: limb parent out of range"},
                 {1, "builder: limb parent out of range"}, // its own
                 {-2, "builder: limb parent out of range"},
                 {-1, nullptr},
                 {0, nullptr}};
    for (const ParentCase &c : cases) {
        SCOPED_TRACE(c.parent_of_second);
        BuilderPtr pb = builder_with_parents({-1, c.parent_of_second});
        message = "untouched";
        const int ok = host_mesh_builder_finish(pb.get(), &data, &size, &message);
        EXPECT_EQ(ok, c.message ? 0 : 1);
        if (c.message) {
            EXPECT_STREQ(message, c.message);
        } else {
            EXPECT_EQ(message, nullptr);
            // With a valid parent, the second limb adds 32 bytes to the 260 of the minimal mesh.
            EXPECT_EQ(size, 260u + 32u);
            std::free(data);
        }
    }
    BuilderPtr cycle = builder_with_parents({1, 0});
    // The parents {1, 0} point at each other. finish accepts them, since each parent is another
    // limb, and only the loader rejects the cycle.
    MeshPtr none = load(finish(cycle.get()), &message);
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(message, "host_mesh: limb parent cycle");

    // A failed allocation during construction is reported by finish, before anything else.
    BuilderPtr failed = builder_with_parents({});
    // Setting failed by hand stands for an allocation failure. The builder also has no limb, so
    // the out-of-memory message shows that this check comes before the empty-mesh check.
    failed->failed = 1;
    EXPECT_EQ(host_mesh_builder_finish(failed.get(), &data, &size, &message), 0);
    EXPECT_STREQ(message, "builder: out of memory during construction");
}

TEST(HostMeshBuilder, ModelScaleKeepsOnlyPositiveValues)
{
    BuilderPtr b(host_mesh_builder_create());
    EXPECT_EQ(b->model_scale, 1.0f);
    // Zero, negative and NaN scales are ignored, as is a null builder; the last positive value is
    // kept.
    host_mesh_builder_set_model_scale(b.get(), 0.0f);
    EXPECT_EQ(b->model_scale, 1.0f);
    host_mesh_builder_set_model_scale(b.get(), 3.0f);
    host_mesh_builder_set_model_scale(b.get(), -2.0f);
    host_mesh_builder_set_model_scale(b.get(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(b->model_scale, 3.0f);
    host_mesh_builder_set_model_scale(nullptr, 2.0f);

    Blob blob = minimal_blob(); // never set: the header carries 1.0
    EXPECT_EQ(header_of(blob).model_scale, 1.0f);
}

TEST(HostMeshBuilder, ArraysStartAt16AndDouble)
{
    BuilderPtr b(host_mesh_builder_create());
    std::vector<uint32_t> texels(40 * 10);
    for (size_t i = 0; i < texels.size(); i++)
        texels[i] = uint32_t(i);
    struct Step {
        uint32_t width, height;
        uint32_t texel_capacity;
    } steps[] = {
        {4, 4, 16},    // 16 suffice
        {1, 1, 32},    // 17: doubled
        {5, 4, 64},    // 37
        {40, 10, 512}, // 437: doubled until large enough
    };
    for (const Step &s : steps) {
        // Changing the first texel makes each texture differ from the ones before it, so
        // de-duplication never skips one.
        texels[0]++; // never equal to an earlier texture
        ASSERT_NE(host_mesh_builder_add_texture(b.get(), s.width, s.height, 0, 0, 0, 0, texels.data()),
                  kHostMeshBuilderFail);
        // The texel pool grows from 16 by doubling as the counts reach 16, 17, 37 and 437. For
        // 437, 64 doubles three times, through 128 and 256, to 512.
        EXPECT_EQ(b->texel_capacity, s.texel_capacity) << s.width << "x" << s.height;
    }
    // The four textures fit in the first 16 texture slots, so the texture array never grew.
    EXPECT_EQ(b->texture_capacity, 16u);

    // An empty pool whose first need is above 16 starts at the first doubling that holds it.
    BuilderPtr c(host_mesh_builder_create());
    // A first need of 400 texels is met by doubling from 16 up to 512.
    ASSERT_EQ(host_mesh_builder_add_texture(c.get(), 40, 10, 0, 0, 0, 0, texels.data()), 0u);
    EXPECT_EQ(c->texel_capacity, 512u);
}

} // namespace
