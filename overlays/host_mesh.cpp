// Mesh blobs: the record codecs, the loader with its checks, the queries of a loaded mesh and the limb
// placement shared by the bounds, the limb-origin query and the rasteriser (host_mesh_draw.cpp).
// Threading: see the header.
#include "overlays/host_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/platform_saveload_stream.h"

// ---- record codecs ------------------------------------------------------------------------------
// Every record is stored exactly as it lies in memory (the header pins the layouts), so each moves in
// one transfer whichever way the stream goes.

void host_mesh_blob_header_saveload(HostMeshBlobHeader *header, SaveLoadStream *stream)
{
    // The whole header moves in one transfer, so the in-memory struct must match the stored layout
    // byte for byte.
    stream->func(stream, header, sizeof(*header));
}

void host_mesh_blob_texture_saveload(HostMeshBlobTexture *texture, SaveLoadStream *stream)
{
    stream->func(stream, texture, sizeof(*texture));
}

void host_mesh_blob_material_saveload(HostMeshMaterial *material, SaveLoadStream *stream)
{
    stream->func(stream, material, sizeof(*material));
}

void host_mesh_blob_triangle_saveload(HostMeshBlobTriangle *triangle, SaveLoadStream *stream)
{
    stream->func(stream, triangle, sizeof(*triangle));
}

void host_mesh_blob_display_list_saveload(HostMeshDisplayList *list, SaveLoadStream *stream)
{
    stream->func(stream, list, sizeof(*list));
}

void host_mesh_blob_limb_saveload(HostMeshLimb *limb, SaveLoadStream *stream)
{
    stream->func(stream, limb, sizeof(*limb));
}

void host_mesh_blob_pose_saveload(HostMeshBlobPose *pose, SaveLoadStream *stream)
{
    stream->func(stream, pose, sizeof(*pose));
}

// ---- loader -------------------------------------------------------------------------------------

