// Small meshes for the mesh tests: builder output (the real writer) that tests then patch byte by byte,
// and helpers to reach a field of a blob through its header.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "overlays/host_mesh.h"
#include "overlays/host_mesh_builder.h"

namespace meshtest {

using Blob = std::vector<uint8_t>;

struct MeshDeleter {
    void operator()(HostMesh *mesh) const { host_mesh_free(mesh); }
};
using MeshPtr = std::unique_ptr<HostMesh, MeshDeleter>;

struct BuilderDeleter {
    void operator()(HostMeshBuilder *builder) const { host_mesh_builder_destroy(builder); }
};
using BuilderPtr = std::unique_ptr<HostMeshBuilder, BuilderDeleter>;

inline HostMeshVertex vertex(float x, float y, float z, float s = 0, float t = 0, uint32_t rgba = 0xFFFFFFFFu,
                             int8_t nx = 0, int8_t ny = 0, int8_t nz = -127)
{
    HostMeshVertex v = {};
    v.x = x;
    v.y = y;
    v.z = z;
    v.s = s;
    v.t = t;
    v.normal[0] = nx;
    v.normal[1] = ny;
    v.normal[2] = nz;
    std::memcpy(v.color, &rgba, 4); // r is the low byte
    return v;
}

// Finishes the builder into a blob; fails the test (and returns an empty blob) when finish refuses.
inline Blob finish(const HostMeshBuilder *builder)
{
    uint8_t *data = nullptr;
    uint64_t size = 0;
    const char *message = nullptr;
    if (!host_mesh_builder_finish(builder, &data, &size, &message)) {
        ADD_FAILURE() << "finish refused: " << (message ? message : "(null)");
        return {};
    }
    Blob blob(data, data + size);
    std::free(data);
    return blob;
}

inline MeshPtr load(const Blob &blob, const char **message = nullptr)
{
    return MeshPtr(host_mesh_load(blob.data(), blob.size(), message));
}

inline const float kZero3[3] = {0, 0, 0};

// One untextured material, one display list "body" with one triangle, one root limb: 260 bytes.
inline Blob minimal_blob()
{
    BuilderPtr b(host_mesh_builder_create());
    host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "body");
    const HostMeshVertex v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0), v2 = vertex(0, 1, 0);
    host_mesh_builder_add_triangle(b.get(), 0, &v0, &v1, &v2);
    host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
    return finish(b.get());
}

