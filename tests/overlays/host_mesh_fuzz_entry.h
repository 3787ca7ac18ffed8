// The one entry for hostile mesh blobs, shared by the seeded mutation test and the libFuzzer target
// (host_mesh_fuzz_target.cpp, built where clang is at hand): load the bytes and, when they load, run the
// queries, the placement and a small draw over the mesh. Returns 0 when the loader kept its contract: a
// mesh and no message, or no mesh and one of its own messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "overlays/host_mesh.h"

namespace meshfuzz {

inline const char *const kLoaderMessages[] = {
    "host_mesh: blob missing or implausible size",
    "host_mesh: out of memory",
    "host_mesh: bad magic",
    "host_mesh: unsupported version",
    "host_mesh: count out of range",
    "host_mesh: total_size mismatch",
    "host_mesh: bad model_scale",
    "host_mesh: section out of bounds",
    "host_mesh: empty mesh",
    "host_mesh: invalid texture record",
    "host_mesh: invalid material texture",
    "host_mesh: triangle material out of range",
    "host_mesh: non-finite vertex",
    "host_mesh: display list range out of bounds",
    "host_mesh: invalid limb record",
    "host_mesh: limb parent cycle",
    "host_mesh: no root limb",
    "host_mesh: invalid pose record",
    "host_mesh: non-finite pose rotation",
    "host_mesh: mesh too complex",
};

inline bool is_loader_message(const char *message)
{
    if (!message)
        return false;
    for (const char *known : kLoaderMessages) {
        if (std::strcmp(message, known) == 0)
            return true;
    }
    return false;
}

inline void fuzz_project(void *, float x, float y, float, float *sx, float *sy)
{
    *sx = 8.0f + 4.0f * x;
    *sy = 8.0f + 4.0f * y;
}

// Everything a caller could do with a loaded mesh, kept small: the first lists and poses, two limbs, one
// 16 x 16 draw in the first pose with every list attached once.
inline void exercise_mesh(const HostMesh *mesh)
{
    float lo[3], hi[3];
    for (uint32_t i = 0; i < mesh->display_list_count && i < 8; i++) {
        host_mesh_display_list_bounds(mesh, int32_t(i), lo, hi);
        host_mesh_find_display_list(mesh, mesh->display_lists[i].name);
    }
    for (uint32_t i = 0; i < mesh->pose_count && i < 8; i++)
        host_mesh_find_pose(mesh, mesh->poses[i].name);
    uint32_t target[16 * 16] = {};
    HostMeshAttachment attachments[kHostMeshMaxAttachments];
    for (int32_t k = 0; k < kHostMeshMaxAttachments; k++) {
        attachments[k] = HostMeshAttachment{k - 1, {0.5f, 0, 0, 1, 0, 0.5f, 0, 1, 0, 0, 1, 2}, 0.75f};
    }
    HostMeshDrawStats stats;
    HostMeshDrawParams params;
    host_mesh_draw_params_init(&params);
    params.mesh = mesh;
    params.pose = mesh->pose_count ? 0 : -1;
    params.base_matrix[11] = 4.0f;
    params.project = fuzz_project;
    params.target = target;
    params.pitch = 16 * 4;
    params.width = params.height = 16;
    params.supersample = 2;
    params.diffuse = 0.5f;
    params.attachments = attachments;
    params.attachment_count = kHostMeshMaxAttachments;
    params.stats = &stats;
    float origin[3];
    host_mesh_limb_origin(&params, 0, origin);
    host_mesh_limb_origin(&params, int32_t(mesh->limb_count - 1), origin);
    host_mesh_draw(&params);
}

inline int fuzz_one_input(const uint8_t *data, size_t size)
{
    // An exact-size copy: a read past the end is then a heap overflow the address sanitizer reports.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size)
        std::memcpy(copy.get(), data, size);
    const char *message = "not set";
    HostMesh *mesh = host_mesh_load(copy.get(), size, &message);
    if (!mesh)
        return is_loader_message(message) ? 0 : 1;
    const int result = message == nullptr ? 0 : 1;
    exercise_mesh(mesh);
    host_mesh_free(mesh);
    return result;
}

} // namespace meshfuzz
