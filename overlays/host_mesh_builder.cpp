// Mesh builder: growable arrays for each record kind, de-duplication of textures and materials, and the
// writer that lays the sections out after the header, in header order and without gaps.
// Threading: see the header.
#include "overlays/host_mesh_builder.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform_saveload_stream.h"

namespace {

// Makes room for `need` entries. An empty array starts at 16 entries and a non-empty one doubles, until
// the need is met. On failure (allocation, or a size that cannot be held) the array is left as it was,
// the failed flag is set and false returned.
template <typename T> bool reserve(HostMeshBuilder *builder, T **array, uint32_t *capacity, uint64_t need)
{
    // Returning before any realloc leaves the array where it is, so pointers into it stay valid
    // when no growth is needed.
    if (need <= *capacity)
        return true;
    // Example: capacity 0 and need 40 give 16, 32, then 64; capacity 16 and need 17 give 32. The
    // doubling runs in 64 bits, so it cannot wrap before the checks below.
    uint64_t grown_capacity = *capacity ? *capacity : 16;
    while (grown_capacity < need)
        grown_capacity *= 2;
    // The capacity fields are 32-bit, and the byte count must fit size_t. The second test keeps
    // the multiplication in the realloc below from wrapping.
    if (grown_capacity > UINT32_MAX || grown_capacity > SIZE_MAX / sizeof(T)) {
        builder->failed = 1;
        return false;
    }
    // realloc of a null array acts as malloc, so the first growth needs no separate path. On
    // failure the old block is kept, which leaves the array as it was.
    T *grown = static_cast<T *>(std::realloc(*array, size_t(grown_capacity) * sizeof(T)));
    if (!grown) {
        builder->failed = 1;
        return false;
    }
    *array = grown;
    *capacity = uint32_t(grown_capacity);
    return true;
}

// Names keep at most 31 characters followed by 0 bytes up to 32.
void store_name(char out[kHostMeshNameSize], const char *name)
{
    // Clearing all 32 bytes first means equal names are equal byte for byte, and no stale bytes
    // reach the blob.
    std::memset(out, 0, kHostMeshNameSize);
    // At most 31 bytes are copied, so the last byte always stays 0. Example: a 40-character name
    // keeps its first 31.
    std::memcpy(out, name, strnlen(name, kHostMeshNameSize - 1));
}

// The blob vertex carries a 0 byte between the normal and the colour.
HostMeshBlobVertex vertex_to_blob(const HostMeshVertex &v)
{
    // Zero-initialising the record makes the byte between normal and colour 0.
    HostMeshBlobVertex b = {};
    b.x = v.x;
    b.y = v.y;
    b.z = v.z;
    b.s = v.s;
    b.t = v.t;
    std::memcpy(b.normal, v.normal, 3);
    std::memcpy(b.color, v.color, 4);
    return b;
}

} // namespace

HostMeshBuilder *host_mesh_builder_create()
{
    // calloc zeroes every count, capacity, pointer and the failed flag, so each array starts empty
    // and reserve allocates it on first use.
    HostMeshBuilder *builder = static_cast<HostMeshBuilder *>(std::calloc(1, sizeof(HostMeshBuilder)));
    if (!builder)
        return nullptr;
    // With -1, add_triangle refuses until begin_display_list has run.
    builder->current_display_list = -1;
    builder->model_scale = 1.0f;
    return builder;
}

void host_mesh_builder_destroy(HostMeshBuilder *builder)
{
    if (!builder)
        return;
    // Arrays that were never grown are still null, and free ignores null.
    std::free(builder->textures);
    std::free(builder->materials);
    std::free(builder->triangles);
    std::free(builder->display_lists);
    std::free(builder->limbs);
    std::free(builder->poses);
    std::free(builder->texels);
    std::free(builder->rotations);
    std::free(builder);
}

