// Mesh service: the N64MESHB blob format, its loader, the skeleton placement and the software rasteriser
// that draws a loaded mesh into a 32-bit pixel buffer. A blob is outside input: the loader checks every
// count, offset and product before it uses it and hands out either a whole mesh or nothing.
// Nothing in this build loads or draws a mesh; the service is part of the framework for game modules.
// Threading: no shared state. Each call works on the records it is given; a loaded mesh is never changed
// after loading, so several threads may place and draw the same mesh at once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

static_assert(std::endian::native == std::endian::little, "mesh blob records are stored as host bytes");

enum : uint32_t {
    kHostMeshVersion = 1,
    kHostMeshHeaderSize = 84,
    kHostMeshMaxBlobSize = 64u << 20, // 67,108,864 bytes
    kHostMeshMaxCount = 0x100000,     // any of the six record counts
    kHostMeshMaxTextureSize = 1024,   // texels per edge
    kHostMeshMaxMask = 10,
    kHostMeshNameSize = 32, // display-list and pose names: 31 characters and a 0 byte
};

// ---- blob records -------------------------------------------------------------------------------
// Each record's memory layout is its byte layout in the blob (all little-endian); the asserts below pin
// it, and one saveload function per record moves it in either direction through a stream.

struct HostMeshBlobHeader {
    char magic[8]; // "N64MESHB"
    uint32_t version;
    uint32_t texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
    float model_scale;
    uint32_t texture_offset, material_offset, triangle_offset, display_list_offset, limb_offset, pose_offset;
    uint32_t texel_offset, texel_size;       // size in bytes
    uint32_t rotation_offset, rotation_size; // size in bytes
    uint32_t total_size;                     // the blob's length
};
static_assert(sizeof(HostMeshBlobHeader) == 84);
static_assert(offsetof(HostMeshBlobHeader, version) == 8);
static_assert(offsetof(HostMeshBlobHeader, texture_count) == 12);
static_assert(offsetof(HostMeshBlobHeader, pose_count) == 32);
static_assert(offsetof(HostMeshBlobHeader, model_scale) == 36);
static_assert(offsetof(HostMeshBlobHeader, texture_offset) == 40);
static_assert(offsetof(HostMeshBlobHeader, pose_offset) == 60);
static_assert(offsetof(HostMeshBlobHeader, texel_offset) == 64);
static_assert(offsetof(HostMeshBlobHeader, rotation_offset) == 72);
static_assert(offsetof(HostMeshBlobHeader, total_size) == 80);

enum : uint8_t { kHostMeshWrapRepeat = 0, kHostMeshWrapMirror = 1, kHostMeshWrapClamp = 2 };

struct HostMeshBlobTexture {
    uint16_t width, height; // 1..1,024
    uint8_t wrap_s, wrap_t; // kHostMeshWrap*
    uint8_t mask_s, mask_t; // 0..10: the repeat period is 2^mask texels, 0 meaning the whole edge
    uint32_t first_texel;   // index into the texel section; width x height 0xAARRGGBB texels, row by row
};
static_assert(sizeof(HostMeshBlobTexture) == 12);
static_assert(offsetof(HostMeshBlobTexture, wrap_s) == 4);
static_assert(offsetof(HostMeshBlobTexture, mask_t) == 7);
static_assert(offsetof(HostMeshBlobTexture, first_texel) == 8);

