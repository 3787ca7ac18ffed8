// Mesh builder: assembles a skinned, textured triangle mesh in memory piece by piece (textures, materials,
// display lists with their triangles, limbs, poses) and writes it as one N64MESHB blob that
// host_mesh_load reads. An add operation that fails leaves the builder as it was; a failed allocation
// also sets the failed flag, which makes finish refuse.
// Threading: a builder belongs to the thread that uses it; there is no shared state.
#pragma once

#include <cstdint>

#include "overlays/host_mesh.h"

// A pose as the builder keeps it: the blob record plus how many rotation triples it holds.
struct HostMeshBuilderPose {
    char name[kHostMeshNameSize];
    float root_translation[3];
    uint32_t first_rotation; // index of its first value in the rotation pool
    uint32_t triple_count;
};

// Allocated cleared by host_mesh_builder_create. Every array grows from 16 entries by doubling.
struct HostMeshBuilder {
    HostMeshBlobTexture *textures;
    uint32_t texture_count, texture_capacity;
    HostMeshMaterial *materials;
    uint32_t material_count, material_capacity;
    HostMeshTriangle *triangles;
    uint32_t triangle_count, triangle_capacity;
    HostMeshDisplayList *display_lists;
    uint32_t display_list_count, display_list_capacity;
    HostMeshLimb *limbs;
    uint32_t limb_count, limb_capacity;
    HostMeshBuilderPose *poses;
    uint32_t pose_count, pose_capacity;
    uint32_t *texels; // every texture's texels, one after another
    uint32_t texel_count, texel_capacity;
    float *rotations; // every pose's rotation triples, one after another
    uint32_t rotation_count, rotation_capacity;
    int32_t current_display_list; // receives the triangles; -1 until one is begun
    float model_scale;            // 1.0 until set
    uint8_t failed;               // an allocation failed; finish refuses
};

enum : uint32_t { kHostMeshBuilderFail = 0xFFFFFFFFu };

// A new builder, or null when allocation fails.
HostMeshBuilder *host_mesh_builder_create();
// Frees the builder and its arrays; null is ignored.
void host_mesh_builder_destroy(HostMeshBuilder *builder);

// Texture index, or kHostMeshBuilderFail for a null builder or texel pointer or a width or height outside
// 1..1,024. A texture equal to an earlier one (size, the four parameter bytes, every texel) gives the
// earlier index and adds nothing. Texels are width x height 0xAARRGGBB values, row by row.
uint32_t host_mesh_builder_add_texture(HostMeshBuilder *builder, uint32_t width, uint32_t height, uint8_t wrap_s,
                                       uint8_t wrap_t, uint8_t mask_s, uint8_t mask_t, const uint32_t *texels);
// Material index, or kHostMeshBuilderFail. With kHostMeshMatTextured the texture must exist; without it
// the material stores -1 whatever was passed. Colours are the four bytes r, g, b, a as one little-endian
// word (0xAABBGGRR); a null colour stores 0xFFFFFFFF. An identical material gives the earlier index.
uint32_t host_mesh_builder_add_material(HostMeshBuilder *builder, uint32_t flags, int32_t texture,
                                        const uint32_t *color_a, const uint32_t *color_b);
// Display-list index, or kHostMeshBuilderFail for a null builder, a null or empty name, or a name whose
// first 32 characters equal an existing list's. The name keeps 31 characters. The new list starts at the
// current triangle count and receives the triangles added after it.
uint32_t host_mesh_builder_begin_display_list(HostMeshBuilder *builder, const char *name);
// 1 when the triangle joined the current display list; 0 for null arguments, no current list or a
// material index not below the material count.
int host_mesh_builder_add_triangle(HostMeshBuilder *builder, uint32_t material, const HostMeshVertex *v0,
                                   const HostMeshVertex *v1, const HostMeshVertex *v2);
// Limb index, or kHostMeshBuilderFail for a null builder, null vectors or a display list outside
// -1..count-1. The parent (-1 for a root) is checked by finish.
uint32_t host_mesh_builder_add_limb(HostMeshBuilder *builder, int32_t parent, int32_t display_list,
                                    const float translation[3], const float rotation_degrees[3]);
// Pose index, or kHostMeshBuilderFail for null arguments, no triples, or a name whose first 32 characters
// equal an existing pose's. `rotations` holds triple_count (x, y, z degrees) triples, one per limb.
uint32_t host_mesh_builder_add_pose(HostMeshBuilder *builder, const char *name, const float root_translation[3],
                                    const float *rotations, uint32_t triple_count);
// Keeps the scale only when it is greater than 0.
void host_mesh_builder_set_model_scale(HostMeshBuilder *builder, float scale);

// 1 with *out_blob (free with std::free) and *out_size; 0 with *message ("builder: ...") otherwise. The
// message pointer may be null. The builder is left as it was, so finish can run again after a fix.
int host_mesh_builder_finish(const HostMeshBuilder *builder, uint8_t **out_blob, uint64_t *out_size,
                             const char **message);

// The counts; 0 for a null builder.
uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *builder);