uint32_t host_mesh_builder_add_texture(HostMeshBuilder *builder, uint32_t width, uint32_t height, uint8_t wrap_s,
                                       uint8_t wrap_t, uint8_t mask_s, uint8_t mask_t, const uint32_t *texels)
{
    // Width and height are range-checked before they are multiplied into the texel count below.
    if (!builder || !texels || width < 1 || width > kHostMeshMaxTextureSize || height < 1 ||
        height > kHostMeshMaxTextureSize)
        return kHostMeshBuilderFail;
    const uint32_t n = width * height;
    // A linear scan over every earlier texture. The cheap parameter fields are compared first, so
    // the texel memcmp only runs for a texture of the same size and modes.
    for (uint32_t i = 0; i < builder->texture_count; i++) {
        const HostMeshBlobTexture &t = builder->textures[i];
        if (t.width == width && t.height == height && t.wrap_s == wrap_s && t.wrap_t == wrap_t && t.mask_s == mask_s &&
            t.mask_t == mask_t && std::memcmp(builder->texels + t.first_texel, texels, size_t(n) * 4) == 0)
            return i;
    }
    // Texels are reserved before the texture slot. If the second reserve fails, only capacity has
    // grown and both counts are unchanged, so the builder still holds what it held.
    if (!reserve(builder, &builder->texels, &builder->texel_capacity, uint64_t(builder->texel_count) + n) ||
        !reserve(builder, &builder->textures, &builder->texture_capacity, uint64_t(builder->texture_count) + 1))
        return kHostMeshBuilderFail;
    // Copying only after both reserves succeeded keeps a failed call from writing anything.
    std::memcpy(builder->texels + builder->texel_count, texels, size_t(n) * 4);
    // first_texel records where this texture starts in the shared texel pool; width and height are
    // narrowed to 16 bits after the range check.
    builder->textures[builder->texture_count] =
        HostMeshBlobTexture{uint16_t(width), uint16_t(height), wrap_s, wrap_t, mask_s, mask_t, builder->texel_count};
    // Example: a 4x4 texture first gets first_texel 0 and makes texel_count 16; a following 8x2
    // texture starts at 16.
    builder->texel_count += n;
    return builder->texture_count++;
}

uint32_t host_mesh_builder_add_material(HostMeshBuilder *builder, uint32_t flags, int32_t texture,
                                        const uint32_t *color_a, const uint32_t *color_b)
{
    if (!builder)
        return kHostMeshBuilderFail;
    // The texture index is only checked when the material samples a texture.
    if (flags & kHostMeshMatTextured) {
        if (texture < 0 || uint32_t(texture) >= builder->texture_count)
            return kHostMeshBuilderFail;
    } else {
        // Forcing -1 makes two untextured materials compare equal below, whatever texture value
        // the callers passed.
        texture = -1;
    }
    HostMeshMaterial m;
    m.flags = flags;
    m.texture = texture;
    const uint32_t white = 0xFFFFFFFFu;
    // A null colour stores 0xFFFFFFFF, which is all four bytes at 255 in any byte order.
    std::memcpy(m.color_a, color_a ? color_a : &white, 4);
    std::memcpy(m.color_b, color_b ? color_b : &white, 4);
    for (uint32_t i = 0; i < builder->material_count; i++) {
        // De-duplication compares the whole record byte for byte against each earlier material.
        if (std::memcmp(&builder->materials[i], &m, sizeof(m)) == 0)
            return i;
    }
    if (!reserve(builder, &builder->materials, &builder->material_capacity, uint64_t(builder->material_count) + 1))
        return kHostMeshBuilderFail;
    builder->materials[builder->material_count] = m;
    return builder->material_count++;
}

uint32_t host_mesh_builder_begin_display_list(HostMeshBuilder *builder, const char *name)
{
    // An empty name is refused, like a null one.
    if (!builder || !name || !name[0])
        return kHostMeshBuilderFail;
    for (uint32_t i = 0; i < builder->display_list_count; i++) {
        // Names are compared against the stored copies over up to kHostMeshNameSize bytes; any
        // match refuses the new list.
        if (std::strncmp(builder->display_lists[i].name, name, kHostMeshNameSize) == 0)
            return kHostMeshBuilderFail;
    }
    if (!reserve(builder, &builder->display_lists, &builder->display_list_capacity,
                 uint64_t(builder->display_list_count) + 1))
        return kHostMeshBuilderFail;
    HostMeshDisplayList &list = builder->display_lists[builder->display_list_count];
    store_name(list.name, name);
    // The list's run begins at the current triangle count; every triangle added from now on
    // extends it.
    list.first_triangle = builder->triangle_count;
    list.triangle_count = 0;
    // The new list becomes current, so earlier lists can no longer receive triangles.
    builder->current_display_list = int32_t(builder->display_list_count);
    return builder->display_list_count++;
}

