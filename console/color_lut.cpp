// Colour LUT: screen-emulation tables for 15-bit console colours. The table for a screen kind is built
// once per setup in double precision (source primaries to XYZ to sRGB primaries, the screen's gamma,
// scale and black level, then the sRGB transfer curve) and mapping is one lookup per pixel.
// Threading: one thread builds and maps; there is no lock.
#include "console/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/platform_switches.h"

namespace {

constexpr size_t kLutEntries = 32768;

// Chromaticities as eight values: red x, y, green x, y, blue x, y, white x, y.
using Chromaticities = double[8];

// The target: sRGB primaries with the D65 white point.
const Chromaticities kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};

struct ScreenModel {
    Chromaticities primaries;
    double gamma;
    double scale;      // peak of the linear signal
    double blackLevel; // floor of the encoded output
};

// By kind 1-3: CRT, composite, Trinitron.
const ScreenModel kModels[3] = {
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.4, 0.92, 0.004},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.5, 0.9, 0.012},
    {{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.35, 0.95, 0.002},
};

const char *const kAcceptedNames[4] = {"raw", "crt", "composite", "trinitron"};
const char *const names[4] = {"Raw", "CRT", "Composite", "Trinitron"};

uint32_t *g_lut = nullptr; // kLutEntries entries once built, kept for the process
int32_t g_active = 0;
void *(*s_allocate)(size_t) = nullptr; // null: std::malloc

struct Matrix3 {
    double m[3][3];
};

Matrix3 multiply(const Matrix3 &a, const Matrix3 &b)
{
    Matrix3 r = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Inverse by cofactors over the determinant.
Matrix3 inverse(const Matrix3 &a)
{
    const double(&m)[3][3] = a.m;
    Matrix3 c;
    c.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    c.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    c.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    c.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    c.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    c.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    c.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const double det = m[0][0] * c.m[0][0] + m[0][1] * c.m[1][0] + m[0][2] * c.m[2][0];
    for (auto &row : c.m)
        for (double &v : row)
            v /= det;
    return c;
}

// RGB to XYZ for a set of primaries: the primaries' XYZ (Y = 1) as columns, each column scaled so that
// RGB (1, 1, 1) lands on the white point.
Matrix3 rgb_to_xyz(const Chromaticities &c)
{
    Matrix3 p;
    for (int i = 0; i < 3; ++i) {
        const double x = c[2 * i], y = c[2 * i + 1];
        p.m[0][i] = x / y;
        p.m[1][i] = 1.0;
        p.m[2][i] = (1.0 - x - y) / y;
    }
    const double wx = c[6], wy = c[7];
    const double w[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
    const Matrix3 inv = inverse(p);
    for (int i = 0; i < 3; ++i) {
        const double s = inv.m[i][0] * w[0] + inv.m[i][1] * w[1] + inv.m[i][2] * w[2];
        for (int r = 0; r < 3; ++r)
            p.m[r][i] *= s;
    }
    return p;
}

uint32_t encode(double t, double blackLevel)
{
    double base = t < 0 ? blackLevel : std::fmin(t, 1.0) * (1.0 - blackLevel) + blackLevel;
    double encoded;
    if (base >= 1.0)
        encoded = 1.0;
    else if (base <= 0.0031308)
        encoded = 12.92 * base;
    else
        encoded = 1.055 * std::pow(base, 1.0 / 2.4) - 0.055;
    return static_cast<uint32_t>(std::fmin(1.0, encoded) * 255.0 + 0.5);
}

bool build(int32_t kind)
{
    if (kind < kSnesColorLutCrt || kind > kSnesColorLutTrinitron)
        return false;
    if (!g_lut) {
        void *memory = (s_allocate ? s_allocate : std::malloc)(kLutEntries * sizeof(uint32_t));
        if (!memory) {
            g_active = 0;
            return false;
        }
        g_lut = static_cast<uint32_t *>(memory);
    }
    const ScreenModel &model = kModels[kind - 1];
    const Matrix3 toSrgb = multiply(inverse(rgb_to_xyz(kSrgb)), rgb_to_xyz(model.primaries));
    for (uint32_t i = 0; i < kLutEntries; ++i) {
        const double in[3] = {(i & 31) / 31.0, ((i >> 5) & 31) / 31.0, (i >> 10) / 31.0};
        double linear[3];
        for (int k = 0; k < 3; ++k)
            linear[k] = std::fmin(1.0, std::pow(in[k], model.gamma) * model.scale);
        uint32_t bytes[3];
        for (int k = 0; k < 3; ++k) {
            const double t = toSrgb.m[k][0] * linear[0] + toSrgb.m[k][1] * linear[1] + toSrgb.m[k][2] * linear[2];
            bytes[k] = encode(t, model.blackLevel);
        }
        g_lut[i] = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
    }
    return true;
}

} // namespace

int32_t snes_color_lut_kind_from_name(const char *name, int32_t *kind)
{
    if (!name)
        return 0;
    for (int32_t k = 0; k < 4; ++k) {
        if (std::strcmp(name, kAcceptedNames[k]) == 0) {
            if (kind)
                *kind = k;
            return 1;
        }
    }
    return 0;
}

const char *snes_color_lut_kind_name(int32_t kind)
{
    return kind >= 0 && kind <= kSnesColorLutTrinitron ? names[kind] : names[kSnesColorLutRaw];
}

int32_t snes_color_lut_setup_kind(int32_t kind)
{
    g_active = 0;
    if (kind == kSnesColorLutRaw)
        return 0;
    if (!build(kind))
        return -1;
    g_active = 1;
    return 1;
}

int32_t snes_color_lut_setup()
{
    int32_t kind = kSnesColorLutRaw;
    if (!snes_color_lut_kind_from_name(g_switches.screen, &kind) || kind == kSnesColorLutRaw)
        return 0;
    g_active = 0;
    if (!build(kind))
        return 0;
    g_active = 1;
    return 1;
}

int32_t snes_color_lut_active()
{
    return g_active;
}

void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count)
{
    if (!g_active || !g_lut) {
        if (src != dst && count != 0)
            std::memmove(dst, src, count * sizeof(uint32_t));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = src[i];
        const uint32_t index = ((p >> 19) & 0x1F) | ((p >> 6) & 0x3E0) | ((p << 7) & 0x7C00);
        dst[i] = (p & 0xFF000000u) | g_lut[index];
    }
}

void snes_color_lut_reset_for_test(void *(*allocate)(size_t bytes))
{
    std::free(g_lut);
    g_lut = nullptr;
    g_active = 0;
    s_allocate = allocate;
}