namespace {

// vertex_plausible refuses any position or texture coordinate whose magnitude is above 1e6.
constexpr float kMaxCoordinate = 1000000.0f;
// The bounds pass transforms every vertex of every visible limb's list; a blob that asks for more than
// this is refused rather than left to spin (real meshes stay far below).
constexpr uint64_t kMaxBoundsVertices = uint64_t(1) << 26;

// The state passed to every load step: the mesh being built, and the header that check_header
// decodes once for the later steps to read.
struct MeshLoad {
    HostMesh *mesh;
    HostMeshBlobHeader header;
};

bool finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A reader over the mesh's copy of the blob from `offset` to its end (the offset is already checked).
MemorySaveLoadStream section_reader(const HostMesh *mesh, uint32_t offset)
{
    // Every offset passed here has already been checked by check_sections, which runs before any
    // section reader is built.
    return memory_stream_reader(mesh->blob + offset, mesh->blob_size - offset);
}

const char *check_header(MeshLoad *load)
{
    const HostMesh *mesh = load->mesh;
    MemorySaveLoadStream reader = memory_stream_reader(mesh->blob, mesh->blob_size);
    host_mesh_blob_header_saveload(&load->header, &reader.base);
    const HostMeshBlobHeader &h = load->header;
    if (std::memcmp(h.magic, "N64MESHB", 8) != 0)
        return "host_mesh: bad magic";
    if (h.version != kHostMeshVersion)
        return "host_mesh: unsupported version";
    // All six counts are capped by kHostMeshMaxCount before any section check or allocation uses
    // them.
    const uint32_t counts[6] = {h.texture_count,      h.material_count, h.triangle_count,
                                h.display_list_count, h.limb_count,     h.pose_count};
    for (uint32_t count : counts) {
        if (count > kHostMeshMaxCount)
            return "host_mesh: count out of range";
    }
    // total_size must equal the exact blob length, so trailing or missing bytes are refused.
    if (h.total_size != mesh->blob_size)
        return "host_mesh: total_size mismatch";
    // Zero, negative and non-finite scales are refused.
    if (!std::isfinite(h.model_scale) || !(h.model_scale > 0.0f))
        return "host_mesh: bad model_scale";
    return nullptr;
}

// A run of `count` records of `record_size` bytes at `offset`: aligned to 4 and inside the blob.
bool section_fits(uint32_t offset, uint64_t count, uint64_t record_size, uint64_t length)
{
    // Counts are below 2^32 and records at most 88 bytes: the products cannot overflow 64 bits.
    return offset % 4 == 0 && uint64_t(offset) + count * record_size <= length;
}

const char *check_sections(MeshLoad *load)
{
    const HostMeshBlobHeader &h = load->header;
    const uint64_t length = load->mesh->blob_size;
    // Texels and rotations are sized in bytes, so they are checked with a record size of 1 and
    // must be a multiple of 4 bytes; for example, rotation_size 40 holds 10 floats.
    const bool fits = section_fits(h.texture_offset, h.texture_count, sizeof(HostMeshBlobTexture), length) &&
                      section_fits(h.material_offset, h.material_count, sizeof(HostMeshMaterial), length) &&
                      section_fits(h.triangle_offset, h.triangle_count, sizeof(HostMeshBlobTriangle), length) &&
                      section_fits(h.display_list_offset, h.display_list_count, sizeof(HostMeshDisplayList), length) &&
                      section_fits(h.limb_offset, h.limb_count, sizeof(HostMeshLimb), length) &&
                      section_fits(h.pose_offset, h.pose_count, sizeof(HostMeshBlobPose), length) &&
                      h.texel_size % 4 == 0 && section_fits(h.texel_offset, h.texel_size, 1, length) &&
                      h.rotation_size % 4 == 0 && section_fits(h.rotation_offset, h.rotation_size, 1, length);
    if (!fits)
        return "host_mesh: section out of bounds";
    // Textures and poses may be absent, but a mesh without display lists, triangles, limbs or
    // materials is refused.
    if (h.display_list_count == 0 || h.triangle_count == 0 || h.limb_count == 0 || h.material_count == 0)
        return "host_mesh: empty mesh";
    return nullptr;
}

// Each array gets at least one element, so an absent section still has storage.
template <typename T> T *alloc_array(uint32_t count)
{
    // calloc zero-fills, so every element starts with all fields at zero.
    return static_cast<T *>(std::calloc(count ? count : 1, sizeof(T)));
}

const char *allocate_arrays(MeshLoad *load)
{
    HostMesh *mesh = load->mesh;
    const HostMeshBlobHeader &h = load->header;
    mesh->texture_count = h.texture_count;
    mesh->material_count = h.material_count;
    mesh->triangle_count = h.triangle_count;
    mesh->display_list_count = h.display_list_count;
    mesh->limb_count = h.limb_count;
    mesh->pose_count = h.pose_count;
    mesh->model_scale = h.model_scale;
    mesh->texel_count = h.texel_size / 4;
    // Only whole triples are kept: rotation_size 40 bytes gives 10 floats, of which 9 (three
    // triples) are kept and the tenth is dropped.
    mesh->pose_rotation_count = (h.rotation_size / 4) / 3 * 3;
    mesh->textures = alloc_array<HostMeshTexture>(h.texture_count);
    mesh->materials = alloc_array<HostMeshMaterial>(h.material_count);
    mesh->triangles = alloc_array<HostMeshTriangle>(h.triangle_count);
    mesh->display_lists = alloc_array<HostMeshDisplayList>(h.display_list_count);
    mesh->limbs = alloc_array<HostMeshLimb>(h.limb_count);
    mesh->poses = alloc_array<HostMeshPose>(h.pose_count);
    mesh->texels = alloc_array<uint32_t>(mesh->texel_count);
    mesh->pose_rotations = alloc_array<float>(mesh->pose_rotation_count);
    mesh->limb_order = alloc_array<uint32_t>(h.limb_count);
    // On failure, host_mesh_load frees the mesh through host_mesh_free. Each pointer is stored in
    // the mesh as soon as it is allocated, so nothing leaks.
    if (!mesh->textures || !mesh->materials || !mesh->triangles || !mesh->display_lists || !mesh->limbs ||
        !mesh->poses || !mesh->texels || !mesh->pose_rotations || !mesh->limb_order)
        return "host_mesh: out of memory";
    // Texels and rotations are plain little-endian words; a remainder of one or two rotation values is
    // not part of any triple and is left out.
    std::memcpy(mesh->texels, mesh->blob + h.texel_offset, size_t(mesh->texel_count) * 4);
    std::memcpy(mesh->pose_rotations, mesh->blob + h.rotation_offset, size_t(mesh->pose_rotation_count) * 4);
    return nullptr;
}

const char *load_textures(MeshLoad *load)
{
    HostMesh *mesh = load->mesh;
    MemorySaveLoadStream reader = section_reader(mesh, load->header.texture_offset);
    for (uint32_t i = 0; i < mesh->texture_count; i++) {
        HostMeshBlobTexture rec;
        host_mesh_blob_texture_saveload(&rec, &reader.base);
        // The texel range is summed in 64 bits so that a large width x height cannot wrap. For
        // example, first_texel 100 with a 32x32 texture needs a texel_count of at least 1124.
        const bool valid = rec.width >= 1 && rec.width <= kHostMeshMaxTextureSize && rec.height >= 1 &&
                           rec.height <= kHostMeshMaxTextureSize && rec.wrap_s <= kHostMeshWrapClamp &&
                           rec.wrap_t <= kHostMeshWrapClamp && rec.mask_s <= kHostMeshMaxMask &&
                           rec.mask_t <= kHostMeshMaxMask &&
                           uint64_t(rec.first_texel) + uint64_t(rec.width) * rec.height <= mesh->texel_count;
        if (!valid)
            return "host_mesh: invalid texture record";
        // The texture points into mesh->texels rather than holding a copy, so the pixel pointer
        // stays valid only as long as that array does.
        mesh->textures[i] = HostMeshTexture{
            rec.width, rec.height, rec.wrap_s, rec.wrap_t, rec.mask_s, rec.mask_t, mesh->texels + rec.first_texel};
    }
    return nullptr;
}

const char *load_materials(MeshLoad *load)
{
    HostMesh *mesh = load->mesh;
    MemorySaveLoadStream reader = section_reader(mesh, load->header.material_offset);
    for (uint32_t i = 0; i < mesh->material_count; i++) {
        HostMeshMaterial &m = mesh->materials[i];
        // Materials are read straight into the mesh array, because the stored record is the loaded
        // type.
        host_mesh_blob_material_saveload(&m, &reader.base);
        // A texture of -1 means no texture. Any other negative value or an index at or above
        // texture_count is refused, and so is -1 with the textured flag set. With no textures,
        // only untextured materials pass.
        const bool in_range = m.texture >= -1 && (m.texture < 0 || uint32_t(m.texture) < mesh->texture_count);
        if (!in_range || (m.texture == -1 && (m.flags & kHostMeshMatTextured)))
            return "host_mesh: invalid material texture";
    }
    return nullptr;
}

bool vertex_plausible(const HostMeshBlobVertex &v)
{
    // Only positions and texture coordinates are checked; normal and colour bytes are taken as
    // stored.
    const float values[5] = {v.x, v.y, v.z, v.s, v.t};
    for (float value : values) {
        if (!std::isfinite(value) || std::fabs(value) > kMaxCoordinate)
            return false;
    }
    return true;
}

// The loaded vertex keeps the colour right after the normal.
HostMeshVertex vertex_from_blob(const HostMeshBlobVertex &b)
{
    // Fields of the loaded vertex that are not filled below stay zero.
    HostMeshVertex v = {};
    v.x = b.x;
    v.y = b.y;
    v.z = b.z;
    v.s = b.s;
    v.t = b.t;
    std::memcpy(v.normal, b.normal, 3);
    std::memcpy(v.color, b.color, 4);
    return v;
}

const char *load_triangles(MeshLoad *load)
{
    HostMesh *mesh = load->mesh;
    MemorySaveLoadStream reader = section_reader(mesh, load->header.triangle_offset);
    for (uint32_t i = 0; i < mesh->triangle_count; i++) {
        HostMeshBlobTriangle rec;
        host_mesh_blob_triangle_saveload(&rec, &reader.base);
        // The material index is checked against material_count, which check_sections has already
        // made at least 1.
        if (rec.material >= mesh->material_count)
            return "host_mesh: triangle material out of range";
        HostMeshTriangle &tri = mesh->triangles[i];
        tri.material = rec.material;
        for (int k = 0; k < 3; k++) {
            if (!vertex_plausible(rec.v[k]))
                return "host_mesh: non-finite vertex";
            tri.v[k] = vertex_from_blob(rec.v[k]);
        }
    }
    return nullptr;
}

const char *load_display_lists(MeshLoad *load)
{
    HostMesh *mesh = load->mesh;
    MemorySaveLoadStream reader = section_reader(mesh, load->header.display_list_offset);
    for (uint32_t i = 0; i < mesh->display_list_count; i++) {
        HostMeshDisplayList &list = mesh->display_lists[i];
        host_mesh_blob_display_list_saveload(&list, &reader.base);
        // The stored name is forced to end inside the field, so the strncmp lookups by name never
        // read past it.
        list.name[kHostMeshNameSize - 1] = 0;
        // The sum is taken in 64 bits so that a first_triangle near 2^32 cannot wrap. A list with
        // zero triangles is accepted.
        if (uint64_t(list.first_triangle) + list.triangle_count > mesh->triangle_count)
            return "host_mesh: display list range out of bounds";
    }
    return nullptr;
}

const char *load_limbs(MeshLoad *load)
{
    HostMesh *mesh = load->mesh;
    MemorySaveLoadStream reader = section_reader(mesh, load->header.limb_offset);
    for (uint32_t i = 0; i < mesh->limb_count; i++) {
        HostMeshLimb &limb = mesh->limbs[i];
        host_mesh_blob_limb_saveload(&limb, &reader.base);
        // A parent of -1 marks a root, and a limb may not be its own parent. Longer parent cycles
        // pass here and are caught by order_limbs.
        const bool parent_ok = limb.parent >= -1 && limb.parent != int32_t(i) &&
                               (limb.parent < 0 || uint32_t(limb.parent) < mesh->limb_count);
        const bool list_ok = limb.display_list >= -1 &&
                             (limb.display_list < 0 || uint32_t(limb.display_list) < mesh->display_list_count);
        // Translation and rotation must be finite, because they are what places the limb when no
        // pose is chosen.
        if (!parent_ok || !list_ok || !finite3(limb.translation) || !finite3(limb.rotation))
            return "host_mesh: invalid limb record";
    }
    return nullptr;
}

// The limb order: every limb after its parent. It is the order that repeated passes over the limbs in
// index order would give (a limb joins a pass once its parent is placed, also earlier in the same pass),
// computed in linear time: a limb's pass is its parent's pass, plus one when the parent comes later in
// index order; limbs are then ordered by pass, then by index.
enum : uint8_t { kLimbUnseen = 0, kLimbWalking = 1, kLimbPlaced = 2, kLimbOrphan = 3 };

const char *order_limbs(MeshLoad *load)
{
    HostMesh *mesh = load->mesh;
    const uint32_t n = mesh->limb_count;
    // Scratch space: each limb's pass, the stack of limbs climbed from one start, each limb's
    // state, and the per-pass counts of the counting sort. That last array gets n + 1 slots, since
    // a pass is always below n.
    uint32_t *pass = alloc_array<uint32_t>(n);
    uint32_t *walk = alloc_array<uint32_t>(n);
    uint8_t *state = alloc_array<uint8_t>(n);
    uint32_t *first_of_pass = alloc_array<uint32_t>(n + 1);
    const char *message = nullptr;
    if (!pass || !walk || !state || !first_of_pass) {
        message = "host_mesh: out of memory";
    } else {
        uint32_t roots = 0, placed = 0, max_pass = 0;
        for (uint32_t start = 0; start < n; start++) {
            // Climb from `start` to a root or to a limb already settled, then settle the climbed limbs
            // from the top down.
            uint32_t depth = 0;
            uint32_t cur = start;
            // The climb marks and pushes each unseen limb. It stops after a root, or at the first
            // limb that is already placed, orphaned or walking. Meeting a walking limb means the
            // climb has looped back into its own chain.
            while (state[cur] == kLimbUnseen) {
                state[cur] = kLimbWalking;
                walk[depth++] = cur;
                if (mesh->limbs[cur].parent < 0)
                    break;
                cur = uint32_t(mesh->limbs[cur].parent);
            }
            // A depth of 0 means an earlier climb has already settled the start limb.
            if (depth == 0)
                continue;
            const uint32_t top = walk[depth - 1];
            const int32_t top_parent = mesh->limbs[top].parent;
            // The chain is anchored only when its top is a root or hangs from a placed limb. If
            // the top's parent is walking (a cycle in this climb) or orphaned, every limb of the
            // chain becomes an orphan.
            const bool anchored = top_parent < 0 || state[top_parent] == kLimbPlaced;
            // Settling from the top down means each parent's pass is known before its child's.
            for (uint32_t k = depth; k-- > 0;) {
                const uint32_t limb = walk[k];
                if (!anchored) {
                    state[limb] = kLimbOrphan; // on or under a parent cycle
                    continue;
                }
                const int32_t parent = mesh->limbs[limb].parent;
                if (parent < 0) {
                    pass[limb] = 0;
                    roots++;
                } else {
                    // Take limb 5 as a root. Limb 2 with parent 5 gets pass 1, because an
                    // index-order pass visits limb 2 before its parent. Limb 7 with parent 5 stays
                    // in pass 0.
                    pass[limb] = pass[parent] + (uint32_t(parent) > limb ? 1 : 0);
                }
                if (pass[limb] > max_pass)
                    max_pass = pass[limb];
                state[limb] = kLimbPlaced;
                placed++;
            }
        }
        // Any orphan leaves placed below n, which is reported as a cycle.
        if (placed != n) {
            message = "host_mesh: limb parent cycle";
        } else if (roots == 0) {
            message = "host_mesh: no root limb";
        } else {
            // Counting sort by pass; walking the limbs in index order keeps index order inside a pass.
            for (uint32_t i = 0; i < n; i++)
                first_of_pass[pass[i] + 1]++;
            // Worked example for passes {0, 1, 0}: the counts make first_of_pass [0, 2, 1], the
            // prefix step makes it [0, 2, 1] with slot 1 as the start of pass 1, and the order
            // comes out as 0, 2, 1.
            for (uint32_t p = 1; p <= max_pass; p++)
                first_of_pass[p] += first_of_pass[p - 1];
            for (uint32_t i = 0; i < n; i++)
                mesh->limb_order[first_of_pass[pass[i]]++] = i;
        }
    }
    // All four arrays are freed on every path; any that failed to allocate are null.
    std::free(pass);
    std::free(walk);
    std::free(state);
    std::free(first_of_pass);
    return message;
}

// Positions of the non-finite values among the rotation values, ascending, so that a pose's range is
// checked by one search: poses may share values, and checking each pose's range value by value would
// cost poses x limbs. Null with *count 0 when every value is finite (or on allocation failure, with
// *failed set).
uint32_t *non_finite_rotations(const HostMesh *mesh, uint32_t *count, bool *failed)
{
    *count = 0;
    *failed = false;
    // There are two passes: one counts the non-finite values so the array can be sized exactly,
    // and the second records their positions.
    for (uint32_t k = 0; k < mesh->pose_rotation_count; k++)
        *count += std::isfinite(mesh->pose_rotations[k]) ? 0 : 1;
    if (*count == 0)
        return nullptr;
    uint32_t *positions = alloc_array<uint32_t>(*count);
    if (!positions) {
        *failed = true;
        return nullptr;
    }
    uint32_t n = 0;
    for (uint32_t k = 0; k < mesh->pose_rotation_count; k++) {
        if (!std::isfinite(mesh->pose_rotations[k]))
            positions[n++] = k;
    }
    return positions;
}

const char *load_poses(MeshLoad *load)
{
    HostMesh *mesh = load->mesh;
    // With no poses nothing is allocated or read.
    if (mesh->pose_count == 0)
        return nullptr;
    uint32_t bad_count;
    bool failed;
    uint32_t *bad = non_finite_rotations(mesh, &bad_count, &failed);
    if (failed)
        return "host_mesh: out of memory";
    const char *message = nullptr;
    MemorySaveLoadStream reader = section_reader(mesh, load->header.pose_offset);
    for (uint32_t i = 0; i < mesh->pose_count && !message; i++) {
        HostMeshBlobPose rec;
        host_mesh_blob_pose_saveload(&rec, &reader.base);
        // A pose takes three rotation values per limb, starting at first_rotation. The start must
        // be a multiple of 3 and the run must end within pose_rotation_count; with 4 limbs,
        // first_rotation 12 needs at least 24 values.
        const uint64_t end = uint64_t(rec.first_rotation) + 3 * uint64_t(mesh->limb_count);
        if (rec.first_rotation % 3 != 0 || end > mesh->pose_rotation_count || !finite3(rec.root_translation)) {
            message = "host_mesh: invalid pose record";
            break;
        }
        // lower_bound finds the first non-finite position at or after the pose's start, and the
        // pose fails only if that position is before end. When every value is finite, bad_count is
        // 0, the range is empty and the check passes.
        const uint32_t *first_bad = std::lower_bound(bad, bad + bad_count, rec.first_rotation);
        if (first_bad != bad + bad_count && *first_bad < end) {
            message = "host_mesh: non-finite pose rotation";
            break;
        }
        HostMeshPose &pose = mesh->poses[i];
        std::memcpy(pose.name, rec.name, kHostMeshNameSize);
        pose.name[kHostMeshNameSize - 1] = 0;
        std::memcpy(pose.root_translation, rec.root_translation, sizeof(pose.root_translation));
        pose.first_rotation = rec.first_rotation;
        // rotations points into the shared pose_rotations array, so poses whose ranges overlap
        // share their values.
        pose.rotations = mesh->pose_rotations + rec.first_rotation;
    }
    std::free(bad);
    return message;
}

// Refuses a blob whose default-pose bounds would transform too many vertices (see kMaxBoundsVertices).
// Without a hook a limb shows exactly when it has a display list.
const char *check_complexity(MeshLoad *load)
{
    const HostMesh *mesh = load->mesh;
    uint64_t vertices = 0;
    // Three vertices are counted per triangle of every limb with a display list, which is the set
    // compute_bounds visits with default parameters and no hook. The list indices were checked in
    // load_limbs.
    for (uint32_t i = 0; i < mesh->limb_count; i++) {
        const int32_t list = mesh->limbs[i].display_list;
        if (list >= 0)
            vertices += 3 * uint64_t(mesh->display_lists[list].triangle_count);
    }
    // For example, a single list of 2^25 triangles gives 3 x 2^25 vertices, which is above 2^26,
    // so the mesh is refused.
    return vertices > kMaxBoundsVertices ? "host_mesh: mesh too complex" : nullptr;
}

void transform_point(const float m[12], const float p[3], float out[3])
{
    // m is a 3x4 row-major matrix: columns 0-2 hold the scaled rotation and column 3 holds the
    // translation.
    for (int r = 0; r < 3; r++)
        out[r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
}

// The placed default pose over every visible limb; all six values 0 when no vertex was visited or the
// placement could not be made.
void compute_bounds(HostMesh *mesh)
{
    // The bounds are zeroed first, so the early return on allocation failure leaves all six at 0.
    std::memset(mesh->bounds, 0, sizeof(mesh->bounds));
    HostMeshPlacedLimb *placed = alloc_array<HostMeshPlacedLimb>(mesh->limb_count);
    if (!placed)
        return;
    HostMeshDrawParams params;
    // The default parameters use no pose (so each limb's own rotation applies), an identity base
    // matrix and no limb hook.
    host_mesh_draw_params_init(&params);
    params.mesh = mesh;
    host_mesh_place_limbs(&params, placed);
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    bool visited = false;
    for (uint32_t i = 0; i < mesh->limb_count; i++) {
        if (!placed[i].visible)
            continue;
        // Without a hook a limb is visible only when its list is at least 0, so the index is valid
        // here.
        const HostMeshDisplayList &list = mesh->display_lists[placed[i].display_list];
        for (uint32_t t = 0; t < list.triangle_count; t++) {
            const HostMeshTriangle &tri = mesh->triangles[list.first_triangle + t];
            for (const HostMeshVertex &v : tri.v) {
                const float p[3] = {v.x, v.y, v.z};
                float w[3];
                transform_point(placed[i].world, p, w);
                for (int a = 0; a < 3; a++) {
                    lo[a] = std::fmin(lo[a], w[a]);
                    hi[a] = std::fmax(hi[a], w[a]);
                }
                visited = true;
            }
        }
    }
    std::free(placed);
    if (!visited)
        return;
    for (int a = 0; a < 3; a++) {
        // bounds holds min x, y, z in slots 0-2 and max x, y, z in slots 3-5.
        mesh->bounds[a] = lo[a];
        mesh->bounds[3 + a] = hi[a];
    }
}

} // namespace

HostMesh *host_mesh_load(const void *blob, uint64_t length, const char **message)
{
    const char *dummy;
    // message is optional; when it is null, dummy absorbs the writes.
    const char **msg = message ? message : &dummy;
    *msg = nullptr;
    // The size is checked before anything is allocated, so an implausible length never reaches
    // malloc.
    if (!blob || length < kHostMeshHeaderSize || length > kHostMeshMaxBlobSize) {
        *msg = "host_mesh: blob missing or implausible size";
        return nullptr;
    }
    MeshLoad load = {};
    load.mesh = static_cast<HostMesh *>(std::calloc(1, sizeof(HostMesh)));
    // The mesh keeps its own copy of the blob, and every section is read from that copy; the
    // texels and rotations are copied again into arrays of their own.
    if (load.mesh)
        load.mesh->blob = static_cast<uint8_t *>(std::malloc(length));
    if (!load.mesh || !load.mesh->blob) {
        // When calloc failed, load.mesh is null and freeing it does nothing.
        std::free(load.mesh);
        *msg = "host_mesh: out of memory";
        return nullptr;
    }
    std::memcpy(load.mesh->blob, blob, length);
    load.mesh->blob_size = length;

    // The checks in their order; the first failure ends the load.
    const char *(*const steps[])(MeshLoad *) = {
        check_header,       check_sections, allocate_arrays, load_textures, load_materials,   load_triangles,
        load_display_lists, load_limbs,     order_limbs,     load_poses,    check_complexity,
    };
    for (auto step : steps) {
        if (const char *failure = step(&load)) {
            // A partly built mesh is released whole; arrays never allocated are still null from
            // calloc.
            host_mesh_free(load.mesh);
            *msg = failure;
            return nullptr;
        }
    }
    // The bounds are computed only once every check has passed, because placement relies on
    // limb_order and on valid indices.
    compute_bounds(load.mesh);
    return load.mesh;
}

void host_mesh_free(HostMesh *mesh)
{
    // A null mesh is accepted and does nothing.
    if (!mesh)
        return;
    std::free(mesh->textures);
    std::free(mesh->materials);
    std::free(mesh->triangles);
    std::free(mesh->display_lists);
    std::free(mesh->limbs);
    std::free(mesh->poses);
    std::free(mesh->texels);
    std::free(mesh->pose_rotations);
    std::free(mesh->limb_order);
    std::free(mesh->blob);
    std::free(mesh);
}

// ---- queries ------------------------------------------------------------------------------------

int32_t host_mesh_find_display_list(const HostMesh *mesh, const char *name)
{
    if (!mesh || !name)
        return -1;
    for (uint32_t i = 0; i < mesh->display_list_count; i++) {
        // The comparison is bounded by kHostMeshNameSize and names are terminated at load. When
        // names repeat, the first match wins.
        if (std::strncmp(mesh->display_lists[i].name, name, kHostMeshNameSize) == 0)
            return int32_t(i);
    }
    return -1;
}

int32_t host_mesh_find_pose(const HostMesh *mesh, const char *name)
{
    if (!mesh || !name)
        return -1;
    for (uint32_t i = 0; i < mesh->pose_count; i++) {
        if (std::strncmp(mesh->poses[i].name, name, kHostMeshNameSize) == 0)
            return int32_t(i);
    }
    return -1;
}

// The bounds are taken in the list's own coordinates, with no limb placement. A list with no
// triangles gives 0, and either output may be null.
int host_mesh_display_list_bounds(const HostMesh *mesh, int32_t list, float out_min[3], float out_max[3])
{
    if (!mesh || list < 0 || uint32_t(list) >= mesh->display_list_count)
        return 0;
    const HostMeshDisplayList &dl = mesh->display_lists[list];
    if (dl.triangle_count == 0)
        return 0;
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t t = 0; t < dl.triangle_count; t++) {
        for (const HostMeshVertex &v : mesh->triangles[dl.first_triangle + t].v) {
            const float p[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; a++) {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
        }
    }
    if (out_min)
        std::memcpy(out_min, lo, sizeof(lo));
    if (out_max)
        std::memcpy(out_max, hi, sizeof(hi));
    return 1;
}

// ---- placement ----------------------------------------------------------------------------------

float *host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3])
{
    // Each 3x3 rotation entry is multiplied by scale, and a null translation gives a zero
    // translation column.
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            out[r * 4 + c] = rotation[r * 3 + c] * scale;
        out[r * 4 + 3] = translation ? translation[r] : 0.0f;
    }
    return out;
}