int host_mesh_builder_add_triangle(HostMeshBuilder *builder, uint32_t material, const HostMeshVertex *v0,
                                   const HostMeshVertex *v1, const HostMeshVertex *v2)
{
    // The material must already exist, so materials have to be added before the triangles that use
    // them.
    if (!builder || !v0 || !v1 || !v2 || builder->current_display_list < 0 || material >= builder->material_count)
        return 0;
    if (!reserve(builder, &builder->triangles, &builder->triangle_capacity, uint64_t(builder->triangle_count) + 1))
        return 0;
    // The count is only incremented after reserve succeeded, so a failed call adds nothing.
    HostMeshTriangle &tri = builder->triangles[builder->triangle_count++];
    tri.material = material;
    tri.v[0] = *v0;
    tri.v[1] = *v1;
    tri.v[2] = *v2;
    // Triangles are only ever appended to the newest list, so each list owns a contiguous run.
    builder->display_lists[builder->current_display_list].triangle_count++;
    return 1;
}

uint32_t host_mesh_builder_add_limb(HostMeshBuilder *builder, int32_t parent, int32_t display_list,
                                    const float translation[3], const float rotation_degrees[3])
{
    // A display list of -1 is a limb without geometry. The parent is not checked here, so a limb
    // may name a parent added later; finish checks the range.
    if (!builder || !translation || !rotation_degrees || display_list < -1 ||
        (display_list >= 0 && uint32_t(display_list) >= builder->display_list_count))
        return kHostMeshBuilderFail;
    if (!reserve(builder, &builder->limbs, &builder->limb_capacity, uint64_t(builder->limb_count) + 1))
        return kHostMeshBuilderFail;
    HostMeshLimb &limb = builder->limbs[builder->limb_count];
    limb.parent = parent;
    limb.display_list = display_list;
    std::memcpy(limb.translation, translation, sizeof(limb.translation));
    std::memcpy(limb.rotation, rotation_degrees, sizeof(limb.rotation));
    return builder->limb_count++;
}

uint32_t host_mesh_builder_add_pose(HostMeshBuilder *builder, const char *name, const float root_translation[3],
                                    const float *rotations, uint32_t triple_count)
{
    if (!builder || !name || !root_translation || !rotations || triple_count == 0)
        return kHostMeshBuilderFail;
    for (uint32_t i = 0; i < builder->pose_count; i++) {
        if (std::strncmp(builder->poses[i].name, name, kHostMeshNameSize) == 0)
            return kHostMeshBuilderFail;
    }
    // Three floats per triple, counted in 64 bits so the total cannot wrap before reserve sees it.
    // Example: 20 triples need 60 floats.
    const uint64_t values = 3 * uint64_t(triple_count);
    // The rotation pool is reserved before the pose slot, in the same way as add_texture, so a
    // failure leaves both counts unchanged.
    if (!reserve(builder, &builder->rotations, &builder->rotation_capacity, builder->rotation_count + values) ||
        !reserve(builder, &builder->poses, &builder->pose_capacity, uint64_t(builder->pose_count) + 1))
        return kHostMeshBuilderFail;
    HostMeshBuilderPose &pose = builder->poses[builder->pose_count];
    store_name(pose.name, name);
    std::memcpy(pose.root_translation, root_translation, sizeof(pose.root_translation));
    // first_rotation counts floats, not triples. Example: a first pose of 20 triples takes floats
    // 0..59, and the next pose starts at 60.
    pose.first_rotation = builder->rotation_count;
    pose.triple_count = triple_count;
    std::memcpy(builder->rotations + builder->rotation_count, rotations, size_t(values) * sizeof(float));
    builder->rotation_count += uint32_t(values);
    return builder->pose_count++;
}

void host_mesh_builder_set_model_scale(HostMeshBuilder *builder, float scale)
{
    // The test also rejects NaN, because a comparison with NaN is false.
    if (builder && scale > 0.0f)
        builder->model_scale = scale;
}

// ---- finish -------------------------------------------------------------------------------------

