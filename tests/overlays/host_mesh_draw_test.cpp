// Mesh rasteriser, on real meshes made by the builder and loaded: texel addressing of every wrap mode and
// mask, bilinear filtering, supersample limits, face culling, depth rules, the material combiners and
// blending, lighting, near clipping, hostile projections, keep-background, the clip rectangle,
// attachments, perspective-correct interpolation, the stats, and three tiny golden pictures drawn with
// an orthographic projection (tests/overlays/golden; a mismatch writes the picture it got under the build
// folder, mesh-frames/, for a person to look at).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "overlays/host_mesh.h"
#include "overlays/host_mesh_builder.h"
#include "overlays/host_mesh_fixtures.h"
#include "support/test_support.h"

namespace {

using namespace meshtest;
namespace fs = std::filesystem;

// Vertex colour bytes r, g, b, a as the builder takes them.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    // Packs the red byte lowest and the opacity byte highest, so rgba(255, 0, 0) is 0xFF0000FF;
    // vertex colours and material colours A and B are given in this order.
    return r | g << 8 | b << 16 | a << 24;
}

// A target pixel.
constexpr uint32_t argb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    // Packs opacity, red, green, blue from high byte to low, the layout of a target pixel, so
    // argb(255, 0, 0) is 0xFFFF0000 and differs from rgba(255, 0, 0).
    return a << 24 | r << 16 | g << 8 | b;
}

// ---- scenes ---------------------------------------------------------------------------------------

class Scene {
  public:
    // The builder is owned through BuilderPtr and lives as long as the Scene; mesh() finishes it,
    // so a Scene yields one mesh.
    Scene() : b_(host_mesh_builder_create()) {}

    uint32_t texture(uint32_t w, uint32_t h, uint8_t wrap_s, uint8_t wrap_t, uint8_t mask_s, uint8_t mask_t,
                     const std::vector<uint32_t> &texels)
    {
        return host_mesh_builder_add_texture(b_.get(), w, h, wrap_s, wrap_t, mask_s, mask_t, texels.data());
    }
    uint32_t material(uint32_t flags, int32_t texture = -1, uint32_t a = 0xFFFFFFFFu, uint32_t b = 0xFFFFFFFFu)
    {
        // Colours A and B are passed by address; their all-ones default is opaque white in rgba
        // order, which leaves a multiply by A or B unchanged.
        return host_mesh_builder_add_material(b_.get(), flags, texture, &a, &b);
    }
    void list(const char *name) { host_mesh_builder_begin_display_list(b_.get(), name); }
    void tri(uint32_t material, const HostMeshVertex &v0, const HostMeshVertex &v1, const HostMeshVertex &v2)
    {
        // A triangle needs an open display list, so the first one opens a list named "scene"
        // unless list() was called before; that list is list 0, the one mesh() attaches to its
        // limb.
        if (host_mesh_builder_display_list_count(b_.get()) == 0)
            list("scene");
        // The builder reports one triangle added; anything else fails the test without stopping
        // it.
        EXPECT_EQ(host_mesh_builder_add_triangle(b_.get(), material, &v0, &v1, &v2), 1);
    }
    // An axis-aligned rectangle facing the viewer (screen winding with y down), s and t running across it.
    void quad(uint32_t material, float x0, float y0, float x1, float y1, float z, uint32_t color = rgba(255, 255, 255),
              float s0 = 0, float t0 = 0, float s1 = 0, float t1 = 0)
    {
        // Corners a, b, c, d run clockwise on a y-down screen, so both triangles below face the
        // viewer and share the diagonal b to d.
        const HostMeshVertex a = vertex(x0, y0, z, s0, t0, color), b = vertex(x1, y0, z, s1, t0, color);
        const HostMeshVertex c = vertex(x1, y1, z, s1, t1, color), d = vertex(x0, y1, z, s0, t1, color);
        tri(material, a, b, d);
        tri(material, b, c, d);
    }
    HostMeshBuilder *builder() { return b_.get(); }
    // One root limb showing list 0, finished and loaded.
    MeshPtr mesh()
    {
        // The limb has no parent (-1), shows list 0, and has zero translation and rotation, so
        // vertex positions reach the projection unchanged.
        host_mesh_builder_add_limb(b_.get(), -1, 0, kZero3, kZero3);
        const char *message = nullptr;
        // finish and load come from the fixtures; on failure the loader's message, if any, is
        // printed with the failure.
        MeshPtr m = load(finish(b_.get()), &message);
        EXPECT_NE(m, nullptr) << (message ? message : "");
        return m;
    }

  private:
    BuilderPtr b_;
};

// ---- drawing ----------------------------------------------------------------------------------------

struct Ortho {
    // Screen position is model x and y times scale plus the offset; the defaults give one pixel
    // per unit with no shift.
    float scale = 1.0f, ox = 0.0f, oy = 0.0f;
};

// Depth is ignored, so z decides only depth testing and near clipping, never where a vertex lands.
void project_ortho(void *user, float x, float y, float, float *sx, float *sy)
{
    const Ortho *o = static_cast<const Ortho *>(user);
    *sx = x * o->scale + o->ox;
    *sy = y * o->scale + o->oy;
}

// A target with draw parameters pointing at it (orthographic, 1 pixel per unit); not copyable, since the
// parameters point into it.
struct Canvas {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    // The rasteriser fills these through params.stats on each draw.
    HostMeshDrawStats stats = {};
    Ortho ortho;
    // Holds addresses of pixels, stats and ortho, which is why the Canvas must stay where it was
    // built.
    HostMeshDrawParams params;