void host_mesh_draw_params_init(HostMeshDrawParams *params)
{
    if (!params)
        return;
    *params = HostMeshDrawParams{};
    // Defaults: no pose, an identity base matrix (diagonal slots 0, 5 and 10 of the 3x4), near_z
    // 1, supersample 1, light along -z, full ambient, no diffuse and a white tint.
    params->pose = -1;
    params->base_matrix[0] = params->base_matrix[5] = params->base_matrix[10] = 1.0f;
    params->near_z = 1.0f;
    params->supersample = 1;
    params->light_dir[2] = -1.0f;
    params->ambient = 1.0f;
    params->diffuse = 0.0f;
    for (float &t : params->tint)
        t = 1.0f;
}

namespace {

// out = a x b (b applies first).
void matrix_multiply(float out[12], const float a[12], const float b[12])
{
    // The result is built in r so that out may be the same array as a or b, as limb_local_matrix
    // does.
    float r[12];
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 4; col++) {
            // b's implied fourth row is (0, 0, 0, 1), so only the translation column picks up a's
            // translation.
            float v = a[row * 4] * b[col] + a[row * 4 + 1] * b[4 + col] + a[row * 4 + 2] * b[8 + col];
            if (col == 3)
                v += a[row * 4 + 3];
            r[row * 4 + col] = v;
        }
    }
    std::memcpy(out, r, sizeof(r));
}