// Material flags (the first word of a material). Bit 0 belongs to the format; the others steer the draw.
enum : uint32_t {
    kHostMeshMatTextured = 0x0001,    // sample the material's texture
    kHostMeshMatVertexColor = 0x0002, // multiply by the interpolated vertex colour
    kHostMeshMatLit = 0x0004,         // vertex colour from the normal and the light
    kHostMeshMatColorA = 0x0008,      // r, g, b x colour A
    kHostMeshMatAlphaA = 0x0010,      // opacity x colour A's opacity
    kHostMeshMatColorB = 0x0020,      // r, g, b x colour B
    kHostMeshMatAlphaB = 0x0040,      // opacity x colour B's opacity
    kHostMeshMatBlend = 0x0080,       // opacity blending
    kHostMeshMatAlphaTest = 0x0100,   // only opacity of at least 0.5 is drawn
    kHostMeshMatBackOnly = 0x0200,    // draw back faces only
    kHostMeshMatCullBack = 0x0400,    // cull back faces (with kHostMeshMatBackOnly: nothing is drawn)
    kHostMeshMatBilinear = 0x0800,    // bilinear filtering, else nearest
    kHostMeshMatNoDepthWrite = 0x1000,
    kHostMeshMatNoDepthTest = 0x2000,
    kHostMeshMatAdditive = 0x4000, // additive blending
    kHostMeshMatLerpAB = 0x8000,   // r, g, b = value x (A - B) + B, in place of the A and B colour bits
};

// Also the loaded and the builder's material.
struct HostMeshMaterial {
    uint32_t flags;
    int32_t texture;    // -1 for none (then kHostMeshMatTextured must be clear)
    uint8_t color_a[4]; // r, g, b, a
    uint8_t color_b[4]; // r, g, b, a
};
static_assert(sizeof(HostMeshMaterial) == 16);
static_assert(offsetof(HostMeshMaterial, color_a) == 8);
static_assert(offsetof(HostMeshMaterial, color_b) == 12);

// A vertex in the blob: the colour sits one byte further than in memory (after a 0 byte).
struct HostMeshBlobVertex {
    float x, y, z, s, t; // position; s and t in texels
    int8_t normal[3];    // 127 = 1.0
    uint8_t zero;
    uint8_t color[4]; // r, g, b, a
};
static_assert(sizeof(HostMeshBlobVertex) == 28);
static_assert(offsetof(HostMeshBlobVertex, normal) == 20);
static_assert(offsetof(HostMeshBlobVertex, color) == 24);

struct HostMeshBlobTriangle {
    uint32_t material;
    HostMeshBlobVertex v[3];
};
static_assert(sizeof(HostMeshBlobTriangle) == 88);
static_assert(offsetof(HostMeshBlobTriangle, v) == 4);

// Also the loaded and the builder's display list: a named, contiguous run of triangles.
struct HostMeshDisplayList {
    char name[kHostMeshNameSize]; // padded with 0 bytes; the loader forces the last one to 0
    uint32_t first_triangle;
    uint32_t triangle_count;
};
static_assert(sizeof(HostMeshDisplayList) == 40);
static_assert(offsetof(HostMeshDisplayList, first_triangle) == 32);

// Also the loaded and the builder's limb.
struct HostMeshLimb {
    int32_t parent;       // -1 for a root
    int32_t display_list; // -1 for none
    float translation[3];
    float rotation[3]; // default rotation in degrees, x, y, z
};
static_assert(sizeof(HostMeshLimb) == 32);
static_assert(offsetof(HostMeshLimb, translation) == 8);
static_assert(offsetof(HostMeshLimb, rotation) == 20);

struct HostMeshBlobPose {
    char name[kHostMeshNameSize];
    float root_translation[3]; // checked and kept; the placement does not use it
    uint32_t first_rotation;   // index of the first value in the rotation section, a multiple of 3
};
static_assert(sizeof(HostMeshBlobPose) == 48);
static_assert(offsetof(HostMeshBlobPose, root_translation) == 32);
static_assert(offsetof(HostMeshBlobPose, first_rotation) == 44);