// Every section present: two textures, three materials, three display lists (one empty), four limbs listed
// child first, two poses and a rotation section.
inline Blob rich_blob()
{
    BuilderPtr b(host_mesh_builder_create());
    uint32_t checker[16];
    for (int i = 0; i < 16; i++)
        checker[i] = ((i + i / 4) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    const uint32_t dots[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
    host_mesh_builder_add_texture(b.get(), 4, 4, kHostMeshWrapRepeat, kHostMeshWrapMirror, 0, 2, checker);
    host_mesh_builder_add_texture(b.get(), 2, 2, kHostMeshWrapClamp, kHostMeshWrapClamp, 1, 0, dots);
    const uint32_t red = 0xFF0000FFu, half = 0x80808080u;
    host_mesh_builder_add_material(b.get(), kHostMeshMatTextured | kHostMeshMatBilinear, 0, &red, nullptr);
    host_mesh_builder_add_material(b.get(), kHostMeshMatVertexColor | kHostMeshMatBlend, -1, nullptr, &half);
    host_mesh_builder_add_material(b.get(), kHostMeshMatTextured | kHostMeshMatLit, 1, nullptr, nullptr);
    host_mesh_builder_set_model_scale(b.get(), 0.5f);
    host_mesh_builder_begin_display_list(b.get(), "torso");
    const HostMeshVertex a = vertex(-1, -1, 0, 0, 0, 0xFF102030u, 0, 0, -127);
    const HostMeshVertex c = vertex(1, -1, 0, 4, 0, 0xFF405060u, 0, 127, 0);
    const HostMeshVertex d = vertex(1, 1, 0.5f, 4, 4, 0x80708090u, 127, 0, 0);
    const HostMeshVertex e = vertex(-1, 1, 0.5f, 0, 4, 0xFFA0B0C0u, -127, 0, 0);
    host_mesh_builder_add_triangle(b.get(), 0, &a, &c, &d);
    host_mesh_builder_add_triangle(b.get(), 1, &a, &d, &e);
    host_mesh_builder_begin_display_list(b.get(), "arm");
    host_mesh_builder_add_triangle(b.get(), 2, &a, &c, &e);
    host_mesh_builder_begin_display_list(b.get(), "empty");
    const float t0[3] = {0, 0, 5}, t1[3] = {2, 0, 0}, t2[3] = {0, 3, 0}, t3[3] = {1, 1, 1};
    const float r0[3] = {0, 0, 0}, r1[3] = {0, 0, 90}, r2[3] = {45, 0, 0}, r3[3] = {0, 30, 0};
    host_mesh_builder_add_limb(b.get(), 2, 1, t1, r1);  // 0: child of 2
    host_mesh_builder_add_limb(b.get(), 0, 1, t3, r3);  // 1: child of 0
    host_mesh_builder_add_limb(b.get(), 3, -1, t2, r2); // 2: child of 3
    host_mesh_builder_add_limb(b.get(), -1, 0, t0, r0); // 3: the root
    const float walk[12] = {0, 0, 10, 0, 0, 20, 0, 0, 30, 0, 0, 40};
    const float wave[12] = {5, 0, 0, 0, 5, 0, 0, 0, 5, 90, 0, 0};
    const float root[3] = {1, 2, 3};
    host_mesh_builder_add_pose(b.get(), "walk", root, walk, 4);
    host_mesh_builder_add_pose(b.get(), "wave", kZero3, wave, 4);
    return finish(b.get());
}

inline HostMeshBlobHeader header_of(const Blob &blob)
{
    HostMeshBlobHeader h;
    std::memcpy(&h, blob.data(), sizeof(h));
    return h;
}

inline void put_u32(Blob &blob, size_t offset, uint32_t value)
{
    std::memcpy(blob.data() + offset, &value, 4);
}

inline void put_f32(Blob &blob, size_t offset, float value)
{
    std::memcpy(blob.data() + offset, &value, 4);
}

inline uint32_t get_u32(const Blob &blob, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, blob.data() + offset, 4);
    return v;
}

// The byte offset of record `index` of a section, and of a field inside it.
inline size_t texture_at(const Blob &b, uint32_t i, size_t field = 0)
{
    return header_of(b).texture_offset + sizeof(HostMeshBlobTexture) * i + field;
}
inline size_t material_at(const Blob &b, uint32_t i, size_t field = 0)
{
    return header_of(b).material_offset + sizeof(HostMeshMaterial) * i + field;
}
inline size_t triangle_at(const Blob &b, uint32_t i, size_t field = 0)
{
    return header_of(b).triangle_offset + sizeof(HostMeshBlobTriangle) * i + field;
}
inline size_t list_at(const Blob &b, uint32_t i, size_t field = 0)
{
    return header_of(b).display_list_offset + sizeof(HostMeshDisplayList) * i + field;
}
inline size_t limb_at(const Blob &b, uint32_t i, size_t field = 0)
{
    return header_of(b).limb_offset + sizeof(HostMeshLimb) * i + field;
}
inline size_t pose_at(const Blob &b, uint32_t i, size_t field = 0)
{
    return header_of(b).pose_offset + sizeof(HostMeshBlobPose) * i + field;
}

// Field offsets inside records.
constexpr size_t kVertex0 = offsetof(HostMeshBlobTriangle, v);
constexpr size_t kVertexSize = sizeof(HostMeshBlobVertex);

} // namespace meshtest