namespace {

// The writer's buffer starts at this many bytes and doubles from there.
constexpr uint64_t kInitialBlobCapacity = 4096;

// A writing stream over a buffer that grows by doubling.
struct BlobWriter {
    // base must stay the first member: blob_writer_func turns the stream pointer it receives back
    // into the BlobWriter.
    SaveLoadStream base;
    uint8_t *data;
    uint64_t capacity;
    uint64_t position;
    // Once set, every later write is dropped, and finish reports the failure.
    bool failed;
};

void blob_writer_func(SaveLoadStream *stream, void *data, size_t length)
{
    BlobWriter *w = reinterpret_cast<BlobWriter *>(stream);
    // After a failure the position stops moving, so the data already written is not extended past
    // the gap.
    if (w->failed)
        return;
    // Example: capacity 4096, position 4000 and length 200 give end 4200, so the capacity doubles
    // to 8192.
    const uint64_t end = w->position + length;
    if (end > w->capacity) {
        uint64_t capacity = w->capacity;
        while (capacity < end)
            capacity *= 2;
        uint8_t *grown =
            capacity <= SIZE_MAX ? static_cast<uint8_t *>(std::realloc(w->data, size_t(capacity))) : nullptr;
        if (!grown) {
            w->failed = true;
            return;
        }
        w->data = grown;
        w->capacity = capacity;
    }
    std::memcpy(w->data + w->position, data, length);
    w->position = end;
}

const char *check_builder(const HostMeshBuilder *b)
{
    // The failed flag is checked first, because after a failed allocation the arrays may lack
    // records the caller meant to add.
    if (b->failed)
        return "builder: out of memory during construction";
    // Triangles, display lists, limbs and materials must each hold at least one record; textures
    // and poses may be absent.
    if (b->triangle_count == 0 || b->display_list_count == 0 || b->limb_count == 0 || b->material_count == 0)
        return "builder: empty mesh";
    for (uint32_t i = 0; i < b->limb_count; i++) {
        const int32_t parent = b->limbs[i].parent;
        // Each parent must be -1 (a root) or another limb's index; a limb naming itself is
        // refused.
        if (parent < -1 || parent == int32_t(i) || (parent >= 0 && uint32_t(parent) >= b->limb_count))
            return "builder: limb parent out of range";
    }
    for (uint32_t i = 0; i < b->pose_count; i++) {
        // Each pose must hold exactly one rotation triple per limb, so poses built for a different
        // limb count fail here.
        if (b->poses[i].triple_count != b->limb_count)
            return "builder: pose limb count mismatch";
    }
    return nullptr;
}

// The header with the sections laid out after it in header order, without gaps. False when the blob would
// not fit the format's 32-bit offsets.
bool lay_out(const HostMeshBuilder *b, HostMeshBlobHeader *h)
{
    *h = HostMeshBlobHeader{};
    // The magic is 8 bytes with no terminator.
    std::memcpy(h->magic, "N64MESHB", 8);
    h->version = kHostMeshVersion;
    h->texture_count = b->texture_count;
    h->material_count = b->material_count;
    h->triangle_count = b->triangle_count;
    h->display_list_count = b->display_list_count;
    h->limb_count = b->limb_count;
    h->pose_count = b->pose_count;
    h->model_scale = b->model_scale;
    // Sections start right after the header. Each offset adds the previous section's record size
    // times its count, in 64 bits so the sums cannot wrap before the check below. Example: with 2
    // textures, materials start at kHostMeshHeaderSize + 2 * sizeof(HostMeshBlobTexture).
    const uint64_t texture = kHostMeshHeaderSize;
    const uint64_t material = texture + uint64_t(sizeof(HostMeshBlobTexture)) * b->texture_count;
    const uint64_t triangle = material + uint64_t(sizeof(HostMeshMaterial)) * b->material_count;
    const uint64_t display_list = triangle + uint64_t(sizeof(HostMeshBlobTriangle)) * b->triangle_count;
    const uint64_t limb = display_list + uint64_t(sizeof(HostMeshDisplayList)) * b->display_list_count;
    const uint64_t pose = limb + uint64_t(sizeof(HostMeshLimb)) * b->limb_count;
    const uint64_t texel = pose + uint64_t(sizeof(HostMeshBlobPose)) * b->pose_count;
    // Texels and rotation values take 4 bytes each.
    const uint64_t rotation = texel + 4 * uint64_t(b->texel_count);
    const uint64_t total = rotation + 4 * uint64_t(b->rotation_count);
    if (total > UINT32_MAX)
        return false;
    h->texture_offset = uint32_t(texture);
    h->material_offset = uint32_t(material);
    h->triangle_offset = uint32_t(triangle);
    h->display_list_offset = uint32_t(display_list);
    h->limb_offset = uint32_t(limb);
    h->pose_offset = uint32_t(pose);
    h->texel_offset = uint32_t(texel);
    // The two pool sizes are in bytes, taken as the distance to the next offset.
    h->texel_size = uint32_t(rotation - texel);
    h->rotation_offset = uint32_t(rotation);
    h->rotation_size = uint32_t(total - rotation);
    h->total_size = uint32_t(total);
    return true;
}

void write_sections(const HostMeshBuilder *b, HostMeshBlobHeader *header, SaveLoadStream *s)
{
    // The header goes first, then the sections in the order lay_out counted them. finish compares
    // the final position with total_size, so a change to order or record sizes must be made in
    // both places.
    host_mesh_blob_header_saveload(header, s);
    for (uint32_t i = 0; i < b->texture_count; i++) {
        // A local copy is passed because the saveload functions take a non-const pointer.
        HostMeshBlobTexture texture = b->textures[i];
        host_mesh_blob_texture_saveload(&texture, s);
    }
    for (uint32_t i = 0; i < b->material_count; i++) {
        HostMeshMaterial material = b->materials[i];
        host_mesh_blob_material_saveload(&material, s);
    }
    for (uint32_t i = 0; i < b->triangle_count; i++) {
        // Builder triangles are converted here into blob triangles with blob vertices.
        HostMeshBlobTriangle tri;
        tri.material = b->triangles[i].material;
        for (int k = 0; k < 3; k++)
            tri.v[k] = vertex_to_blob(b->triangles[i].v[k]);
        host_mesh_blob_triangle_saveload(&tri, s);
    }
    for (uint32_t i = 0; i < b->display_list_count; i++) {
        HostMeshDisplayList list = b->display_lists[i];
        host_mesh_blob_display_list_saveload(&list, s);
    }
    for (uint32_t i = 0; i < b->limb_count; i++) {
        HostMeshLimb limb = b->limbs[i];
        host_mesh_blob_limb_saveload(&limb, s);
    }
    for (uint32_t i = 0; i < b->pose_count; i++) {
        // The blob pose record has no triple count; check_builder has already made each pose's
        // count equal to the limb count.
        HostMeshBlobPose pose;
        std::memcpy(pose.name, b->poses[i].name, kHostMeshNameSize);
        std::memcpy(pose.root_translation, b->poses[i].root_translation, sizeof(pose.root_translation));
        pose.first_rotation = b->poses[i].first_rotation;
        host_mesh_blob_pose_saveload(&pose, s);
    }
    // The pools are written as raw bytes in memory order, with no per-record conversion.
    if (b->texel_count)
        s->func(s, b->texels, size_t(b->texel_count) * 4);
    if (b->rotation_count)
        s->func(s, b->rotations, size_t(b->rotation_count) * 4);
}

} // namespace

