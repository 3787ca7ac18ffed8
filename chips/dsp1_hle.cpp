// DSP-1 firmware-free command library. Every value is a 16-bit two's-complement word unless noted;
// products are formed in 32 bits (64 where a sum of squares needs it) and narrowed with low16, which
// keeps the low 16 bits. Shifts that may move a negative value left go through unsigned types, so no
// step depends on signed overflow. Threading: any thread (no state of its own).
#include "chips/dsp1_hle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------------
// Arithmetic helpers

int16_t low16(int64_t v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
}

int64_t shl64(int64_t v, int n)
{
    return static_cast<int64_t>(static_cast<uint64_t>(v) << n);
}

// The chip's fractional multiply: (a x b) >> 15, kept as 16 bits.
int16_t mul(int32_t a, int32_t b)
{
    return low16((a * b) >> 15);
}

// The library sine of an angle word, scaled to 32,768 and truncated toward 0 (saturating at both ends).
int32_t scaled_sine(int32_t angle)
{
    constexpr double kPi = 3.14159265358979323846;
    const double v = std::sin(low16(angle) * kPi / 32768.0) * 32768.0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<int32_t>(v);
}

// Linear step between two table angles: the low byte of the angle times pi, in 1/32768 units.
int32_t angle_step(int32_t magnitude)
{
    return ((magnitude & 0xFF) * 102944) >> 15;
}

struct Split {
    int32_t coef;
    int32_t exp;
};

// 1 / (c x 2^e) as a coefficient and exponent: a table seed refined by two Newton steps.
Split reciprocal(int32_t c, int32_t e)
{
    if (c == 0)
        return {0x7FFF, 47};
    if (c == -32768)
        return {-16384, 1 - e};
    const bool negative = c < 0;
    int32_t m = negative ? -c : c;
    while (m < 0x4000) {
        m <<= 1;
        e -= 1;
    }
    if (m == 0x4000) {
        if (!negative)
            return {0x7FFF, 1 - e};
        return {-16384, 1 - (e - 1)};
    }
    const uint32_t k = static_cast<uint32_t>(m - 0x4000) >> 7;
    const int32_t g = static_cast<int32_t>(std::min<uint32_t>(0x7FFF, (0x20002000u + 64u * k) / (0x4000u + 128u * k)));
    const int32_t g1 = low16(2 * (g + ((((m * g) >> 15) * -g) >> 15)));
    const int32_t g2 = g1 + ((((m * g1) >> 15) * -g1) >> 15);
    return {negative ? low16(2 * -g2) : low16(2 * g2), 1 - e};
}

struct Normal16 {
    int16_t coef;
    int32_t shift; // the exponent change is -shift
};

// Shifts a word left until its top two bits differ (15 for 0 and -1).
Normal16 normalise16(int32_t value)
{
    const int32_t v = low16(value);
    const int32_t folded = (v ^ (v >> 15)) & 0x7FFF;
    int32_t n = 15;
    if (folded != 0) {
        n = 0;
        while ((folded & (0x4000 >> n)) == 0)
            ++n;
    }
    return {low16(static_cast<uint32_t>(v) << n), n};
}

struct Normal32 {
    int16_t coef;
    int32_t shift;
};

// The top 16 significant bits of a 32-bit value, searching from bit (29 - first) downwards; the shift
// is 30 when no bit is found. A shift of 4 takes a small correction from the low bits, as the chip does.
Normal32 normalise32(uint32_t v, int32_t first)
{
    const int32_t sv = static_cast<int32_t>(v);
    const uint32_t folded = static_cast<uint32_t>(sv ^ (sv >> 31));
    int32_t i = first;
    while (i <= 29 && (folded & (1u << (29 - i))) == 0)
        ++i;
    int16_t coef = low16((static_cast<uint32_t>(v << i)) >> 15);
    if (i == 4)
        coef = low16(coef - static_cast<int32_t>((v & 0x7FFF) >> 11));
    return {coef, i};
}

// A coefficient and exponent back to a plain word, saturating upwards and flushing to 0 downwards.
int16_t clip(int32_t c, int32_t e)
{
    if (e > 0)
        return c > 0 ? 0x7FFF : c < 0 ? -32767 : 0;
    if (e == 0)
        return low16(c);
    if (-e >= 16)
        return 0;
    return low16(c >> -e);
}

