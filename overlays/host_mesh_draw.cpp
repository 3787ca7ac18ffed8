// Software rasteriser of the mesh service: places the limbs, shades and near-clips each triangle, projects
// it through the caller's function, rasterises it into supersampled working buffers (depth, colour,
// coverage) that cover only the model's screen box, and resolves the samples over the target.
// Attributes are interpolated as value/z, so texturing and colours stay perspective-correct.
// Threading: see host_mesh.h; every buffer belongs to one call.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "overlays/host_mesh.h"

namespace {

// The lowest near plane allowed: a smaller near_z is raised to this, so 1/z stays finite for every
// vertex that survives clipping.
constexpr float kMinNear = 0.001f;
// Vectors shorter than this count as zero length: they are not normalised, and lighting treats
// them as facing away.
constexpr float kTinyLength = 0.000001f;

// View-space vertex after shading: position, texel coordinates, colour.
struct ShadedVertex {
    float x, y, z, s, t, r, g, b, a;
};

// Sample-space vertex: position, 1/z, and every attribute divided by z.
struct RasterVertex {
    // X and Y are in samples relative to the box origin. The other attributes are multiplied by
    // iz, so after linear interpolation in screen space and a multiplication by z they come out
    // perspective-correct.
    float X, Y, iz, s, t, r, g, b, a;
};

struct Rgba {
    float r, g, b, a;
};

struct PixelRect {
    int32_t x0, y0, x1, y1; // end exclusive
};

struct DrawState {
    HostMeshDrawParams params; // the caller's, with the light direction normalised
    const HostMesh *mesh;
    const HostMeshPlacedLimb *placed;
    float near_z;
    PixelRect clip;
    PixelRect box; // target pixels covered by the working buffers
    int32_t s;     // samples per pixel edge
    // Size of the working buffers in samples: the box size times s on each axis.
    int64_t sample_width, sample_height;
    // One depth per sample, filled with INFINITY so the first sample written anywhere passes the
    // depth test.
    float *depth;
    uint32_t *color; // 0xAARRGGBB
    // Non-zero once a sample holds a colour; blending and the resolve only read covered samples.
    uint8_t *covered;
    // Counted in 64 bits: hooks and attachments can multiply the work beyond 32 bits.
    int64_t limbs_drawn, triangles_submitted, triangles_rasterised, pixels_written;
    // The extent of target pixels written, starting at INT32_MAX / INT32_MIN so the first pixel
    // written sets all four.
    int32_t min_x, min_y, max_x, max_y;
};

void transform_point(const float m[12], float x, float y, float z, float out[3])
{
    // m is a 3x4 matrix stored row by row, with the translation in each row's fourth element.
    for (int r = 0; r < 3; r++)
        out[r] = m[r * 4] * x + m[r * 4 + 1] * y + m[r * 4 + 2] * z + m[r * 4 + 3];
}

void transform_direction(const float m[12], const float d[3], float out[3])
{
    // Directions skip the translation element.
    for (int r = 0; r < 3; r++)
        out[r] = m[r * 4] * d[0] + m[r * 4 + 1] * d[1] + m[r * 4 + 2] * d[2];
}

// 0..1, with NaN as 0.
float clamp01(float v)
{
    // !(v > 0) catches NaN as well as values at or below 0.
    if (!(v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

uint32_t to_byte(float v)
{
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5, which truncates to 128.
    return uint32_t(clamp01(v) * 255.0f + 0.5f);
}

uint32_t pack(float r, float g, float b, uint32_t alpha_byte)
{
    // Packs as 0xAARRGGBB; alpha is passed already as a byte.
    return alpha_byte << 24 | to_byte(r) << 16 | to_byte(g) << 8 | to_byte(b);
}

Rgba unpack(uint32_t c)
{
    return Rgba{float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                float(c >> 24) / 255.0f};
}

// The bytes are read in the order r, g, b, a.
Rgba color_bytes(const uint8_t c[4])
{
    return Rgba{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
}

// ---- stats ------------------------------------------------------------------------------------------

int32_t saturate32(int64_t v)
{
    // The counters never go below 0, so only the upper end needs holding.
    return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

void reset_stats(HostMeshDrawStats *stats)
{
    *stats = HostMeshDrawStats{};
    // A minimum above its maximum tells the caller that no pixel was written.
    stats->min_x = stats->min_y = INT32_MAX;
    stats->max_x = stats->max_y = INT32_MIN;
}

void store_stats(const DrawState &st, HostMeshDrawStats *stats)
{
    stats->limbs_drawn = saturate32(st.limbs_drawn);
    stats->triangles_submitted = saturate32(st.triangles_submitted);
    stats->triangles_rasterised = saturate32(st.triangles_rasterised);
    stats->pixels_written = saturate32(st.pixels_written);
    stats->min_x = st.min_x;
    stats->min_y = st.min_y;
    stats->max_x = st.max_x;
    stats->max_y = st.max_y;
}

// ---- set-up -----------------------------------------------------------------------------------------

bool params_usable(const HostMeshDrawParams *p)
{
    // The pitch is in bytes and must hold a row of 32-bit pixels.
    return p && p->mesh && p->target && p->project && p->width > 0 && p->height > 0 &&
           p->pitch >= uint64_t(p->width) * 4;
}

void normalise_light(float light[3])
{
    const float len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    // A zero-length light is left as it is; lit vertices then get a dot product of 0 and only the
    // ambient level.
    if (len > kTinyLength) {
        for (int k = 0; k < 3; k++)
            light[k] /= len;
    }
}

// The clip rectangle inside the target; a negative origin counts as 0, a width or height of 0 or less
// means the whole target.
PixelRect clip_rect(const HostMeshDrawParams &p)
{
    if (p.clip_width <= 0 || p.clip_height <= 0)
        return PixelRect{0, 0, p.width, p.height};
    // The negative part of the origin is not taken off the size. Example: clip_x -5 and clip_width
    // 20 give columns 0..20.
    const int64_t x0 = std::max(p.clip_x, 0), y0 = std::max(p.clip_y, 0);
    const int64_t x1 = std::min<int64_t>(x0 + p.clip_width, p.width);
    const int64_t y1 = std::min<int64_t>(y0 + p.clip_height, p.height);
    // The origin is also held at the target's size, so an origin past the target gives an empty
    // rectangle (x0 == x1).
    return PixelRect{int32_t(std::min<int64_t>(x0, p.width)), int32_t(std::min<int64_t>(y0, p.height)), int32_t(x1),
                     int32_t(y1)};
}

bool rect_empty(const PixelRect &r)
{
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

bool list_valid(const HostMesh *mesh, int32_t list)
{
    return list >= 0 && uint32_t(list) < mesh->display_list_count;
}

int32_t attachment_count(const HostMeshDrawParams &p)
{
    // At most kHostMeshMaxAttachments attachments are used; a null array or a count of 0 or less
    // means none.
    if (!p.attachments || p.attachment_count <= 0)
        return 0;
    return std::min<int32_t>(p.attachment_count, kHostMeshMaxAttachments);
}

struct ScreenExtent {
    // Starting at ±INFINITY lets the first finite point set all four bounds; any stays false when
    // no point was finite.
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    bool any = false;
};

// Projects every vertex of one display list (z raised to the near plane) into the extent.
void widen_by_list(DrawState &st, int32_t list, const float matrix[12], ScreenExtent &ext)
{
    const HostMeshDisplayList &dl = st.mesh->display_lists[list];
    // triangles_submitted is counted here, while the box is measured, so it includes triangles
    // that are later clipped or lie outside the box.
    st.triangles_submitted += dl.triangle_count;
    for (uint32_t t = 0; t < dl.triangle_count; t++) {
        for (const HostMeshVertex &v : st.mesh->triangles[dl.first_triangle + t].v) {
            float w[3];
            transform_point(matrix, v.x, v.y, v.z, w);
            // Raising z to near_z means the projection function never receives a z in front of the
            // near plane.
            const float z = w[2] < st.near_z ? st.near_z : w[2];
            // Starting at NaN means a projection that writes nothing gives a non-finite result,
            // and the vertex is skipped.
            float sx = NAN, sy = NAN;
            st.params.project(st.params.project_user, w[0], w[1], z, &sx, &sy);
            if (!std::isfinite(sx) || !std::isfinite(sy))
                continue;
            ext.min_x = std::min(ext.min_x, sx);
            ext.max_x = std::max(ext.max_x, sx);
            ext.min_y = std::min(ext.min_y, sy);
            ext.max_y = std::max(ext.max_y, sy);
            ext.any = true;
        }
    }
}

// The target pixels the model can touch: its projected extent plus one pixel before and two after, inside
// the clip rectangle. The bounds are limited in floating point before they become integers, so a
// projection that returns huge values cannot overflow the conversion.
bool compute_screen_box(DrawState &st)
{
    ScreenExtent ext;
    // The same visibility test and the same lists as draw, so the box covers everything that will
    // be rasterised.
    for (uint32_t i = 0; i < st.mesh->limb_count; i++) {
        if (st.placed[i].visible)
            widen_by_list(st, st.placed[i].display_list, st.placed[i].world, ext);
    }
    for (int32_t k = 0; k < attachment_count(st.params); k++) {
        const HostMeshAttachment &att = st.params.attachments[k];
        if (list_valid(st.mesh, att.display_list))
            widen_by_list(st, att.display_list, att.matrix, ext);
    }
    // With nothing submitted or nothing projected finitely, draw returns 0 before any working
    // buffer is allocated.
    if (st.triangles_submitted == 0 || !ext.any)
        return false;
    // Example: an extent of 10.3..20.7 in x gives pixels 9 up to 23, exclusive, before the clip
    // limits it.
    const double x0 = std::max(double(st.clip.x0), std::floor(double(ext.min_x)) - 1.0);
    const double y0 = std::max(double(st.clip.y0), std::floor(double(ext.min_y)) - 1.0);
    const double x1 = std::min(double(st.clip.x1), std::ceil(double(ext.max_x)) + 2.0);
    const double y1 = std::min(double(st.clip.y1), std::ceil(double(ext.max_y)) + 2.0);
    // The box is empty when the model lies wholly outside the clip rectangle.
    if (!(x0 < x1) || !(y0 < y1))
        return false;
    st.box = PixelRect{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
    return true;
}

bool allocate_buffers(DrawState &st)
{
    // Example: a 14x10-pixel box with s = 2 gives 28x20 = 560 samples.
    st.sample_width = int64_t(st.box.x1 - st.box.x0) * st.s;
    st.sample_height = int64_t(st.box.y1 - st.box.y0) * st.s;
    const uint64_t w = uint64_t(st.sample_width), h = uint64_t(st.sample_height);
    // The box is non-empty and s is at least 1, so h is non-zero. The test keeps the buffer byte
    // counts from wrapping size_t.
    if (w > SIZE_MAX / sizeof(float) / h)
        return false;
    const size_t n = size_t(w * h);
    st.depth = static_cast<float *>(std::malloc(n * sizeof(float)));
    // Colour and coverage start at zero; depth is allocated uncleared and filled below.
    st.color = static_cast<uint32_t *>(std::calloc(n, sizeof(uint32_t)));
    st.covered = static_cast<uint8_t *>(std::calloc(n, 1));
    // Buffers that were allocated before a failure stay in st, and host_mesh_draw frees them.
    if (!st.depth || !st.color || !st.covered)
        return false;
    std::fill(st.depth, st.depth + n, INFINITY);
    return true;
}

// ---- vertices -------------------------------------------------------------------------------------------

ShadedVertex shade_vertex(const DrawState &st, const float matrix[12], const HostMeshVertex &v, uint32_t flags)
{
    ShadedVertex out;
    float p[3];
    transform_point(matrix, v.x, v.y, v.z, p);
    out.x = p[0];
    out.y = p[1];
    out.z = p[2];
    out.s = v.s;
    out.t = v.t;
    if (flags & kHostMeshMatLit) {
        // Each normal component is scaled by 1/127, so a component of 127 becomes 1.
        const float normal[3] = {v.normal[0] / 127.0f, v.normal[1] / 127.0f, v.normal[2] / 127.0f};
        float n[3];
        transform_direction(matrix, normal, n);
        // The transformed normal is measured, so a matrix with scale does not change the light
        // level.
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float d = 0.0f;
        if (len > kTinyLength) {
            const float *l = st.params.light_dir;
            // The dot product divided by len is the cosine against the unit light; surfaces facing
            // away get 0.
            d = std::max(0.0f, (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / len);
        }
        // Example: d 0.5, diffuse 0.6 and ambient 0.3 give a grey level of 0.6.
        const float level = clamp01(d * st.params.diffuse + st.params.ambient);
        // Lit vertices replace the vertex colour's RGB with the light level but keep its alpha.
        out.r = out.g = out.b = level;
        out.a = v.color[3] / 255.0f;
    } else {
        out.r = v.color[0] / 255.0f;
        out.g = v.color[1] / 255.0f;
        out.b = v.color[2] / 255.0f;
        out.a = v.color[3] / 255.0f;
    }
    return out;
}

ShadedVertex lerp_vertex(const ShadedVertex &a, const ShadedVertex &b, float t)
{
    // t = 0 gives a and t = 1 gives b.
    auto mix = [t](float u, float v) { return u + (v - u) * t; };
    return ShadedVertex{mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z), mix(a.s, b.s), mix(a.t, b.t),
                        mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

// Keeps the part of the triangle with z >= near: 0 (dropped), 3 or 4 vertices.
int clip_near(const ShadedVertex in[3], float near_z, ShadedVertex out[4])
{
    int n = 0;
    for (int i = 0; i < 3; i++) {
        const ShadedVertex &cur = in[i];
        const ShadedVertex &next = in[(i + 1) % 3];
        const bool cur_in = cur.z >= near_z, next_in = next.z >= near_z;
        // Each edge keeps its inside start vertex and adds the crossing point when it crosses the
        // plane. With one vertex behind the plane the result has 4 vertices; with two behind, 3.
        if (cur_in)
            out[n++] = cur;
        if (cur_in != next_in)
            out[n++] = lerp_vertex(cur, next, (near_z - cur.z) / (next.z - cur.z));
    }
    // A triangle wholly in front of the near plane yields no vertices and is dropped.
    return n >= 3 ? n : 0;
}

RasterVertex project_vertex(const DrawState &st, const ShadedVertex &v)
{
    // Starting at NaN means a projection that writes nothing leads to a non-finite area, and
    // rasterise drops the triangle.
    float sx = NAN, sy = NAN;
    st.params.project(st.params.project_user, v.x, v.y, v.z, &sx, &sy);
    // Clipping has made z at least near_z, which is at least kMinNear, so iz is finite and
    // positive.
    const float iz = 1.0f / v.z;
    // Example: sx 12.25 with box x0 9 and s 2 gives X = 6.5.
    return RasterVertex{(sx - float(st.box.x0)) * float(st.s),
                        (sy - float(st.box.y0)) * float(st.s),
                        iz,
                        v.s * iz,
                        v.t * iz,
                        v.r * iz,
                        v.g * iz,
                        v.b * iz,
                        v.a * iz};
}

// ---- textures -----------------------------------------------------------------------------------------

// The texel index along one axis of n texels for integer coordinate u, with wrap mode and mask (the
// repeat period is 2^mask, or n when the mask is 0).
int64_t texel_axis(int64_t u, uint32_t n, uint8_t wrap, uint8_t mask)
{
    const int64_t size = n;
    // Example: mask 3 gives period 8, while mask 0 uses the texture's own size.
    const int64_t period = mask ? int64_t(1) << mask : size;
    int64_t k;
    if (wrap == kHostMeshWrapClamp) {
        k = std::clamp<int64_t>(u, 0, size - 1);
    } else if (wrap == kHostMeshWrapMirror) {
        // Mirror repeats the pattern forward and then backward. With period 4, u 0..3 map to 0..3
        // and u 4..7 map to 3..0; u -1 becomes 7 and then 0.
        k = u % (2 * period);
        if (k < 0)
            k += 2 * period;
        if (k >= period)
            k = 2 * period - 1 - k;
    } else {
        // C++ % keeps the sign of u, so negative results are lifted by one period. Example: u -1
        // with period 8 gives 7.
        k = u % period;
        if (k < 0)
            k += period;
    }
    // This keeps the index inside the texture when the period is longer than it. Example: n 10
    // with mask 4 (period 16) and u 13 gives 9.
    return std::min(k, size - 1);
}

// floor(v) as an integer; values beyond any texture's reach are held at +-2^30 (NaN gives 0), which no
// wrap mode can tell apart from the true value's texel in a way that matters.
int64_t floor_to_int(float v)
{
    if (std::isnan(v))
        return 0;
    const float f = std::floor(v);
    const float limit = 1073741824.0f;
    return int64_t(std::clamp(f, -limit, limit));
}

Rgba texel(const HostMeshTexture &tex, int64_t u, int64_t v)
{
    const int64_t x = texel_axis(u, tex.width, tex.wrap_s, tex.mask_s);
    const int64_t y = texel_axis(v, tex.height, tex.wrap_t, tex.mask_t);
    // The texels are stored row by row.
    const uint32_t c = tex.texels[y * tex.width + x];
    return unpack(c);
}

Rgba sample_texture(const HostMeshTexture &tex, float s, float t, bool bilinear)
{
    if (!bilinear)
        return texel(tex, floor_to_int(s), floor_to_int(t));
    // Texel centres sit at +0.5. Example: s 3.75 gives s2 3.25 and i 3 with fs 0.25, so the result
    // is 75 % texel 3 and 25 % texel 4.
    const float s2 = s - 0.5f, t2 = t - 0.5f;
    const float fi = std::floor(s2), fj = std::floor(t2);
    const float fs = s2 - fi, ft = t2 - fj;
    const int64_t i = floor_to_int(s2), j = floor_to_int(t2);
    // The neighbours i + 1 and j + 1 go through the wrap rules too, so they wrap or clamp at the
    // texture's edges.
    const Rgba c00 = texel(tex, i, j), c10 = texel(tex, i + 1, j);
    const Rgba c01 = texel(tex, i, j + 1), c11 = texel(tex, i + 1, j + 1);
    auto mix = [](float a, float b, float f) { return a + (b - a) * f; };
    return Rgba{
        mix(mix(c00.r, c10.r, fs), mix(c01.r, c11.r, fs), ft), mix(mix(c00.g, c10.g, fs), mix(c01.g, c11.g, fs), ft),
        mix(mix(c00.b, c10.b, fs), mix(c01.b, c11.b, fs), ft), mix(mix(c00.a, c10.a, fs), mix(c01.a, c11.a, fs), ft)};
}

// ---- triangles ----------------------------------------------------------------------------------------

struct Surface {
    const HostMeshMaterial *material;
    const HostMeshTexture *texture; // null when the material samples none
    Rgba a, b;                      // the material's two colours
    float tint[4];                  // the params' tint, opacity scaled for attachments
};

float edge(const RasterVertex &a, const RasterVertex &b, float px, float py)
{
    // Twice the signed area of (a, b, p). Dividing it by the triangle's area gives p's weight for
    // the vertex opposite edge ab.
    return (b.X - a.X) * (py - a.Y) - (b.Y - a.Y) * (px - a.X);
}

// The material combiners for one sample: base colour, vertex colour, colours A and B, tint.
Rgba combine(const Surface &surf, Rgba c, const Rgba &vertex)
{
    const uint32_t flags = surf.material->flags;
    if (flags & kHostMeshMatVertexColor) {
        c.r *= vertex.r;
        c.g *= vertex.g;
        c.b *= vertex.b;
        c.a *= vertex.a;
    }
    // c picks a point between B (c = 0) and A (c = 1) in each channel, and the single colour-A and
    // colour-B flags are ignored. Example: c.r 0.25, A 1.0 and B 0.2 give 0.2 + 0.25 * 0.8 = 0.4.
    if (flags & kHostMeshMatLerpAB) {
        c.r = c.r * (surf.a.r - surf.b.r) + surf.b.r;
        c.g = c.g * (surf.a.g - surf.b.g) + surf.b.g;
        c.b = c.b * (surf.a.b - surf.b.b) + surf.b.b;
    } else {
        if (flags & kHostMeshMatColorA) {
            c.r *= surf.a.r;
            c.g *= surf.a.g;
            c.b *= surf.a.b;
        }
        if (flags & kHostMeshMatColorB) {
            c.r *= surf.b.r;
            c.g *= surf.b.g;
            c.b *= surf.b.b;
        }
    }
    // The alpha factors apply in either branch.
    if (flags & kHostMeshMatAlphaA)
        c.a *= surf.a.a;
    if (flags & kHostMeshMatAlphaB)
        c.a *= surf.b.a;
    c.r = clamp01(c.r * surf.tint[0]);
    c.g = clamp01(c.g * surf.tint[1]);
    c.b = clamp01(c.b * surf.tint[2]);
    c.a = clamp01(c.a * surf.tint[3]); // a negative opacity counts as 0
    return c;
}

// Writes one shaded sample under the material's blending rules.
void write_sample(DrawState &st, int64_t index, uint32_t flags, const Rgba &src, float z)
{
    const bool blend = flags & kHostMeshMatBlend, additive = flags & kHostMeshMatAdditive;
    // With alpha test, only alpha of at least 0.5 draws. Otherwise blended and additive samples
    // always go on, and opaque samples need alpha above 0.
    const bool draw = (flags & kHostMeshMatAlphaTest) ? src.a >= 0.5f : (blend || additive || src.a > 0.0f);
    if (!draw)
        return;
    const bool covered = st.covered[index] != 0;
    // Additive over a covered sample adds the source weighted by its alpha, holding each channel
    // at 1, and stores full alpha.
    if (additive && covered) {
        const Rgba dst = unpack(st.color[index]);
        st.color[index] = pack(std::min(1.0f, dst.r + src.r * src.a), std::min(1.0f, dst.g + src.g * src.a),
                               std::min(1.0f, dst.b + src.b * src.a), 0xFF);
        st.covered[index] = 1;
    } else if (blend && covered) {
        const Rgba dst = unpack(st.color[index]);
        st.color[index] = pack(dst.r + (src.r - dst.r) * src.a, dst.g + (src.g - dst.g) * src.a,
                               dst.b + (src.b - dst.b) * src.a, 0xFF);
        st.covered[index] = 1;
    } else if (blend || additive) {
        const uint32_t alpha = to_byte(src.a);
        if (alpha != 0) {
            st.color[index] = pack(src.r, src.g, src.b, alpha);
            st.covered[index] = 1;
        }
    } else {
        // Opaque samples are stored with full alpha whatever their computed alpha.
        st.color[index] = pack(src.r, src.g, src.b, 0xFF);
        st.covered[index] = 1;
    }
    // Depth is written whenever the sample passed, also when its opacity came out as 0.
    if (!(flags & kHostMeshMatNoDepthWrite))
        st.depth[index] = z;
}

void rasterise(DrawState &st, const Surface &surf, RasterVertex v0, RasterVertex v1, RasterVertex v2)
{
    const uint32_t flags = surf.material->flags;
    // Twice the signed triangle area in sample space; its sign gives the winding.
    float area = (v1.X - v0.X) * (v2.Y - v0.Y) - (v1.Y - v0.Y) * (v2.X - v0.X);
    // Degenerate triangles and non-finite projections are dropped here.
    if (area == 0.0f || !std::isfinite(area))
        return;
    bool back = area < 0.0f;
    if (st.params.flip_winding)
        back = !back;
    // Back-only materials draw only back faces; if they also cull back faces, nothing is drawn.
    if (flags & kHostMeshMatBackOnly) {
        if (!back || (flags & kHostMeshMatCullBack))
            return;
    } else if ((flags & kHostMeshMatCullBack) && back) {
        return;
    }
    // The swap makes the area positive, so the three weights of an inside sample are all
    // non-negative whatever the winding.
    if (area < 0.0f) {
        std::swap(v1, v2);
        area = -area;
    }
    // Sample box, limited in floating point before it becomes integers.
    const double x0 = std::max(0.0, std::floor(double(std::min({v0.X, v1.X, v2.X}))));
    const double y0 = std::max(0.0, std::floor(double(std::min({v0.Y, v1.Y, v2.Y}))));
    const double x1 = std::min(double(st.sample_width - 1), std::ceil(double(std::max({v0.X, v1.X, v2.X}))));
    const double y1 = std::min(double(st.sample_height - 1), std::ceil(double(std::max({v0.Y, v1.Y, v2.Y}))));
    // The negated tests also reject NaN and triangles wholly outside the buffers.
    if (!(x0 <= x1) || !(y0 <= y1))
        return;
    // This counts triangles whose box overlaps the buffers, whether or not any sample passes.
    st.triangles_rasterised++;
    const bool depth_test = !(flags & kHostMeshMatNoDepthTest);
    const bool bilinear = flags & kHostMeshMatBilinear;
    for (int64_t y = int64_t(y0); y <= int64_t(y1); y++) {
        // Samples are tested at their centres.
        const float py = float(y) + 0.5f;
        for (int64_t x = int64_t(x0); x <= int64_t(x1); x++) {
            const float px = float(x) + 0.5f;
            const float b0 = edge(v1, v2, px, py) / area;
            const float b1 = edge(v2, v0, px, py) / area;
            const float b2 = edge(v0, v1, px, py) / area;
            // The negated tests reject NaN; a weight of exactly 0 counts as inside.
            if (!(b0 >= 0.0f) || !(b1 >= 0.0f) || !(b2 >= 0.0f))
                continue;
            // 1/z interpolates linearly in screen space, and its inverse gives the sample's view
            // depth.
            const float w = b0 * v0.iz + b1 * v1.iz + b2 * v2.iz;
            if (!(w > 0.0f))
                continue;
            const float z = 1.0f / w;
            const int64_t index = y * st.sample_width + x;
            // Only a larger z is rejected, so a sample at equal depth replaces the earlier one.
            if (depth_test && z > st.depth[index])
                continue;
            auto attr = [&](float RasterVertex::*field) {
                // Interpolating value/z and multiplying by z recovers the perspective-correct
                // value.
                return (b0 * v0.*field + b1 * v1.*field + b2 * v2.*field) * z;
            };
            // Without a texture the base is white, so only vertex and material colours shape the
            // result.
            Rgba base = {1.0f, 1.0f, 1.0f, 1.0f};
            if (surf.texture)
                base = sample_texture(*surf.texture, attr(&RasterVertex::s), attr(&RasterVertex::t), bilinear);
            const Rgba vertex = {attr(&RasterVertex::r), attr(&RasterVertex::g), attr(&RasterVertex::b),
                                 attr(&RasterVertex::a)};
            write_sample(st, index, flags, combine(surf, base, vertex), z);
        }
    }
}

Surface surface_for(const DrawState &st, uint32_t material, float opacity_scale)
{
    Surface surf;
    surf.material = &st.mesh->materials[material];
    // A texture is sampled only when the flag is set and the index is not negative.
    const bool textured = (surf.material->flags & kHostMeshMatTextured) && surf.material->texture >= 0;
    surf.texture = textured ? &st.mesh->textures[surf.material->texture] : nullptr;
    surf.a = color_bytes(surf.material->color_a);
    surf.b = color_bytes(surf.material->color_b);
    std::memcpy(surf.tint, st.params.tint, sizeof(surf.tint));
    // The opacity scale affects only the tint's alpha; limbs pass 1.
    surf.tint[3] *= opacity_scale;
    return surf;
}

void draw_triangle(DrawState &st, const HostMeshTriangle &tri, const float matrix[12], float opacity_scale)
{
    const Surface surf = surface_for(st, tri.material, opacity_scale);
    ShadedVertex shaded[3];
    for (int k = 0; k < 3; k++)
        shaded[k] = shade_vertex(st, matrix, tri.v[k], surf.material->flags);
    ShadedVertex clipped[4];
    // Clipping happens before projection, so the projection never sees a vertex in front of the
    // near plane.
    const int n = clip_near(shaded, st.near_z, clipped);
    if (n == 0)
        return;
    RasterVertex r[4];
    for (int k = 0; k < n; k++)
        r[k] = project_vertex(st, clipped[k]);
    // A clipped quad is drawn as the fan (0, 1, 2) and (0, 2, 3).
    rasterise(st, surf, r[0], r[1], r[2]);
    if (n == 4)
        rasterise(st, surf, r[0], r[2], r[3]);
}

void draw_list(DrawState &st, int32_t list, const float matrix[12], float opacity_scale)
{
    const HostMeshDisplayList &dl = st.mesh->display_lists[list];
    // Each list's triangles are the contiguous run starting at first_triangle.
    for (uint32_t t = 0; t < dl.triangle_count; t++)
        draw_triangle(st, st.mesh->triangles[dl.first_triangle + t], matrix, opacity_scale);
}

// ---- resolve ------------------------------------------------------------------------------------------

// Blends each box pixel's covered samples over the target, weighted by their opacity.
void resolve(DrawState &st)
{
    const int32_t s = st.s;
    // Example: s 2 gives 4 samples per pixel.
    const float samples = float(s * s);
    for (int32_t py = st.box.y0; py < st.box.y1; py++) {
        // The pitch is in bytes, so the row start is computed on a byte pointer.
        uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(st.params.target) +
                                                     uint64_t(py) * st.params.pitch);
        for (int32_t px = st.box.x0; px < st.box.x1; px++) {
            float a = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
            for (int32_t sy = 0; sy < s; sy++) {
                // Index of the first sample of sample row sy inside this pixel.
                const int64_t base = (int64_t(py - st.box.y0) * s + sy) * st.sample_width + int64_t(px - st.box.x0) * s;
                for (int32_t sx = 0; sx < s; sx++) {
                    if (!st.covered[base + sx])
                        continue;
                    const Rgba c = unpack(st.color[base + sx]);
                    a += c.a;
                    // Colours are summed weighted by alpha, so r / a below is the alpha-weighted
                    // average.
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                }
            }
            // A pixel with no covered sample, or only samples of alpha 0, leaves the target pixel
            // untouched.
            if (a == 0.0f)
                continue;
            // Example: with s 2, two fully opaque samples give coverage 2 / 4 = 0.5.
            const float coverage = a / samples;
            const uint32_t dst = row[px];
            // Over an all-zero target pixel with keep_background, the model's colour is written
            // opaque from half coverage upward and not at all below it, so the zero pixel is never
            // mixed into the colour.
            if (st.params.keep_background && dst == 0) {
                if (coverage < 0.5f)
                    continue;
                row[px] = pack(r / a, g / a, b / a, 0xFF);
            } else {
                // Other target pixels move toward the averaged colour by the coverage, and the
                // alpha becomes full.
                const Rgba d = unpack(dst);
                row[px] = pack(d.r + (r / a - d.r) * coverage, d.g + (g / a - d.g) * coverage,
                               d.b + (b / a - d.b) * coverage, 0xFF);
            }
            st.pixels_written++;
            st.min_x = std::min(st.min_x, px);
            st.min_y = std::min(st.min_y, py);
            st.max_x = std::max(st.max_x, px);
            st.max_y = std::max(st.max_y, py);
        }
    }
}

int32_t draw(DrawState &st)
{
    // An empty clip, nothing on screen or a failed allocation returns 0; the statistics gathered
    // so far are still stored by the caller.
    if (rect_empty(st.clip) || !compute_screen_box(st) || !allocate_buffers(st))
        return 0;
    // Limbs are drawn in index order and attachments after them; the order matters for blending
    // and for samples at equal depth.
    for (uint32_t i = 0; i < st.mesh->limb_count; i++) {
        if (!st.placed[i].visible)
            continue;
        st.limbs_drawn++;
        draw_list(st, st.placed[i].display_list, st.placed[i].world, 1.0f);
    }
    for (int32_t k = 0; k < attachment_count(st.params); k++) {
        const HostMeshAttachment &att = st.params.attachments[k];
        if (list_valid(st.mesh, att.display_list))
            draw_list(st, att.display_list, att.matrix, att.opacity_scale);
    }
    resolve(st);
    return saturate32(st.pixels_written);
}

} // namespace

int32_t host_mesh_draw(const HostMeshDrawParams *params)
{
    if (!params_usable(params))
        return 0;
    HostMeshDrawStats local_stats;
    // Statistics are optional; without a caller's struct they go to a local one.
    HostMeshDrawStats *stats = params->stats ? params->stats : &local_stats;
    // Reset before the allocation below, so the caller's statistics are defined even when that
    // allocation fails.
    reset_stats(stats);

    DrawState st = {};
    st.params = *params;
    st.mesh = params->mesh;
    st.min_x = st.min_y = INT32_MAX;
    st.max_x = st.max_y = INT32_MIN;
    // At least one element is requested, so the allocation size is never 0 for a mesh without
    // limbs.
    HostMeshPlacedLimb *placed = static_cast<HostMeshPlacedLimb *>(
        std::calloc(st.mesh->limb_count ? st.mesh->limb_count : 1, sizeof(HostMeshPlacedLimb)));
    if (!placed)
        return 0;
    host_mesh_place_limbs(params, placed);
    st.placed = placed;
    // Only the copy in st is normalised; the caller's parameters are left unchanged.
    normalise_light(st.params.light_dir);
    // A near_z below kMinNear, including 0, negative values and NaN, is raised to kMinNear.
    st.near_z = params->near_z > kMinNear ? params->near_z : kMinNear;
    st.clip = clip_rect(st.params);
    // Supersampling is held at 1..4, so each pixel has at most 16 samples.
    st.s = std::clamp(params->supersample, 1, 4);

    const int32_t written = draw(st);
    // The statistics are stored even when draw stopped early.
    store_stats(st, stats);
    // Buffers that were never allocated are still null, and free ignores null.
    std::free(st.depth);
    std::free(st.color);
    std::free(st.covered);
    std::free(placed);
    return written;
}