// Move one record between memory and a stream (saving or loading, as the stream goes).
void host_mesh_blob_header_saveload(HostMeshBlobHeader *header, SaveLoadStream *stream);
void host_mesh_blob_texture_saveload(HostMeshBlobTexture *texture, SaveLoadStream *stream);
void host_mesh_blob_material_saveload(HostMeshMaterial *material, SaveLoadStream *stream);
void host_mesh_blob_triangle_saveload(HostMeshBlobTriangle *triangle, SaveLoadStream *stream);
void host_mesh_blob_display_list_saveload(HostMeshDisplayList *list, SaveLoadStream *stream);
void host_mesh_blob_limb_saveload(HostMeshLimb *limb, SaveLoadStream *stream);
void host_mesh_blob_pose_saveload(HostMeshBlobPose *pose, SaveLoadStream *stream);

// ---- the loaded mesh ----------------------------------------------------------------------------

struct HostMeshTexture {
    uint16_t width, height;
    uint8_t wrap_s, wrap_t, mask_s, mask_t;
    const uint32_t *texels; // the texture's first texel inside the mesh's texel array
};

// A vertex in memory (the loaded and the builder's layout): the colour follows the normal directly.
struct HostMeshVertex {
    float x, y, z, s, t;
    int8_t normal[3];
    uint8_t color[4]; // r, g, b, a
    uint8_t spare;
};
static_assert(sizeof(HostMeshVertex) == 28);
static_assert(offsetof(HostMeshVertex, normal) == 20);
static_assert(offsetof(HostMeshVertex, color) == 23);

struct HostMeshTriangle {
    uint32_t material;
    HostMeshVertex v[3];
};
static_assert(sizeof(HostMeshTriangle) == 88);

struct HostMeshPose {
    char name[kHostMeshNameSize];
    float root_translation[3];
    uint32_t first_rotation;
    const float *rotations; // limb-count triples (x, y, z degrees) in limb-index order
};

// Made by host_mesh_load, released by host_mesh_free; read-only in between.
struct HostMesh {
    uint32_t texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
    HostMeshTexture *textures;
    HostMeshMaterial *materials;
    HostMeshTriangle *triangles;
    HostMeshDisplayList *display_lists;
    HostMeshLimb *limbs;
    HostMeshPose *poses;
    uint32_t *limb_order; // every limb once, each after its parent
    float model_scale;
    float bounds[6]; // minimum x, y, z, maximum x, y, z of the placed default pose
    // Owned storage: the mesh's copy of the blob and the arrays the records point into.
    uint8_t *blob;
    uint64_t blob_size;
    uint32_t *texels;
    uint32_t texel_count;
    float *pose_rotations;
    uint32_t pose_rotation_count; // whole triples only: a multiple of 3
};

// A new mesh from a blob (copied; the caller's buffer is not kept) with *message set to null, or null
// with *message pointing at the static text of the first check that failed ("host_mesh: ..."). The
// message pointer may be null.
HostMesh *host_mesh_load(const void *blob, uint64_t length, const char **message);
// Frees the mesh and everything it owns; null is ignored.
void host_mesh_free(HostMesh *mesh);

// Index of the first display list (pose) whose stored name equals `name` over 32 characters; -1 when none
// or for null arguments. A stored name keeps 31 characters.
int32_t host_mesh_find_display_list(const HostMesh *mesh, const char *name);
int32_t host_mesh_find_pose(const HostMesh *mesh, const char *name);
// 1 with the per-axis minimum and maximum of the untransformed vertex positions of the list's triangles
// (either output may be null); 0 for a null mesh, an index outside the lists or a list without triangles.
int host_mesh_display_list_bounds(const HostMesh *mesh, int32_t list, float out_min[3], float out_max[3]);

// ---- placement and draw parameters --------------------------------------------------------------
// Matrices are 3 x 4 row-major, (m00 m01 m02 t0), (m10 m11 m12 t1), (m20 m21 m22 t2), acting on column
// vectors with an implicit bottom row (0 0 0 1); A x B applies B first.

// out = rows (rotation row x scale | translation component); translation 0 when null. Returns out.
float *host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]);