// floor(sqrt(n)), exact for every 32-bit n.
uint32_t integer_root(uint32_t n)
{
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    while (r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return static_cast<uint32_t>(r);
}

uint32_t sum_of_squares(int32_t x, int32_t y, int32_t z)
{
    return static_cast<uint32_t>(x * x) + static_cast<uint32_t>(y * y) + static_cast<uint32_t>(z * z);
}

// ---------------------------------------------------------------------------------------------------
// Commands: `in` holds the shape's input count, `out` has room for the shape's output count.

struct Shape {
    uint8_t command;
    uint8_t inputs;
    uint8_t outputs;
};

// One row per supported command: its byte and its input and output word counts.
constexpr Shape kShapes[] = {
    {kDsp1CmdMultiply, 2, 1}, {kDsp1CmdMultiplyOdd, 2, 1}, {kDsp1CmdParameter, 7, 4}, {kDsp1CmdTriangle, 2, 2},
    {kDsp1CmdInverse, 2, 2},  {kDsp1CmdProject, 3, 3},     {kDsp1CmdRadius, 3, 2},    {kDsp1CmdRotate, 3, 2},
    {kDsp1CmdRaster, 1, 4},   {kDsp1CmdRange, 4, 1},       {kDsp1CmdDistance, 3, 1},  {kDsp1CmdNop, 0, 0},
};

const Shape *find_shape(uint8_t command)
{
    for (const Shape &s : kShapes) {
        if (s.command == command)
            return &s;
    }
    return nullptr;
}

void run_triangle(const int16_t *in, int16_t *out)
{
    out[0] = mul(dsp1_hle_sin(in[0]), in[1]);
    out[1] = mul(dsp1_hle_cos(in[0]), in[1]);
}

void run_inverse(const int16_t *in, int16_t *out)
{
    const Split r = reciprocal(in[0], in[1]);
    out[0] = low16(r.coef);
    out[1] = low16(r.exp);
}

void run_radius(const int16_t *in, int16_t *out)
{
    const uint32_t r = 2u * sum_of_squares(in[0], in[1], in[2]);
    out[0] = low16(r & 0xFFFF);
    out[1] = low16(r >> 16);
}

void run_rotate(const int16_t *in, int16_t *out)
{
    const int32_t s = dsp1_hle_sin(in[0]);
    const int32_t c = dsp1_hle_cos(in[0]);
    out[0] = low16(((in[2] * s) >> 15) + ((in[1] * c) >> 15));
    out[1] = low16(((in[2] * c) >> 15) - ((in[1] * s) >> 15));
}

void run_range(const int16_t *in, int16_t *out)
{
    const int64_t sum = static_cast<int64_t>(in[0]) * in[0] + static_cast<int64_t>(in[1]) * in[1] +
                        static_cast<int64_t>(in[2]) * in[2] - static_cast<int64_t>(in[3]) * in[3];
    out[0] = low16(sum >> 15);
}

// Whether the chip's normalisation of a sum of squares finds a position in its square-root table: a set
// bit at or below bit 29 of the sign-folded value, and a position of 16..63. Every sum below 2^30 (every
// length that fits in a word) has one; some larger sums do not, and the command refuses those.
bool distance_has_table_position(uint32_t v)
{
    const int32_t sv = static_cast<int32_t>(v);
    const uint32_t folded = static_cast<uint32_t>(sv ^ (sv >> 31));
    int32_t i = 0;
    int32_t c;
    if (folded & (1u << 29)) {
        c = low16(v >> 15);
    } else {
        i = 1;
        while (i <= 29 && (folded & (1u << (29 - i))) == 0)
            ++i;
        if (i > 29)
            return false;
        c = low16(static_cast<uint32_t>(v << i) >> 15);
        if (i == 4)
            c = low16(c - static_cast<int32_t>((v & 0x7FFF) >> 11));
        else if (i & 1)
            c >>= 1;
    }
    const int32_t p = c >> 9;
    return p >= 16 && p <= 63;
}

// The length rounded down, as the chip's other results are. The root is taken exactly: reading a root
// table with linear steps between its entries lands up to five units short of the true length. A
// length that does not fit in a word saturates, as clipped results of the other commands do.
bool run_distance(const int16_t *in, int16_t *out)
{
    const uint32_t v = sum_of_squares(in[0], in[1], in[2]);
    if (v == 0) {
        out[0] = 0;
        return true;
    }
    if (!distance_has_table_position(v))
        return false;
    out[0] = low16(std::min<uint32_t>(integer_root(v), 0x7FFF));
    return true;
}

bool run_parameter(Dsp1HleState *st, const int16_t *in, int16_t *out)
{
    const int16_t fx = in[0], fy = in[1], fz = in[2], lfe = in[3], les = in[4], aas = in[5], azs = in[6];
    st->valid = 0;
    if (static_cast<uint16_t>(azs + 0x3800) > 0x7000)
        return false;

    st->sinAas = dsp1_hle_sin(aas);
    st->cosAas = dsp1_hle_cos(aas);
    st->sinAzs = dsp1_hle_sin(azs);
    st->cosAzs = dsp1_hle_cos(azs);
    st->nx = mul(low16(-st->sinAas), st->sinAzs);
    st->ny = mul(st->sinAzs, st->cosAas);
    st->nz = mul(st->cosAzs, 0x7FFF);

    int16_t cx = low16(fx + mul(lfe, st->nx));
    int16_t cy = low16(fy + mul(st->ny, lfe));
    const int16_t cz = low16(mul(lfe, st->nz) + fz);
    st->gx = low16(cx - mul(st->nx, les));
    st->gy = low16(cy - mul(les, st->ny));
    st->gz = low16(cz - mul(les, st->nz));

    const Normal16 les_n = normalise16(les);
    st->lesCoef = les_n.coef;
    st->lesExp = low16(-les_n.shift);
    st->les = les;
    const Normal16 centre = normalise16(cz);
    st->centreCoef = centre.coef;
    st->centreExp = low16(-centre.shift);

    // Move the centre along the ground by the height over the zenith's cosine.
    const Split sec = reciprocal(st->cosAzs, 0);
    const Normal16 t = normalise16((st->centreCoef * sec.coef) >> 15);
    const int32_t k = clip(t.coef, sec.exp + st->centreExp - t.shift);
    const int32_t w = (k * st->sinAzs) >> 15;
    cx = low16(cx + ((st->sinAas * w) >> 15));
    cy = low16(cy - ((st->cosAas * w) >> 15));

    st->vOffset = mul(les, st->cosAzs);
    const Split csc = reciprocal(st->sinAzs, 0);
    const Normal16 v1 = normalise16(st->vOffset);
    const Normal16 v2 = normalise16((v1.coef * csc.coef) >> 15);
    out[0] = 0;
    out[1] = clip(low16(-v2.coef), csc.exp - v1.shift - v2.shift);
    out[2] = cx;
    out[3] = cy;

    st->secCoef = low16(sec.coef);
    st->secExp = low16(sec.exp);
    st->valid = 1;
    return true;
}

bool run_project(const Dsp1HleState *st, const int16_t *in, int16_t *out)
{
    if (!st || !st->valid)
        return false;
    // The three differences fit in 17 bits, so the search starts one bit lower than usual.
    const int32_t diff[3] = {in[0] - st->gx, in[1] - st->gy, in[2] - st->gz};
    int32_t coef[3];
    int32_t exp[3];
    for (int k = 0; k < 3; ++k) {
        const Normal32 n = normalise32(static_cast<uint32_t>(diff[k]), 1);
        coef[k] = n.coef >> 1;
        exp[k] = n.shift - 1;
    }
    const int32_t r = std::min({exp[0], exp[1], exp[2]});
    int32_t p[3];
    for (int k = 0; k < 3; ++k) {
        const int32_t s = exp[k] - r;
        p[k] = s == 0 ? (coef[k] * 0x7FFF) >> 15 : s <= 15 ? coef[k] >> s : 0;
    }

    const int16_t q = low16(-(((st->nx * p[0]) >> 15) + ((st->ny * p[1]) >> 15) + ((st->nz * p[2]) >> 15)));
    const int32_t u = 16 - r;
    const int64_t a = u >= 0 ? shl64(q, u) : static_cast<int64_t>(q) >> -u;
    const uint32_t les_u = static_cast<uint16_t>(st->les);
    const uint32_t denominator = a == -1 ? les_u : les_u + static_cast<uint32_t>(static_cast<uint64_t>(a >> 1));

    const Normal32 dn = normalise32(denominator, 0);
    const int32_t d = dn.shift - 15;
    const Split inv = reciprocal(dn.coef, 0);
    const int32_t scale = mul(inv.coef, st->lesCoef);

    const int32_t h_sum = low16(mul(mul(st->cosAas, 0x7FFF), p[0]) + mul(mul(st->sinAas, 0x7FFF), p[1]));
    const Normal16 h = normalise16((h_sum * scale) >> 15);
    out[0] = clip(h.coef, st->lesExp + u + d - h.shift);

    const int32_t v_sum = low16(mul(mul(low16(-st->sinAas), st->cosAzs), p[0]) +
                                mul(mul(st->cosAzs, st->cosAas), p[1]) + mul(mul(low16(-st->sinAzs), 0x7FFF), p[2]));
    const Normal16 v = normalise16((v_sum * scale) >> 15);
    out[1] = clip(v.coef, st->lesExp + u + d - v.shift);

    const Normal16 m = normalise16(scale);
    out[2] = clip(m.coef, inv.exp + st->lesExp + d - 7 - m.shift);
    return true;
}

bool run_raster(const Dsp1HleState *st, const int16_t *in, int16_t *out)
{
    if (!st || !st->valid)
        return false;
    const Split rc = reciprocal(low16(mul(in[0], st->sinAzs) + st->vOffset), 7);
    const int32_t e = rc.exp + st->centreExp;
    const int32_t e1 = e + st->secExp;

    const int32_t t = (rc.coef * st->centreCoef) >> 15;
    const Normal16 n = normalise16(t);
    const int32_t k = clip(n.coef, e - n.shift);
    const int32_t t2 = (st->secCoef * low16(t)) >> 15;
    const Normal16 n2 = normalise16(t2);
    const int32_t k2 = clip(n2.coef, e1 - n2.shift);

    out[0] = low16((st->cosAas * k) >> 15);
    out[1] = low16((-st->sinAas * k2) >> 15);
    out[2] = low16((st->sinAas * k) >> 15);
    out[3] = low16((st->cosAas * k2) >> 15);
    return true;
}

bool run_command(Dsp1HleState *st, uint8_t command, const int16_t *in, int16_t *out)
{
    switch (command) {
    case kDsp1CmdMultiply:
        out[0] = mul(in[0], in[1]);
        return true;
    case kDsp1CmdMultiplyOdd:
        out[0] = low16(mul(in[0], in[1]) | 1);
        return true;
    case kDsp1CmdTriangle:
        run_triangle(in, out);
        return true;
    case kDsp1CmdInverse:
        run_inverse(in, out);
        return true;
    case kDsp1CmdRadius:
        run_radius(in, out);
        return true;
    case kDsp1CmdRotate:
        run_rotate(in, out);
        return true;
    case kDsp1CmdRange:
        run_range(in, out);
        return true;
    case kDsp1CmdDistance:
        return run_distance(in, out);
    case kDsp1CmdParameter:
        return st && run_parameter(st, in, out);
    case kDsp1CmdProject:
        return run_project(st, in, out);
    case kDsp1CmdRaster:
        return run_raster(st, in, out);
    case kDsp1CmdNop:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Sine and cosine: a 256-entry-step table of the library sine, interpolated linearly over the low byte.

int16_t dsp1_hle_sin(int16_t angle)
{
    if (angle == -32768)
        return 0;
    const bool negative = angle < 0;
    const int32_t x = negative ? -angle : angle;
    const int32_t d = angle_step(x);
    int32_t r = scaled_sine(x & 0xFF00) + ((scaled_sine((x & 0xFF00) + 0x4000) * d) >> 15);
    r = std::min(r, 32767);
    return low16(negative ? -r : r);
}

int16_t dsp1_hle_cos(int16_t angle)
{
    if (angle == -32768)
        return -32768;
    const int32_t x = angle < 0 ? -angle : angle;
    const int32_t d = angle_step(x);
    int32_t r = scaled_sine((x & 0xFF00) + 0x4000) - ((scaled_sine(x & 0xFF00) * d) >> 15);
    if (r < -32768)
        r = -32767;
    return low16(r);
}

// ---------------------------------------------------------------------------------------------------
// Entry points

int dsp1_hle_command_shape(uint8_t command, uint32_t *inputs, uint32_t *outputs)
{
    const Shape *shape = find_shape(command);
    if (!shape)
        return 0;
    if (inputs)
        *inputs = shape->inputs;
    if (outputs)
        *outputs = shape->outputs;
    return 1;
}

int dsp1_hle_execute_state(Dsp1HleState *state, uint8_t command, const uint16_t *inputs, uint32_t input_count,
                           uint16_t *outputs, uint32_t output_capacity, uint32_t *output_count)
{
    if (output_count)
        *output_count = 0;
    const Shape *shape = find_shape(command);
    if (!shape || !inputs || !outputs || input_count != shape->inputs || output_capacity < shape->outputs)
        return 0;
    int16_t in[kDsp1HleMaxInputs] = {};
    int16_t out[kDsp1HleMaxOutputs] = {};
    for (uint32_t k = 0; k < input_count; ++k)
        in[k] = static_cast<int16_t>(inputs[k]);
    if (!run_command(state, command, in, out))
        return 0;
    for (uint32_t k = 0; k < shape->outputs; ++k)
        outputs[k] = static_cast<uint16_t>(out[k]);
    if (output_count)
        *output_count = shape->outputs;
    return 1;
}

int dsp1_hle_execute(uint8_t command, const uint16_t *inputs, uint32_t input_count, uint16_t *outputs,
                     uint32_t output_capacity, uint32_t *output_count)
{
    return dsp1_hle_execute_state(nullptr, command, inputs, input_count, outputs, output_capacity, output_count);
}

void dsp1_hle_state_reset(Dsp1HleState *state)
{
    if (state)
        std::memset(state, 0, sizeof(*state));
}