// Local matrix T x Rz x Ry x Rx, the angles in degrees.
void limb_local_matrix(const float translation[3], const float degrees[3], float out[12])
{
    const float kDegToRad = 0.017453292f;
    const float ax = degrees[0] * kDegToRad, ay = degrees[1] * kDegToRad, az = degrees[2] * kDegToRad;
    const float cx = std::cos(ax), sx = std::sin(ax);
    const float cy = std::cos(ay), sy = std::sin(ay);
    const float cz = std::cos(az), sz = std::sin(az);
    const float rz[12] = {cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0};
    const float ry[12] = {cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0};
    const float rx[12] = {1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0};
    float r[12];
    // The rotation is Rz x Ry x Rx, so on a point the x rotation applies first, then y, then z.
    matrix_multiply(r, rz, ry);
    matrix_multiply(r, r, rx);
    std::memcpy(out, r, sizeof(r));
    // The translation goes into column 3, which gives T x R with the translation applied after the
    // rotation.
    out[3] = translation[0];
    out[7] = translation[1];
    out[11] = translation[2];
}

} // namespace

bool host_mesh_place_limbs(const HostMeshDrawParams *params, HostMeshPlacedLimb *out)
{
    if (!params || !params->mesh)
        return false;
    const HostMesh *mesh = params->mesh;
    // A pose of -1 or one out of range falls back to each limb's own stored rotation.
    const bool use_pose = params->pose >= 0 && uint32_t(params->pose) < mesh->pose_count;
    for (uint32_t k = 0; k < mesh->limb_count; k++) {
        const uint32_t i = mesh->limb_order[k];
        const HostMeshLimb &limb = mesh->limbs[i];
        float translation[3], rotation[3];
        std::memcpy(translation, limb.translation, sizeof(translation));
        // A pose's triple is found by limb index i, not by position k in the limb order.
        std::memcpy(rotation, use_pose ? mesh->poses[params->pose].rotations + 3 * uint64_t(i) : limb.rotation,
                    sizeof(rotation));
        int32_t list = limb.display_list;
        bool visible;
        if (params->limb_hook) {
            // The hook may change the limb's list, translation and rotation, and its return value
            // decides whether the limb is shown.
            const int shown = params->limb_hook(params->limb_hook_user, i, &list, translation, rotation);
            // A list the hook leaves out of range becomes -1 and hides the limb, but the limb's
            // matrix is still computed so that its children can be placed.
            if (list < -1 || (list >= 0 && uint32_t(list) >= mesh->display_list_count))
                list = -1;
            visible = shown != 0 && list != -1;
        } else {
            visible = list >= 0;
        }
        float local[12];
        limb_local_matrix(translation, rotation, local);
        // The limb order puts every parent before its children, so the parent's world matrix is ready.
        const float *parent = limb.parent < 0 ? params->base_matrix : out[limb.parent].world;
        // The world matrix is the parent's world matrix times the local matrix; a root uses the
        // base matrix.
        matrix_multiply(out[i].world, parent, local);
        out[i].display_list = list;
        out[i].visible = visible ? 1 : 0;
    }
    return true;
}

int host_mesh_limb_origin(const HostMeshDrawParams *params, int32_t limb, float out_position[3])
{
    if (!params || !params->mesh || !out_position || limb < 0 || uint32_t(limb) >= params->mesh->limb_count)
        return 0;
    // Every limb is placed just to read one, because a limb's world matrix depends on all of its
    // ancestors.
    HostMeshPlacedLimb *placed = alloc_array<HostMeshPlacedLimb>(params->mesh->limb_count);
    if (!placed)
        return 0;
    host_mesh_place_limbs(params, placed);
    // The limb's origin is the translation column of its world matrix.
    out_position[0] = placed[limb].world[3];
    out_position[1] = placed[limb].world[7];
    out_position[2] = placed[limb].world[11];
    std::free(placed);
    return 1;
}