// Maps a view-space point (z at least the near value) to target pixels. The draw drops results that are
// not finite.
typedef void (*HostMeshProjectFn)(void *user, float x, float y, float z, float *out_x, float *out_y);
// Called once per limb while placing: it may change the limb's display list, translation and rotation
// (degrees). A display list outside -1..count-1 afterwards hides the limb; otherwise the limb shows when
// the hook returns non-zero and its display list is not -1.
typedef int (*HostMeshLimbHookFn)(void *user, uint32_t limb, int32_t *display_list, float translation[3],
                                  float rotation[3]);

// An extra display list drawn after the limbs with its own matrix (also for the normals); records whose
// list lies outside the mesh's lists are skipped, and only the first 8 are used.
struct HostMeshAttachment {
    int32_t display_list;
    float matrix[12];
    float opacity_scale; // multiplies the tint's opacity for this list
};
enum : int32_t { kHostMeshMaxAttachments = 8 };

// Filled by the draw when the parameters point at one. The box stays at its reset values (minima
// 2,147,483,647, maxima -2,147,483,648) when nothing was written.
struct HostMeshDrawStats {
    int32_t limbs_drawn;
    int32_t triangles_submitted;
    int32_t triangles_rasterised;
    int32_t pixels_written;
    int32_t min_x, min_y, max_x, max_y;
};

// Caller-owned; host_mesh_draw_params_init fills the defaults noted on each field.
struct HostMeshDrawParams {
    const HostMesh *mesh;         // null
    int32_t pose;                 // -1; outside 0..pose count-1 the limbs' own rotations are used
    float base_matrix[12];        // identity: parent transform of the root limbs (model to view space)
    HostMeshProjectFn project;    // null; the draw needs one
    void *project_user;           // null
    float near_z;                 // 1.0; the draw uses at least 0.001
    HostMeshLimbHookFn limb_hook; // null
    void *limb_hook_user;         // null
    uint32_t *target;             // null; 0xAARRGGBB pixels
    uint64_t pitch;               // 0; bytes per target row, at least width x 4
    int32_t width, height;        // 0
    int32_t clip_x, clip_y, clip_width, clip_height; // 0; a width or height of 0 or less: the whole target
    int32_t supersample;                             // 1; samples per pixel edge, used as 1..4
    int32_t flip_winding;                            // 0; non-zero swaps which screen winding counts as back-facing
    float light_dir[3];                              // (0, 0, -1); normalised by the draw when longer than 0.000001
    float ambient, diffuse;                          // 1.0, 0.0
    float tint[4];                                   // (1, 1, 1, 1): final r, g, b, a multipliers
    int32_t keep_background;               // 0; non-zero: an all-0 target pixel is written only where coverage
                                           // reaches one half, and then without blending
    const HostMeshAttachment *attachments; // null
    int32_t attachment_count;              // 0
    HostMeshDrawStats *stats;              // null
};

void host_mesh_draw_params_init(HostMeshDrawParams *params); // null ignored

// One placed limb, at its limb index: its world matrix, its display list after the hook, and whether it
// shows.
struct HostMeshPlacedLimb {
    float world[12];
    int32_t display_list;
    uint32_t visible;
};

// Places every limb of params->mesh into out (mesh->limb_count entries), parents before children, with
// the params' pose, base matrix and limb hook. False when params or its mesh is null.
bool host_mesh_place_limbs(const HostMeshDrawParams *params, HostMeshPlacedLimb *out);

// 1 with the limb's world translation under these params; 0 for null params or mesh, a limb outside the
// mesh's limbs, or a failed allocation.
int host_mesh_limb_origin(const HostMeshDrawParams *params, int32_t limb, float out_position[3]);

// ---- software rasteriser ------------------------------------------------------------------------

// Draws params->mesh into params->target and returns the number of target pixels written; 0 when nothing
// was drawn or on failure. Needs params, a mesh, a target, a projection, a width and height above 0 and a
// pitch of at least width x 4; without them it returns 0 and leaves the stats alone.
int32_t host_mesh_draw(const HostMeshDrawParams *params);