int host_mesh_builder_finish(const HostMeshBuilder *builder, uint8_t **out_blob, uint64_t *out_size,
                             const char **message)
{
    const char *dummy;
    // Pointing at a local when message is null lets every later step write the message without a
    // null check.
    const char **msg = message ? message : &dummy;
    if (!builder || !out_blob || !out_size) {
        *msg = "builder: bad arguments";
        return 0;
    }
    *out_blob = nullptr;
    *out_size = 0;
    // check_builder returns null when the builder is fit to write.
    if ((*msg = check_builder(builder)) != nullptr)
        return 0;
    HostMeshBlobHeader header;
    if (!lay_out(builder, &header)) {
        *msg = "builder: size";
        return 0;
    }
    BlobWriter writer = {};
    writer.base.func = blob_writer_func;
    writer.capacity = kInitialBlobCapacity;
    writer.data = static_cast<uint8_t *>(std::malloc(size_t(writer.capacity)));
    // If the first buffer cannot be allocated, write_sections is skipped and the failure path
    // below runs.
    writer.failed = writer.data == nullptr;
    if (!writer.failed)
        write_sections(builder, &header, &writer.base);
    // A position different from total_size means the writer and lay_out disagree about the layout;
    // that is reported as a size error.
    if (writer.failed || writer.position != header.total_size) {
        *msg = writer.failed ? "builder: out of memory" : "builder: size";
        // On failure the buffer is freed here. On success its ownership passes to the caller.
        std::free(writer.data);
        return 0;
    }
    *out_blob = writer.data;
    *out_size = writer.position;
    return 1;
}

uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *builder)
{
    return builder ? builder->texture_count : 0;
}

uint32_t host_mesh_builder_material_count(const HostMeshBuilder *builder)
{
    return builder ? builder->material_count : 0;
}

uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *builder)
{
    return builder ? builder->triangle_count : 0;
}

uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *builder)
{
    return builder ? builder->display_list_count : 0;
}

uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *builder)
{
    return builder ? builder->limb_count : 0;
}