    // Every pixel starts as fill, opaque black by default; tests read untouched pixels against
    // this value.
    Canvas(const HostMesh *mesh, int32_t w, int32_t h, uint32_t fill = argb(0, 0, 0))
        : width(w), height(h), pixels(size_t(w) * h, fill)
    {
        // Initialising first gives every other parameter its default (supersample, near plane,
        // clip, tint and so on) before the fields below are set.
        host_mesh_draw_params_init(&params);
        params.mesh = mesh;
        params.target = pixels.data();
        // Pitch is in bytes: four per 32-bit pixel, with rows packed without padding.
        params.pitch = uint64_t(w) * 4;
        params.width = w;
        params.height = h;
        params.project = project_ortho;
        params.project_user = &ortho;
        params.stats = &stats;
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    // Returns the number of pixels written; the tests compare it with counts of covered pixels.
    int32_t draw() { return host_mesh_draw(&params); }
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

std::string hex(uint32_t v)
{
    char buf[16];
    // Eight upper-case hex digits, so a failed colour comparison shows each channel byte.
    std::snprintf(buf, sizeof(buf), "%08X", v);
    return buf;
}

// ---- textures ---------------------------------------------------------------------------------------

TEST(HostMeshDraw, TexelAddressingOfEveryWrapModeAndMask)
{
    struct Case {
        const char *name;
        uint32_t width;
        uint8_t wrap, mask;
        // With one texel per unit, pixel x samples between texels at whole s, and the expected
        // index is where that s lands after wrapping.
        float s_at_0; // s at the left edge; pixel x samples s_at_0 + x + 0.5
        // Texel index expected at each of the 8 pixels; e.g. repeat from -1: pixel 0 samples s =
        // -0.5, in texel -1, which wraps to 7.
        int expected[8];
    } cases[] = {
        {"repeat, u = -1 on width 8", 8, kHostMeshWrapRepeat, 0, -1, {7, 0, 1, 2, 3, 4, 5, 6}},
        {"mirror, u = -1 on width 8", 8, kHostMeshWrapMirror, 0, -1, {0, 0, 1, 2, 3, 4, 5, 6}},
        {"clamp, u = -1 on width 8", 8, kHostMeshWrapClamp, 0, -1, {0, 0, 1, 2, 3, 4, 5, 6}},
        {"repeat past the right edge", 8, kHostMeshWrapRepeat, 0, 6, {6, 7, 0, 1, 2, 3, 4, 5}},
        {"mirror past the right edge", 8, kHostMeshWrapMirror, 0, 6, {6, 7, 7, 6, 5, 4, 3, 2}},
        {"clamp past the right edge", 8, kHostMeshWrapClamp, 0, 6, {6, 7, 7, 7, 7, 7, 7, 7}},
        {"mask 2 on width 16 repeats every 4", 16, kHostMeshWrapRepeat, 2, 0, {0, 1, 2, 3, 0, 1, 2, 3}},
        {"mask 2 on width 16 mirrored", 16, kHostMeshWrapMirror, 2, 0, {0, 1, 2, 3, 3, 2, 1, 0}},
        {"mask 3 on width 4: period 8, held at the last column",
         4,
         kHostMeshWrapRepeat,
         3,
         0,
         {0, 1, 2, 3, 3, 3, 3, 3}},
        {"mask 2 from -8 on width 16", 16, kHostMeshWrapRepeat, 2, -8, {0, 1, 2, 3, 0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::vector<uint32_t> texels(c.width);
        for (uint32_t i = 0; i < c.width; i++)
            texels[i] = argb(0, 0, i * 16);
        // One row; only s is wrapped and masked under test, t is fixed at repeat with no mask.
        const uint32_t tex = scene.texture(c.width, 1, c.wrap, kHostMeshWrapRepeat, c.mask, 0, texels);
        const uint32_t mat = scene.material(kHostMeshMatTextured, int32_t(tex));
        // The quad is 8 pixels wide and s spans 8 units over it, one texel per pixel; t = 0.5 sits
        // in the middle of the single row.
        scene.quad(mat, 0, 0, 8, 1, 2, rgba(255, 255, 255), c.s_at_0, 0.5f, c.s_at_0 + 8, 0.5f);
        MeshPtr mesh = scene.mesh();
        Canvas canvas(mesh.get(), 8, 1);
        // All 8 pixels of the 1-pixel-high target are covered by the quad at depth 2.
        ASSERT_EQ(canvas.draw(), 8);
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(canvas.at(x, 0), argb(0, 0, uint32_t(c.expected[x]) * 16)) << "pixel " << x;
    }
}

TEST(HostMeshDraw, BilinearFilteringBlendsNeighbours)
{
    Scene scene;
    const uint32_t tex =
        scene.texture(2, 1, kHostMeshWrapClamp, kHostMeshWrapClamp, 0, 0, {argb(0, 0, 0), argb(255, 255, 255)});
    const uint32_t mat = scene.material(kHostMeshMatTextured | kHostMeshMatBilinear, int32_t(tex));
    scene.quad(mat, 0, 0, 4, 1, 2, rgba(255, 255, 255), 0, 0.5f, 2, 0.5f); // s = 0.25, 0.75, 1.25, 1.75
    MeshPtr mesh = scene.mesh();
    Canvas canvas(mesh.get(), 4, 1);
    ASSERT_EQ(canvas.draw(), 4);
    // From the two texels 0 and 255 with centres at s 0.5 and 1.5: s 0.25 clamps to 0, 0.75 gives
    // a quarter of 255 (63.75, 64), 1.25 gives 191.25 (191), 1.75 clamps to 255.
    const uint32_t expected[4] = {0, 64, 191, 255};
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(canvas.at(x, 0), argb(expected[x], expected[x], expected[x])) << x;
}

// ---- supersampling and faces --------------------------------------------------------------------------

TEST(HostMeshDraw, SupersampleIsLimitedToOneToFour)
{
    Scene scene;
    // Untextured with no flags: the triangle is drawn white, so only coverage differs between
    // sample counts.
    const uint32_t mat = scene.material(0);
    // Vertices off the pixel grid make edges cut pixels partly, so the number of samples changes
    // edge pixels.
    scene.tri(mat, vertex(0.3f, 0.2f, 2), vertex(7.6f, 1.7f, 2), vertex(1.1f, 7.4f, 2));
    MeshPtr mesh = scene.mesh();
    auto render = [&](int32_t s) {
        Canvas canvas(mesh.get(), 8, 8);
        canvas.params.supersample = s;
        canvas.draw();
        return canvas.pixels;
    };
    // 0 and negative counts behave as 1, counts above 4 as 4, and 2 and 4 give distinct pictures,
    // so values are limited to 1..4 rather than rejected.
    EXPECT_EQ(render(0), render(1));
    EXPECT_EQ(render(-5), render(1));
    EXPECT_EQ(render(9), render(4));
    EXPECT_NE(render(4), render(1));
    EXPECT_NE(render(2), render(4));
}

TEST(HostMeshDraw, FaceCullingFlags)
{
    struct Case {
        uint32_t flags;
        // Any non-zero value flips the winding, as the case with 7 shows.
        int32_t flip;
        // Whether the triangle drawn with screen winding (front) or with two corners swapped
        // (back) is expected to appear.
        bool front_drawn, back_drawn;
    } cases[] = {
        {0, 0, true, true},
        {kHostMeshMatCullBack, 0, true, false},
        {kHostMeshMatBackOnly, 0, false, true},
        {kHostMeshMatBackOnly | kHostMeshMatCullBack, 0, false, false},
        {kHostMeshMatCullBack, 1, false, true},
        {kHostMeshMatBackOnly, 7, true, false},
        {kHostMeshMatBackOnly | kHostMeshMatCullBack, 1, false, false},
    };
    for (const Case &c : cases) {
        for (bool back : {false, true}) {
            SCOPED_TRACE(testing::Message() << "flags " << c.flags << " flip " << c.flip << " back " << back);
            Scene scene;
            const uint32_t mat = scene.material(c.flags);
            const HostMeshVertex a = vertex(0, 0, 2), b = vertex(8, 0, 2), d = vertex(0, 8, 2);
            // Swapping b and d reverses the winding on screen while covering the same pixels.
            if (back)
                scene.tri(mat, a, d, b);
            else
                scene.tri(mat, a, b, d);
            MeshPtr mesh = scene.mesh();
            Canvas canvas(mesh.get(), 8, 8);
            canvas.params.flip_winding = c.flip;
            const bool expected = back ? c.back_drawn : c.front_drawn;
            // The draw count and the triangles_rasterised stat must both agree on whether the
            // culled triangle was skipped.
            EXPECT_EQ(canvas.draw() > 0, expected);
            EXPECT_EQ(canvas.stats.triangles_rasterised, expected ? 1 : 0);
        }
    }
}

// ---- combiners, blending and depth --------------------------------------------------------------------

// Layers drawn in order over a 2 x 2 target filled with `background`; each covers the whole target.
struct Layer {
    // Material flags, drawn with no texture, plus the depth of the quad and its vertex colour in
    // rgba order.
    uint32_t flags;
    float z;
    uint32_t vertex_color;
    // Colours A and B of the material, opaque white unless a case sets them.
    uint32_t color_a = 0xFFFFFFFFu, color_b = 0xFFFFFFFFu;
};

uint32_t draw_layers(std::initializer_list<Layer> layers, uint32_t background, const float tint[4] = nullptr,
                     HostMeshDrawStats *stats = nullptr)
{
    Scene scene;
    for (const Layer &l : layers) {
        const uint32_t mat = scene.material(l.flags, -1, l.color_a, l.color_b);
        // The quad from -1 to 3 covers the whole 2 x 2 target, so every pixel sees every layer in
        // the order given.
        scene.quad(mat, -1, -1, 3, 3, l.z, l.vertex_color);
    }
    MeshPtr mesh = scene.mesh();
    Canvas canvas(mesh.get(), 2, 2, background);
    // tint is copied whole into params.tint, whose size sets the number of floats read.
    if (tint)
        std::memcpy(canvas.params.tint, tint, sizeof(canvas.params.tint));
    canvas.draw();
    if (stats)
        *stats = canvas.stats;
    // Pixel (1, 1) stands for the result; each layer covers every pixel the same way.
    return canvas.at(1, 1);
}

TEST(HostMeshDraw, MaterialCombinersBlendingAndDepth)
{
    const uint32_t vc = kHostMeshMatVertexColor;
    const uint32_t red = rgba(255, 0, 0), green = rgba(0, 255, 0), half_green = rgba(0, 255, 0, 128);
    const uint32_t black = argb(0, 0, 0), blue = argb(0, 0, 255);
    struct Case {
        const char *name;
        std::initializer_list<Layer> layers;
        uint32_t background;
        // Pixel expected at (1, 1), in argb order.
        uint32_t expected;
    } cases[] = {
        {"equal depth: the second wins", {{vc, 2, red}, {vc, 2, green}}, black, argb(0, 255, 0)},
        {"farther: hidden", {{vc, 2, red}, {vc, 3, green}}, black, argb(255, 0, 0)},
        {"farther without depth test",
         {{vc, 2, red}, {vc | kHostMeshMatNoDepthTest, 3, green}},
         black,
         argb(0, 255, 0)},
        {"first without depth write",
         {{vc | kHostMeshMatNoDepthWrite, 2, red}, {vc, 3, green}},
         black,
         argb(0, 255, 0)},
        {"untextured, no vertex colour: white", {{0, 2, red}}, black, argb(255, 255, 255)},
        {"opacity blend over a covered sample",
         {{vc, 2, red}, {vc | kHostMeshMatBlend, 2, half_green}},
         black,
         argb(127, 128, 0)},
        {"additive over a covered sample",
         {{vc, 2, red}, {vc | kHostMeshMatAdditive, 2, half_green}},
         black,
         argb(255, 128, 0)},
        {"blend on an uncovered sample keeps its opacity for the resolve",
         {{vc | kHostMeshMatBlend, 2, half_green}},
         blue,
         argb(0, 128, 127)},
        {"opacity test below one half",
         {{vc, 2, red}, {vc | kHostMeshMatAlphaTest, 2, rgba(0, 255, 0, 127)}},
         black,
         argb(255, 0, 0)},
        {"opacity test at one half",
         {{vc, 2, red}, {vc | kHostMeshMatAlphaTest, 2, rgba(0, 255, 0, 128)}},
         black,
         argb(0, 255, 0)},
        {"opacity 0 without blending is not drawn",
         {{vc, 2, red}, {vc, 2, rgba(0, 255, 0, 0)}},
         black,
         argb(255, 0, 0)},
        {"opacity 0 blended: drawn, no change",
         {{vc, 2, red}, {vc | kHostMeshMatBlend, 2, rgba(0, 255, 0, 0)}},
         black,
         argb(255, 0, 0)},
        {"colour A", {{kHostMeshMatColorA, 2, red, rgba(255, 128, 0)}}, black, argb(255, 128, 0)},
        {"colours A and B",
         {{kHostMeshMatColorA | kHostMeshMatColorB, 2, red, rgba(255, 128, 0), rgba(128, 255, 255)}},
         black,
         argb(128, 128, 0)},
        {"lerp between B and A by the vertex colour",
         {{vc | kHostMeshMatLerpAB, 2, rgba(0, 255, 128), rgba(200, 100, 0), rgba(0, 50, 255)}},
         black,
         argb(0, 100, 127)},
        {"lerp replaces the colour A multiply",
         {{kHostMeshMatLerpAB | kHostMeshMatColorA, 2, red, rgba(128, 128, 128), rgba(0, 0, 0)}},
         black,
         argb(128, 128, 128)},
        {"opacity of colour A",
         {{kHostMeshMatBlend | kHostMeshMatAlphaA, 2, red, rgba(255, 255, 255, 64)}},
         black,
         argb(64, 64, 64)},
        {"opacity of colour B",
         {{kHostMeshMatBlend | kHostMeshMatAlphaB, 2, red, 0xFFFFFFFFu, rgba(255, 255, 255, 64)}},
         black,
         argb(64, 64, 64)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing hex strings prints both pixels legibly when they differ.
        EXPECT_EQ(hex(draw_layers(c.layers, c.background)), hex(c.expected));
    }
    const float tint[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    // A red tint of 0.5 on the white of an untextured material: 255 * 0.5 = 127.5, giving 128,
    // while green and blue stay 255.
    EXPECT_EQ(hex(draw_layers({{0, 2, red}}, black, tint)), hex(argb(128, 255, 255)));
}

TEST(HostMeshDraw, LitMaterialsShadeFromTheNormal)
{
    struct Case {
        int8_t nx, nz;
        // Direction towards the light; the cases with z -1 and -2 give the same level, so its
        // length does not matter.
        float light[3];
        float ambient, diffuse;
        // Expected grey level: (ambient + diffuse * cosine) * 255, e.g. (0.25 + 0.5) * 255 =
        // 191.25, giving 191; 0.25 alone gives 63.75, giving 64.
        uint32_t level;
    } cases[] = {
        {0, -127, {0, 0, -1}, 0.25f, 0.5f, 191}, // facing the light: 0.25 + 0.5
        {0, -127, {0, 0, -2}, 0.25f, 0.5f, 191}, // the light is normalised
        {127, 0, {0, 0, -1}, 0.25f, 0.5f, 64},   // edge on: ambient only
        {0, 127, {0, 0, -1}, 0.25f, 0.5f, 64},   // facing away: no negative light
        {0, -127, {0, 0, -1}, 0.8f, 0.9f, 255},  // limited to 1
        {0, 0, {0, 0, -1}, 0.5f, 1.0f, 128},     // no normal: ambient only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.nx) << "," << int(c.nz) << " light z " << c.light[2]);
        Scene scene;
        const uint32_t mat = scene.material(kHostMeshMatLit | kHostMeshMatVertexColor);
        const uint32_t color = rgba(10, 20, 30); // ignored: the light gives the colour
        // Every vertex has the same normal, whose x and z come from the case and y is 0, so the
        // level is uniform over the triangle.
        scene.tri(mat, vertex(-1, -1, 2, 0, 0, color, c.nx, 0, c.nz), vertex(3, -1, 2, 0, 0, color, c.nx, 0, c.nz),
                  vertex(-1, 3, 2, 0, 0, color, c.nx, 0, c.nz));
        MeshPtr mesh = scene.mesh();
        // A single pixel covered by the triangle from -1 to 3 is enough to read the level.
        Canvas canvas(mesh.get(), 1, 1);
        std::memcpy(canvas.params.light_dir, c.light, sizeof(c.light));
        canvas.params.ambient = c.ambient;
        canvas.params.diffuse = c.diffuse;
        ASSERT_EQ(canvas.draw(), 1);
        EXPECT_EQ(hex(canvas.at(0, 0)), hex(argb(c.level, c.level, c.level)));
    }
}

TEST(HostMeshDraw, KeepBackgroundAtQuarterCoverage)
{
    // With 2 x 2 samples, this triangle covers only the sample at (0.25, 0.25) of pixel (0, 0).
    Scene scene;
    const uint32_t mat = scene.material(0);
    // The sloped edge from (0.6, 0) to (0, 0.6) leaves out samples at 0.75 in x or y, keeping only
    // the one at (0.25, 0.25).
    scene.tri(mat, vertex(0, 0, 2), vertex(0.6f, 0, 2), vertex(0, 0.6f, 2));
    MeshPtr mesh = scene.mesh();
    struct Case {
        int32_t keep;
        uint32_t background, expected;
        int32_t written;
    } cases[] = {
        {1, 0x00000000u, 0x00000000u, 0},        // all-0 pixel below one half: untouched
        {1, argb(0, 0, 0), argb(64, 64, 64), 1}, // not all 0: blended at 0.25
        {1, 0x00000001u, argb(64, 64, 65), 1},
        {0, 0x00000000u, argb(64, 64, 64), 1}, // without keep-background all-0 blends too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.background));
        // The same mesh is drawn onto a fresh canvas for each background.
        Canvas canvas(mesh.get(), 2, 2, c.background);
        canvas.params.supersample = 2;
        canvas.params.keep_background = c.keep;
        EXPECT_EQ(canvas.draw(), c.written);
        EXPECT_EQ(hex(canvas.at(0, 0)), hex(c.expected));
    }
    // At one half an all-0 pixel takes the colour unblended.
    Scene half;
    const uint32_t m2 = half.material(0);
    // Half a unit wide, so the quad covers the two samples at x 0.25 in pixel (0, 0) and none in
    // any other pixel.
    half.quad(m2, 0, 0, 0.5f, 1, 2); // the left column of samples
    MeshPtr half_mesh = half.mesh();
    Canvas canvas(half_mesh.get(), 2, 2, 0);
    canvas.params.supersample = 2;
    canvas.params.keep_background = 1;
    EXPECT_EQ(canvas.draw(), 1);
    // Two of four samples is the one-half case, where the all-0 pixel gets the white colour
    // unblended.
    EXPECT_EQ(hex(canvas.at(0, 0)), hex(argb(255, 255, 255)));
}

// ---- geometry -----------------------------------------------------------------------------------------

TEST(HostMeshDraw, NearPlaneClipping)
{
    struct Case {
        const char *name;
        float z0, z1, z2;
        // Triangles reaching the rasteriser after clipping: a cut corner leaves a quadrilateral,
        // drawn as two.
        int32_t rasterised;
        bool drawn;
    } cases[] = {
        {"in front", 2, 2, 2, 1, true},
        {"behind the near plane", 0.5f, 0.5f, 0.9f, 0, false},
        {"one vertex behind: two triangles", 2, 2, 0.5f, 2, true},
        {"two vertices behind: one triangle", 2, 0.5f, 0.5f, 1, true},
        {"one vertex exactly at the near plane", 1, 2, 2, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const uint32_t mat = scene.material(0);
        scene.tri(mat, vertex(0, 0, c.z0), vertex(8, 0, c.z1), vertex(0, 8, c.z2));
        MeshPtr mesh = scene.mesh();
        Canvas canvas(mesh.get(), 8, 8);
        // A triangle made of corners at x or y 0 and 8 covers part of the 8 x 8 target whenever
        // any of it survives clipping.
        EXPECT_EQ(canvas.draw() > 0, c.drawn);
        // Counted before clipping, so it is 1 even when the whole triangle is behind the near
        // plane.
        EXPECT_EQ(canvas.stats.triangles_submitted, 1);
        EXPECT_EQ(canvas.stats.triangles_rasterised, c.rasterised);
    }
}

// Projections that misbehave: huge, infinite or NaN screen positions for some or all vertices.
struct BadProjection {
    float value;
    // With -1 every vertex gets the bad value; with 8 only corners at x = 8 do, leaving a corner
    // at x 0 on screen.
    int every; // the bad value for every vertex whose x is at least this
};

void project_bad(void *user, float x, float y, float, float *sx, float *sy)
{
    const BadProjection *p = static_cast<const BadProjection *>(user);
    // Comparing as floats makes every -1 case hit all vertices, since every vertex x is 0 or 8.
    const bool bad = x >= float(p->every);
    *sx = bad ? p->value : x;
    *sy = bad ? p->value : y;
}

TEST(HostMeshDraw, HostileProjectionsDrawNothingOrStayInside)
{
    Scene scene;
    const uint32_t mat = scene.material(0);
    scene.tri(mat, vertex(0, 0, 2), vertex(8, 0, 2), vertex(0, 8, 2));
    scene.tri(mat, vertex(8, 0, 2), vertex(8, 8, 2), vertex(0, 8, 2));
    MeshPtr mesh = scene.mesh();
    // Both are float values the rasteriser may see from a projection; NaN fails every comparison.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        BadProjection projection;
        bool anything;
    } cases[] = {
        {{1e30f, -1}, false}, {{-1e30f, -1}, false},      {{3e38f, -1}, false}, {{inf, -1}, false},
        {{nan, -1}, false},   {{1e30f, 8}, true},         {{-1e30f, 8}, true},  {{3e38f, 8}, true},
        {{nan, 8}, true},     {{2147483648.0f, 8}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.projection.value << " from x " << c.projection.every);
        Canvas canvas(mesh.get(), 8, 8);
        // A copy lives in this scope because project_user keeps its address during the draw.
        BadProjection p = c.projection;
        canvas.params.project = project_bad;
        canvas.params.project_user = &p;
        // The most samples, so every covered sample position is exercised.
        canvas.params.supersample = 4;
        const int32_t written = canvas.draw();
        if (!c.anything) {
            EXPECT_EQ(written, 0);
        }
        // 64 is every pixel of the 8 x 8 target, the most a draw can write.
        EXPECT_LE(written, 64);
        // The pixels_written stat matches the returned count even for these inputs.
        EXPECT_EQ(canvas.stats.pixels_written, written);
    }
}

TEST(HostMeshDraw, StatsCountAndBox)
{
    Scene scene;
    const uint32_t mat = scene.material(0);
    // The quad from (2, 3) to (6, 5) covers 4 x 2 = 8 pixel centres.
    scene.quad(mat, 2, 3, 6, 5, 2);
    // The quad after this goes into a second list; the mesh's only limb shows list 0, so it is
    // never drawn and adds nothing to the stats.
    scene.list("unused");
    scene.quad(mat, 0, 0, 1, 1, 2);
    MeshPtr mesh = scene.mesh();
    Canvas canvas(mesh.get(), 8, 8);
    EXPECT_EQ(canvas.draw(), 8);
    EXPECT_EQ(canvas.stats.limbs_drawn, 1);
    EXPECT_EQ(canvas.stats.triangles_submitted, 2);
    EXPECT_EQ(canvas.stats.triangles_rasterised, 2);
    EXPECT_EQ(canvas.stats.pixels_written, 8);
    EXPECT_EQ(canvas.stats.min_x, 2);
    EXPECT_EQ(canvas.stats.min_y, 3);
    // The box holds the first and last pixel written in each axis, so its maxima are 5 and 4, one
    // less than the quad's far corner.
    EXPECT_EQ(canvas.stats.max_x, 5);
    EXPECT_EQ(canvas.stats.max_y, 4);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(canvas.at(x, y), (x >= 2 && x < 6 && y >= 3 && y < 5) ? argb(255, 255, 255) : argb(0, 0, 0));

    // Nothing to draw: the box keeps its reset values.
    canvas.ortho.ox = 100;
    EXPECT_EQ(canvas.draw(), 0);
    // Both triangles are still submitted even though nothing is written, and the stats are set
    // again by this draw.
    EXPECT_EQ(canvas.stats.triangles_submitted, 2);
    EXPECT_EQ(canvas.stats.pixels_written, 0);
    // These are the starting values of an empty box: minima at INT32_MAX and maxima at INT32_MIN.
    EXPECT_EQ(canvas.stats.min_x, INT32_MAX);
    EXPECT_EQ(canvas.stats.max_y, INT32_MIN);
}

TEST(HostMeshDraw, RefusesUnusableParametersWithoutTouchingTheStats)
{
    Scene scene;
    scene.quad(scene.material(0), 0, 0, 4, 4, 2);
    MeshPtr mesh = scene.mesh();
    // Builds a fresh canvas, spoils one parameter, and reports whether draw returned 0 without
    // changing a byte of the stats.
    auto refused = [&](auto spoil) {
        Canvas canvas(mesh.get(), 4, 4);
        spoil(canvas.params);
        // Filling every byte with 0x77 makes any stats write, even a reset to zero, show in the
        // byte comparison.
        std::memset(&canvas.stats, 0x77, sizeof(canvas.stats));
        HostMeshDrawStats before = canvas.stats;
        const bool nothing = canvas.draw() == 0;
        return nothing && std::memcmp(&before, &canvas.stats, sizeof(before)) == 0;
    };
    EXPECT_TRUE(refused([](HostMeshDrawParams &p) { p.mesh = nullptr; }));
    EXPECT_TRUE(refused([](HostMeshDrawParams &p) { p.target = nullptr; }));
    EXPECT_TRUE(refused([](HostMeshDrawParams &p) { p.project = nullptr; }));
    EXPECT_TRUE(refused([](HostMeshDrawParams &p) { p.width = 0; }));
    EXPECT_TRUE(refused([](HostMeshDrawParams &p) { p.height = -1; }));
    // 15 bytes is less than the 16 that a row of 4 pixels needs.
    EXPECT_TRUE(refused([](HostMeshDrawParams &p) { p.pitch = 15; }));
    // The unspoiled canvas draws and fills the stats, showing that the check can fail.
    EXPECT_FALSE(refused([](HostMeshDrawParams &) {}));
    // A null parameter pointer is refused too, returning 0.
    EXPECT_EQ(host_mesh_draw(nullptr), 0);
}

TEST(HostMeshDraw, ClipRectangleLimitsDrawing)
{
    Scene scene;
    // The quad from -1 to 9 covers the whole 8 x 8 target, so the written area is exactly the
    // clip.
    scene.quad(scene.material(0), -1, -1, 9, 9, 2);
    MeshPtr mesh = scene.mesh();
    struct Case {
        int32_t x, y, w, h;
        int32_t x0, y0, x1, y1; // expected written area, end exclusive
    } cases[] = {
        {2, 2, 3, 3, 2, 2, 5, 5},   {0, 0, 0, 5, 0, 0, 8, 8},   // width 0: the whole target
        {3, 1, 4, -2, 0, 0, 8, 8},  {-2, -3, 4, 4, 0, 0, 4, 4}, // a negative origin counts as 0
        {6, 5, 10, 10, 6, 5, 8, 8},                             // cut at the target
        {8, 0, 4, 4, 0, 0, 0, 0},                               // outside: nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        Canvas canvas(mesh.get(), 8, 8);
        canvas.params.clip_x = c.x;
        canvas.params.clip_y = c.y;
        canvas.params.clip_width = c.w;
        canvas.params.clip_height = c.h;
        // Each pixel of the expected area is written once and counted once.
        EXPECT_EQ(canvas.draw(), (c.x1 - c.x0) * (c.y1 - c.y0));
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                EXPECT_EQ(canvas.at(x, y) == argb(255, 255, 255), x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1)
                    << x << "," << y;
    }
}

TEST(HostMeshDraw, AttachmentsDrawTheirListWithTheirMatrixAndOpacity)
{
    Scene scene;
    const uint32_t solid = scene.material(kHostMeshMatVertexColor);
    const uint32_t blend = scene.material(kHostMeshMatVertexColor | kHostMeshMatBlend);
    // List 0 is drawn by the limb made in mesh() with an opaque material, so it stays red.
    scene.quad(solid, 0, 0, 1, 1, 2, rgba(255, 0, 0)); // list 0: the limb, pixel (0, 0)
    scene.list("tool");
    // List 1, drawn only through attachments: one triangle over the centre of pixel (0, 0) alone (a
    // quad's diagonal would pass through the centre, and blending would reach it twice).
    scene.tri(blend, vertex(-0.4f, -0.4f, 2, 0, 0, rgba(0, 255, 0)), vertex(1.6f, -0.4f, 2, 0, 0, rgba(0, 255, 0)),
              vertex(-0.4f, 1.6f, 2, 0, 0, rgba(0, 255, 0)));
    MeshPtr mesh = scene.mesh();
    // Attachment k moves list 1 to pixel (k, 1); record 2 names no list and record 8 is past the limit.
    HostMeshAttachment att[9];
    // Each record uses the identity rotation, scale 1 and a translation of (k, 1, 0), moving the
    // triangle to pixel (k, 1).
    for (int k = 0; k < 9; k++) {
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {float(k), 1, 0};
        // Record 2 names list 5, which the mesh does not have, so nothing is drawn for it.
        att[k].display_list = k == 2 ? 5 : 1;
        host_mesh_matrix_compose(att[k].matrix, rot, 1.0f, t);
        // Record 3 halves the opacity: 255 * 0.5 over black gives green 128.
        att[k].opacity_scale = k == 3 ? 0.5f : 1.0f;
    }
    Canvas canvas(mesh.get(), 9, 2);
    canvas.params.attachments = att;
    // Nine records are passed; the one at index 8 is left out, so 7 of them draw: 0, 1 and 3 to 7.
    canvas.params.attachment_count = 9;
    // The limb writes pixel (0, 0) and each of the 7 drawn attachments writes one pixel.
    EXPECT_EQ(canvas.draw(), 1 + 7);
    // The limb's quad submits 2 triangles and each drawn attachment 1.
    EXPECT_EQ(canvas.stats.triangles_submitted, 2 + 7);
    EXPECT_EQ(hex(canvas.at(0, 0)), hex(argb(255, 0, 0)));
    EXPECT_EQ(hex(canvas.at(0, 1)), hex(argb(0, 255, 0)));
    EXPECT_EQ(hex(canvas.at(2, 1)), hex(argb(0, 0, 0)));
    EXPECT_EQ(hex(canvas.at(3, 1)), hex(argb(0, 128, 0))); // opacity scaled by one half
    EXPECT_EQ(hex(canvas.at(7, 1)), hex(argb(0, 255, 0)));
    EXPECT_EQ(hex(canvas.at(8, 1)), hex(argb(0, 0, 0)));

    // A negative count draws no attachments, leaving only the limb's pixel.
    canvas.params.attachment_count = -3; // no attachments
    // Clearing to black first makes the pixel count depend only on this draw.
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), argb(0, 0, 0));
    EXPECT_EQ(canvas.draw(), 1);
}

// A perspective projection: x / z and y / z, 16 pixels per unit around (16, 8).
void project_perspective(void *, float x, float y, float z, float *sx, float *sy)
{
    *sx = 16.0f + 16.0f * x / z;
    *sy = 8.0f + 16.0f * y / z;
}

TEST(HostMeshDraw, AttributesArePerspectiveCorrect)
{
    // A rectangle from x = -1 at z = 1 to x = 1 at z = 3 (the plane z = 2 + x), red running 0..1 with x.
    Scene scene;
    const uint32_t mat = scene.material(kHostMeshMatVertexColor);
    // a and d are at x -1, z 1 with red 0; b and c are at x 1, z 3 with red 255, so red grows with
    // x and the plane is z = 2 + x.
    const HostMeshVertex a = vertex(-1, -1, 1, 0, 0, rgba(0, 0, 0)), b = vertex(1, -1, 3, 0, 0, rgba(255, 0, 0));
    const HostMeshVertex c = vertex(1, 1, 3, 0, 0, rgba(255, 0, 0)), d = vertex(-1, 1, 1, 0, 0, rgba(0, 0, 0));
    scene.tri(mat, a, b, d);
    scene.tri(mat, b, c, d);
    MeshPtr mesh = scene.mesh();
    Canvas canvas(mesh.get(), 32, 16);
    canvas.params.project = project_perspective;
    // Lowered from the default so the vertices at z = 1 stay in front of the near plane.
    canvas.params.near_z = 0.5f;
    ASSERT_GT(canvas.draw(), 0);
    double worst_affine_gap = 0;
    // a projects to screen x 0 and b to 16 + 16 / 3, about 21.3; pixels 1 to 20 lie inside that
    // span.
    for (int px = 1; px < 21; px++) {
        // The view ray through the pixel centre meets the plane at x = 2u / (1 - u), u = x / z.
        const double u = (px + 0.5 - 16.0) / 16.0;
        // From x = u * z and z = 2 + x: x = u * (2 + x), so x = 2u / (1 - u); e.g. pixel 16 gives
        // u = 1/32 and x = 2/31, about 0.065.
        const double x = 2 * u / (1 - u);
        // Red maps x from -1 to 1 onto 0 to 255.
        const double expected = (x + 1) / 2 * 255;
        // Row 8 is the screen centre line where y is 0; the red byte is bits 16 to 23 of the
        // pixel.
        const double got = (canvas.at(px, 8) >> 16) & 0xFF;
        EXPECT_NEAR(got, expected, 1.5) << "pixel " << px;
        // What red would be if it ran linearly across the screen span from 0 to 16 + 16 / 3,
        // compared with the true value.
        worst_affine_gap = std::max(worst_affine_gap, std::fabs((px + 0.5) / (16 + 16.0 / 3) * 255 - expected));
    }
    // Only checking the gap shows that the ray test above separates correct interpolation from
    // screen-linear interpolation.
    EXPECT_GT(worst_affine_gap, 40); // screen-linear interpolation would be far off
}

// ---- golden pictures ----------------------------------------------------------------------------------

fs::path golden_dir()
{
    // The golden folder is a path fixed at build time by this macro.
    return fs::path(CORVANE_OVERLAYS_GOLDEN_DIR);
}

fs::path frames_dir()
{
    // Next to the folder returned by testsupport::cartridge_dir, so the pictures land inside the
    // build tree.
    return testsupport::cartridge_dir().parent_path() / "mesh-frames";
}

void save_png(const fs::path &path, const std::vector<uint32_t> &pixels, int32_t w, int32_t h)
{
    std::vector<uint8_t> bytes(pixels.size() * 4);
    for (size_t k = 0; k < pixels.size(); k++) {
        // Reorders each argb pixel into bytes red, green, blue, opacity, the order stb_image_write
        // expects for 4 channels.
        bytes[4 * k] = uint8_t(pixels[k] >> 16);
        bytes[4 * k + 1] = uint8_t(pixels[k] >> 8);
        bytes[4 * k + 2] = uint8_t(pixels[k]);
        bytes[4 * k + 3] = uint8_t(pixels[k] >> 24);
    }
    std::error_code ec;
    // A failure to create the folder is kept in ec instead of thrown; a failed write is then
    // reported by the check below.
    fs::create_directories(path.parent_path(), ec);
    // The row stride passed is w * 4 bytes, matching the packed bytes built above.
    EXPECT_NE(stbi_write_png(path.string().c_str(), w, h, 4, bytes.data(), w * 4), 0) << path;
}

// Compares with the golden picture within 1 per channel; on a mismatch writes what it got.
void expect_golden(const std::string &name, const std::vector<uint32_t> &pixels, int32_t w, int32_t h)
{
    const fs::path golden = golden_dir() / (name + ".png");
    int gw = 0, gh = 0, n = 0;
    // Requesting 4 channels makes stb_image return RGBA bytes whatever the file stores, so they
    // line up with got below.
    uint8_t *data = stbi_load(golden.string().c_str(), &gw, &gh, &n, 4);
    // A missing or unreadable file or a different size counts as a mismatch, so the first run with
    // no golden file writes the picture.
    bool same = data && gw == w && gh == h;
    for (size_t k = 0; same && k < pixels.size(); k++) {
        // Same reordering as save_png, so each channel is compared with its own.
        const uint8_t got[4] = {uint8_t(pixels[k] >> 16), uint8_t(pixels[k] >> 8), uint8_t(pixels[k]),
                                uint8_t(pixels[k] >> 24)};
        for (int ch = 0; ch < 4; ch++)
            same = same && std::abs(int(got[ch]) - int(data[4 * k + ch])) <= 1;
    }
    // stbi_load allocates the buffer, which is released with stbi_image_free.
    if (data)
        stbi_image_free(data);
    if (!same) {
        const fs::path out = frames_dir() / (name + ".png");
        save_png(out, pixels, w, h);
        ADD_FAILURE() << "differs from " << golden << "; drawn picture in " << out;
    }
}

TEST(HostMeshGolden, OverlappingShadedTriangles)
{
    // Vertex-coloured triangles crossing in depth, a blended one over them, 2 x 2 samples.
    Scene scene;
    const uint32_t vc = scene.material(kHostMeshMatVertexColor);
    // The blended material uses vertex opacity: 160, 40 and 100 at its corners, so the see-through
    // amount changes over the triangle.
    const uint32_t glass = scene.material(kHostMeshMatVertexColor | kHostMeshMatBlend);
    // The two opaque triangles vary in depth across their area (z 2 to 4 and 2 to 5), so which one
    // shows changes along where they cross.
    scene.tri(vc, vertex(2, 2, 2, 0, 0, rgba(255, 0, 0)), vertex(22, 4, 4, 0, 0, rgba(255, 255, 0)),
              vertex(6, 22, 2, 0, 0, rgba(255, 0, 255)));
    scene.tri(vc, vertex(10, 3, 3, 0, 0, rgba(0, 255, 0)), vertex(22, 20, 2, 0, 0, rgba(0, 255, 255)),
              vertex(3, 14, 5, 0, 0, rgba(0, 0, 255)));
    // At z 1 this triangle is in front of both others and blends over whatever is beneath.
    scene.tri(glass, vertex(0, 18, 1, 0, 0, rgba(255, 255, 255, 160)), vertex(23, 10, 1, 0, 0, rgba(255, 255, 255, 40)),
              vertex(16, 23, 1, 0, 0, rgba(255, 255, 255, 100)));
    MeshPtr mesh = scene.mesh();
    // A dark background that is not all 0, so uncovered pixels keep it.
    Canvas canvas(mesh.get(), 24, 24, argb(32, 32, 48));
    canvas.params.supersample = 2;
    ASSERT_GT(canvas.draw(), 0);
    expect_golden("shaded_triangles", canvas.pixels, 24, 24);
}

TEST(HostMeshGolden, TexturedQuadsNearestAndBilinear)
{
    // The same 4 x 4 checker on a sheared quad: nearest on the left, bilinear with mirrored wrap on the
    // right; keep-background leaves the empty corners transparent.
    Scene scene;
    std::vector<uint32_t> checker(16);
    for (int i = 0; i < 16; i++)
        checker[i] = ((i + i / 4) & 1) ? argb(240, 200, 40) : argb(30, 60, 160);
    const uint32_t nearest_tex = scene.texture(4, 4, kHostMeshWrapRepeat, kHostMeshWrapRepeat, 0, 0, checker);
    // Mirrored in s so the right quad's s from -2 to 2 shows the texture reflected; clamped in t.
    const uint32_t mirror_tex = scene.texture(4, 4, kHostMeshWrapMirror, kHostMeshWrapClamp, 0, 0, checker);
    const uint32_t nearest = scene.material(kHostMeshMatTextured, int32_t(nearest_tex));
    const uint32_t bilinear = scene.material(kHostMeshMatTextured | kHostMeshMatBilinear, int32_t(mirror_tex));
    // s and t run over one texture on the left; on the right s runs from -2 to 2, showing the mirror.
    auto sheared = [&](uint32_t mat, float x, float s0, float s1) {
        // The top edge is 8 wide and rises by 2 while the sides lean by 2 over 20 rows, so the
        // quad is sheared and texels are not pixel-aligned.
        const HostMeshVertex a = vertex(x + 3, 1, 2, s0, 0), b = vertex(x + 11, 3, 2, s1, 0);
        const HostMeshVertex c = vertex(x + 9, 23, 2, s1, 4), d = vertex(x + 1, 21, 2, s0, 4);
        scene.tri(mat, a, b, d);
        scene.tri(mat, b, c, d);
    };
    sheared(nearest, 0, 0, 4);
    // The second quad is moved 12 pixels right, into the right half of the 24-pixel target.
    sheared(bilinear, 12, -2, 2);
    MeshPtr mesh = scene.mesh();
    // An all-0 background, which keep-background leaves untouched where coverage is below one
    // half.
    Canvas canvas(mesh.get(), 24, 24, 0);
    // Three samples per axis, one of the allowed counts between 1 and 4.
    canvas.params.supersample = 3;
    canvas.params.keep_background = 1;
    ASSERT_GT(canvas.draw(), 0);
    expect_golden("textured_quads", canvas.pixels, 24, 24);
}

// A unit cube around the origin as one display list (12 triangles, outward normals).
void add_cube(Scene &scene, uint32_t mat, float half, uint32_t color)
{
    struct Face {
        // Axis 0, 1 or 2 is the face's normal axis, and sign is which side of the cube it is on.
        int axis, sign;
    } faces[] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}};
    for (const Face &f : faces) {
        // Corners of the face in an order whose winding is outward-facing under y-down screens.
        float p[4][3];
        // u and v are the two other axes in cyclic order, so the corner square spans the face.
        const int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
        const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; k++) {
            p[k][f.axis] = half * float(f.sign);
            p[k][u] = half * su[k];
            // Multiplying v by the sign reverses the corner order on the negative face, keeping
            // every face wound the same way seen from outside.
            p[k][v] = half * sv[k] * float(f.sign);
        }
        int8_t n[3] = {0, 0, 0};
        // The normal is 127 along the face axis, the largest value an int8_t holds, with the
        // face's sign.
        n[f.axis] = int8_t(127 * f.sign);
        auto vx = [&](int k) { return vertex(p[k][0], p[k][1], p[k][2], 0, 0, color, n[0], n[1], n[2]); };
        // Two triangles per face, split along the diagonal from corner 0 to corner 2: 12 triangles
        // for the cube.
        scene.tri(mat, vx(0), vx(2), vx(1));
        scene.tri(mat, vx(0), vx(3), vx(2));
    }
}

TEST(HostMeshGolden, LitSkeletonInAPose)
{
    // Three cubes on a chain of limbs (shoulder, elbow, hand) bent by the "reach" pose, lit from the upper
    // left, 4 x 4 samples, drawn with back faces culled.
    Scene scene;
    // Lit and tinted by colour A, with back faces culled so only faces towards the viewer are
    // shaded.
    const uint32_t lit = scene.material(
        kHostMeshMatLit | kHostMeshMatVertexColor | kHostMeshMatCullBack | kHostMeshMatColorA, -1, rgba(255, 200, 150));
    // Opened before any triangle, so the cube is list 0, the one all three limbs show.
    scene.list("cube");
    add_cube(scene, lit, 2.5f, rgba(255, 255, 255));
    // Limbs are added directly on the builder instead of through mesh(), which would add its own
    // root limb.
    HostMeshBuilder *b = scene.builder();
    const float t_root[3] = {7, 14, 20}, t_elbow[3] = {7, 0, 0}, t_hand[3] = {6, 0, 0};
    const float r_root[3] = {20, 30, 0}, r_other[3] = {0, 0, 0};
    // The parent of each limb is the one added before it (-1 for the root), making a chain of
    // three.
    host_mesh_builder_add_limb(b, -1, 0, t_root, r_root);
    host_mesh_builder_add_limb(b, 0, 0, t_elbow, r_other);
    host_mesh_builder_add_limb(b, 1, 0, t_hand, r_other);
    // Three rotations of three values each, one for each limb in order.
    const float reach[9] = {20, 30, -10, 0, 0, 50, 0, 40, 40};
    host_mesh_builder_add_pose(b, "reach", kZero3, reach, 3);
    const char *message = nullptr;
    // Loaded here because the limbs and pose are already in the builder.
    MeshPtr mesh = load(finish(b), &message);
    ASSERT_NE(mesh, nullptr) << message;
    Canvas canvas(mesh.get(), 32, 32, argb(20, 20, 20));
    canvas.params.pose = host_mesh_find_pose(mesh.get(), "reach");
    // The only pose added, so it must be found at index 0.
    ASSERT_EQ(canvas.params.pose, 0);
    canvas.params.supersample = 4;
    // Closer than the default near plane, so cube faces near the viewer are not clipped.
    canvas.params.near_z = 0.1f;
    const float light[3] = {-1, -1, -1}; // towards the light: upper left, in front
    std::memcpy(canvas.params.light_dir, light, sizeof(light));
    canvas.params.ambient = 0.25f;
    canvas.params.diffuse = 0.75f;
    ASSERT_GT(canvas.draw(), 0);
    // All three limbs of the chain are drawn, each showing the cube.
    EXPECT_EQ(canvas.stats.limbs_drawn, 3);
    expect_golden("lit_skeleton", canvas.pixels, 32, 32);
}

} // namespace
