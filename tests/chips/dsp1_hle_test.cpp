// DSP-1 firmware-free command library: the known vectors as one table, the refusals, and the arithmetic
// against plain reference computations (double-precision trigonometry, exact integer sums) over many
// inputs.
#include "chips/dsp1_hle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Angles are 16-bit words where 32768 units make half a turn, so a word a maps to a * kPi / 32768
// radians.
constexpr double kPi = 3.14159265358979323846;

// One call's outcome: the library's return value, the count it reported, and the output words cut
// down to that count.
struct Result {
    int ok = 0;
    uint32_t count = 0;
    std::vector<uint16_t> out;
};

// Runs one command through dsp1_hle_execute_state with sentinels around it. The four output slots
// start as 0xEEEE and the count as 99, so a call that writes less than it claims, or leaves the
// count alone, shows up. Inputs go through a 7-word buffer, the largest input shape (command
// 0x02). The capacity defaults to 4, the largest output shape. On a refusal the outputs are cut to
// nothing, so comparisons see an empty vector rather than leftover sentinels.
Result execute(Dsp1HleState *state, uint8_t command, std::vector<uint16_t> in, uint32_t capacity = 4)
{
    Result r;
    r.out.assign(4, 0xEEEE);
    r.count = 99;
    uint16_t words[7] = {};
    std::copy(in.begin(), in.end(), words);
    r.ok = dsp1_hle_execute_state(state, command, words, static_cast<uint32_t>(in.size()), r.out.data(), capacity,
                                  &r.count);
    r.out.resize(r.ok ? r.count : 0);
    return r;
}

// The stateless form, for commands that keep no view; as RefusalsLeaveCountZero shows, a null
// state makes 0x02 refuse.
Result execute(uint8_t command, std::vector<uint16_t> in)
{
    return execute(nullptr, command, std::move(in));
}

// Wraps a signed value into a word by two's complement, so w(-0x4000) is 0xC000 and w(-1) is
// 0xFFFF.
uint16_t w(int v)
{
    return static_cast<uint16_t>(v);
}

// A view that every geometry test can use: the zenith well inside the accepted range.
std::vector<uint16_t> sample_view()
{
    // Seven inputs of command 0x02. The tests treat index 5 as the azimuth and index 6 as the
    // zenith, which must stay within -0x3800..0x3800 for the view to be accepted.
    return {0x0EE0, 0x0A00, 0x0100, 0x0300, 0x0200, 0x00C0, 0x1800};
}

TEST(Dsp1Hle, ShapesOfEveryCommand)
{
    struct Row {
        uint8_t command;
        uint32_t inputs, outputs;
    };
    // Each row gives a supported command byte with its input and output word counts; 0x80 takes
    // and gives nothing.
    const Row rows[] = {{0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x10, 2, 2}, {0x06, 3, 3},
                        {0x08, 3, 2}, {0x0C, 3, 2}, {0x0A, 1, 4}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0}};
    int supported = 0;
    // Every byte from 0 to 255 is queried. A supported byte missing from the table fails the
    // listed check, and the total must come to the table's 12.
    for (int c = 0; c < 256; ++c) {
        // 77 is a sentinel: a refused byte must leave the input count untouched.
        uint32_t in = 77, out = 77;
        const int ok = dsp1_hle_command_shape(static_cast<uint8_t>(c), &in, &out);
        supported += ok;
        if (!ok) {
            EXPECT_EQ(in, 77u) << c;
            continue;
        }
        bool listed = false;
        for (const Row &row : rows) {
            if (row.command != c)
                continue;
            listed = true;
            EXPECT_EQ(in, row.inputs) << c;
            EXPECT_EQ(out, row.outputs) << c;
        }
        EXPECT_TRUE(listed) << c;
    }
    EXPECT_EQ(supported, 12);
    // Null pointers for the counts are accepted, and the byte is still reported as supported.
    EXPECT_EQ(dsp1_hle_command_shape(0x02, nullptr, nullptr), 1);
}

TEST(Dsp1Hle, KnownVectors)
{
    struct Row {
        const char *name;
        uint8_t command;
        std::vector<uint16_t> in;
        std::vector<uint16_t> out;
    };
    // Words are signed fixed point with 0x4000 = 0.5 and 0x8000 = -1.0: 0.5 x 0.5 gives 0x2000
    // (0.25), and 0x20 forces the low bit, giving 0x2001. The inverse returns a mantissa and an
    // exponent: 1/0.5 comes out as 0x7FFF (just under 1.0) times 2^1, and 1/-1.0 as -0.5 times
    // 2^1. The radius is twice the sum of squares as two words, low first: 2 x 0x4000^2 =
    // 0x20000000. Rotate by 0 multiplies by cos = 32767 and shifts by 15, so 0x1234 truncates to
    // 0x1233 while -0x0800 floors back to -0x0800.
    const Row rows[] = {
        {"multiply", 0x00, {0x4000, 0x4000}, {0x2000}},
        {"multiply, odd result", 0x20, {0x4000, 0x4000}, {0x2001}},
        {"multiply by -1.0", 0x00, {0x8000, 0x4000}, {w(-0x4000)}},
        {"inverse of 0", 0x10, {0, 5}, {0x7FFF, 47}},
        {"inverse of 0.5", 0x10, {0x4000, 0}, {0x7FFF, 1}},
        {"inverse of -1.0", 0x10, {0x8000, 0}, {w(-16384), 1}},
        {"inverse of -0.5", 0x10, {w(-0x4000), 0}, {w(-16384), 2}},
        {"radius", 0x08, {0x4000, 0, 0}, {0x0000, 0x2000}},
        {"distance of 0", 0x28, {0, 0, 0}, {0}},
        {"range at the sphere", 0x18, {0x1000, 0, 0, 0x1000}, {0}},
        {"triangle at angle 0", 0x04, {0, 0x4000}, {0, 0x3FFF}},
        {"rotate by 0", 0x0C, {0, 0x1234, w(-0x0800)}, {0x1233, w(-0x0800)}},
        {"no operation", 0x80, {}, {}},
    };
    for (const Row &row : rows) {
        const Result r = execute(row.command, row.in);
        EXPECT_EQ(r.ok, 1) << row.name;
        EXPECT_EQ(r.count, row.out.size()) << row.name;
        EXPECT_EQ(r.out, row.out) << row.name;
    }

    struct Angle {
        int16_t angle;
        int16_t sin, cos;
    };
    // At -32768, half a turn, the sine is 0 and the cosine reaches the most negative word rather
    // than -32767.
    const Angle angles[] = {{0, 0, 32767}, {0x4000, 32767, 0}, {-32768, 0, -32768}};
    for (const Angle &a : angles) {
        EXPECT_EQ(dsp1_hle_sin(a.angle), a.sin) << a.angle;
        EXPECT_EQ(dsp1_hle_cos(a.angle), a.cos) << a.angle;
    }
}

TEST(Dsp1Hle, RefusalsLeaveCountZero)
{
    Dsp1HleState state{};
    uint16_t in[7] = {};
    uint16_t out[4] = {};
    uint32_t count = 5;
    struct Row {
        const char *name;
        Dsp1HleState *state;
        uint8_t command;
        const uint16_t *in;
        uint32_t in_count;
        uint16_t *out;
        uint32_t capacity;
    };
    const Row rows[] = {
        {"unsupported byte", &state, 0x01, in, 0, out, 4},
        {"too few inputs", &state, 0x00, in, 1, out, 4},
        {"too many inputs", &state, 0x00, in, 3, out, 4},
        {"too little room", &state, 0x04, in, 2, out, 1},
        {"null inputs", &state, 0x00, nullptr, 2, out, 4},
        {"null outputs", &state, 0x00, in, 2, nullptr, 4},
        {"parameter without a state", nullptr, 0x02, in, 7, out, 4},
        {"project after a reset", &state, 0x06, in, 3, out, 4},
        {"raster after a reset", &state, 0x0A, in, 1, out, 4},
    };
    for (const Row &row : rows) {
        count = 5;
        EXPECT_EQ(dsp1_hle_execute_state(row.state, row.command, row.in, row.in_count, row.out, row.capacity, &count),
                  0)
            << row.name;
        EXPECT_EQ(count, 0u) << row.name;
    }
    // Without an out pointer for the count the result alone reports.
    EXPECT_EQ(dsp1_hle_execute_state(&state, 0x00, in, 2, out, 4, nullptr), 1);
    EXPECT_EQ(dsp1_hle_execute(0x02, in, 7, out, 4, &count), 0);
}

TEST(Dsp1Hle, ParameterAcceptsZenithUpTo0x3800AndValidatesTheState)
{
    Dsp1HleState state{};
    std::vector<uint16_t> view = sample_view();
    struct Row {
        int azs;
        int ok;
    };
    const Row rows[] = {{0x3800, 1}, {-0x3800, 1}, {0, 1}, {0x3801, 0}, {-0x3801, 0}, {0x7FFF, 0}, {-0x8000, 0}};
    for (const Row &row : rows) {
        view[6] = w(row.azs);
        const Result r = execute(&state, 0x02, view);
        EXPECT_EQ(r.ok, row.ok) << row.azs;
        EXPECT_EQ(state.valid, row.ok) << row.azs;
        // A refused view leaves project and raster refused too.
        EXPECT_EQ(execute(&state, 0x0A, {0x40}).ok, row.ok) << row.azs;
        EXPECT_EQ(execute(&state, 0x06, {0x0100, 0x0200, 0x0000}).ok, row.ok) << row.azs;
    }
    view[6] = 0x1000;
    ASSERT_EQ(execute(&state, 0x02, view).ok, 1);
    dsp1_hle_state_reset(&state);
    const std::vector<uint8_t> zero(sizeof(state), 0);
    EXPECT_EQ(std::memcmp(&state, zero.data(), sizeof(state)), 0);
    EXPECT_EQ(execute(&state, 0x0A, {0x40}).ok, 0);
}

TEST(Dsp1Hle, SineAndCosineFollowTheCircle)
{
    // Each 256-unit cell steps along the slope at its start, which drifts up to (step^2 / 2) x 32768, about
    // 10 units, from the true curve by the cell's end.
    int worst = 0;
    // A step of 7 is coprime with the 256-unit cells, so the samples fall at every offset within a
    // cell and reach the worst drift. Each result is compared with the double-precision value
    // scaled by 32767 and rounded.
    for (int a = -32768; a < 32768; a += 7) {
        const double radians = a * kPi / 32768.0;
        const int s = dsp1_hle_sin(static_cast<int16_t>(a));
        const int c = dsp1_hle_cos(static_cast<int16_t>(a));
        worst = std::max(worst, std::abs(s - static_cast<int>(std::lround(std::sin(radians) * 32767.0))));
        worst = std::max(worst, std::abs(c - static_cast<int>(std::lround(std::cos(radians) * 32767.0))));
        // -(-32768) does not fit in an int16_t, so the symmetry checks skip that angle.
        if (a != -32768) {
            EXPECT_EQ(dsp1_hle_sin(static_cast<int16_t>(-a)), -s) << a; // odd
            EXPECT_EQ(dsp1_hle_cos(static_cast<int16_t>(-a)), c) << a;  // even
        }
    }
    EXPECT_LE(worst, 12);
}

TEST(Dsp1Hle, ArithmeticCommandsMatchAReference)
{
    // A fixed seed keeps the 4000 cases the same on every run.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> word(-32768, 32767);
    for (int k = 0; k < 4000; ++k) {
        const int x = word(rng), y = word(rng), z = word(rng), r = word(rng);

        // Reference multiply: the exact 64-bit product shifted right by 15, then wrapped to a
        // word. For x = y = -32768 that is 2^30 >> 15 = 32768, which wraps to 0x8000.
        const int64_t product = static_cast<int64_t>(x) * y;
        EXPECT_EQ(execute(0x00, {w(x), w(y)}).out[0], w(static_cast<int>(product >> 15)));
        EXPECT_EQ(execute(0x20, {w(x), w(y)}).out[0], w(static_cast<int>(product >> 15) | 1));

        // The sum of three squares reaches 3 x 2^30, and twice that exceeds 32 bits, so the
        // reference radius is taken modulo 2^32 before it is split into low and high words.
        const uint64_t squares = static_cast<uint64_t>(int64_t{x} * x + int64_t{y} * y + int64_t{z} * z);
        const uint32_t radius = static_cast<uint32_t>(2 * squares);
        EXPECT_EQ(execute(0x08, {w(x), w(y), w(z)}).out, (std::vector<uint16_t>{w(radius & 0xFFFF), w(radius >> 16)}));

        // The range is the sum of squares minus r squared, shifted by 15 and wrapped to a word; it
        // is signed, so a point inside the sphere gives a negative range.
        const int64_t range = static_cast<int64_t>(squares) - int64_t{r} * r;
        EXPECT_EQ(execute(0x18, {w(x), w(y), w(z), w(r)}).out[0], w(static_cast<int>(range >> 15)));

        // Rotation and the triangle agree with floating point within the sine's drift (two terms for rotate).
        const double angle = x * kPi / 32768.0;
        // y and z are halved so the rotated pair, at most about 1.41 x 16384 long, still fits in a
        // word. Each output has two sine terms, hence twice the triangle's tolerance of 12.
        const Result rot = execute(0x0C, {w(x), w(y / 2), w(z / 2)});
        const double x2 = (z / 2) * std::sin(angle) + (y / 2) * std::cos(angle);
        const double y2 = (z / 2) * std::cos(angle) - (y / 2) * std::sin(angle);
        EXPECT_NEAR(static_cast<int16_t>(rot.out[0]), x2, 24.0) << x << " " << y << " " << z;
        EXPECT_NEAR(static_cast<int16_t>(rot.out[1]), y2, 24.0) << x << " " << y << " " << z;
        const Result tri = execute(0x04, {w(x), w(r)});
        EXPECT_NEAR(static_cast<int16_t>(tri.out[0]), r * std::sin(angle), 12.0) << x << " " << r;
        EXPECT_NEAR(static_cast<int16_t>(tri.out[1]), r * std::cos(angle), 12.0) << x << " " << r;
    }
}

TEST(Dsp1Hle, InverseIsTheReciprocal)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> word(-32768, 32767);
    std::uniform_int_distribution<int> exponent(-8, 8);
    // For a random mantissa c and exponent e in -8..8, the value c/32768 x 2^e times the returned
    // mantissa and exponent, read the same way, must be 1 within 0.0005. c = 0 is skipped because
    // its inverse saturates, as the known vectors show.
    for (int k = 0; k < 20000; ++k) {
        const int c = word(rng);
        const int e = exponent(rng);
        if (c == 0)
            continue;
        const Result r = execute(0x10, {w(c), w(e)});
        ASSERT_EQ(r.ok, 1);
        const double value = std::ldexp(c / 32768.0, e);
        const double inverse = std::ldexp(static_cast<int16_t>(r.out[0]) / 32768.0, static_cast<int16_t>(r.out[1]));
        EXPECT_NEAR(inverse * value, 1.0, 0.0005) << c << " " << e;
    }
}

// The distance is the true length rounded down (one unit, as for the other commands' truncated results).
TEST(Dsp1Hle, DistanceIsTheLengthOfTheVector)
{
    struct Row {
        int x, y, z;
        uint16_t length;
    };
    // Exact cases: the 3-4-5 triangle and its scaled form, (1,1,1) whose length of 1.73 truncates
    // to 1, and the largest word.
    const Row rows[] = {
        {10000, 0, 0, 10000}, {20000, 0, 0, 20000}, {5000, 0, 0, 5000}, {0, -10000, 0, 10000},
        {3, 4, 0, 5},         {0x300, 0x400, 0, 0x500}, {1, 1, 1, 1},   {32767, 0, 0, 32767},
        {18918, 18918, 18918, 32766},  // sum of squares just below 2^30
        {-32768, 16384, 0, 0x7FFF},    // 36,636 does not fit in a word: saturated
    };
    for (const Row &row : rows) {
        const Result r = execute(0x28, {w(row.x), w(row.y), w(row.z)});
        ASSERT_EQ(r.ok, 1) << row.x << " " << row.y << " " << row.z;
        EXPECT_EQ(r.out[0], row.length) << row.x << " " << row.y << " " << row.z;
    }

    // Random vectors of every scale: a length that fits in a word is always answered, within one unit
    // below the true length; a longer one is refused or saturates.
    std::mt19937 rng(7);
    int answered_long = 0;
    for (int k = 0; k < 20000; ++k) {
        // The shift scales each component from the full word down to a few units. Only shift 0 can
        // produce a length of 32768 or more, since with shift 1 the longest vector is about 1.73 x
        // 16384.
        const int shift = static_cast<int>(rng() % 15);
        const int x = static_cast<int16_t>(rng()) >> shift, y = static_cast<int16_t>(rng()) >> shift,
                  z = static_cast<int16_t>(rng()) >> shift;
        const Result r = execute(0x28, {w(x), w(y), w(z)});
        const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        // A length beyond the word range may be refused or saturated to 0x7FFF. The count of
        // saturated answers must end above zero, so the saturation path is reached.
        if (length >= 32768.0) {
            if (r.ok) {
                EXPECT_EQ(r.out[0], 0x7FFF) << x << " " << y << " " << z;
                ++answered_long;
            }
            continue;
        }
        ASSERT_EQ(r.ok, 1) << x << " " << y << " " << z;
        const double result = static_cast<int16_t>(r.out[0]);
        // Truncation bound: the answer lies in (length - 1, length].
        EXPECT_LE(result, length) << x << " " << y << " " << z;
        EXPECT_GT(result, length - 1.0) << x << " " << y << " " << z;
    }
    EXPECT_GT(answered_long, 0);
}

TEST(Dsp1Hle, ViewGeometryBehavesAsACamera)
{
    Dsp1HleState state{};
    // Looking straight down (zenith 0): the centre stays where the view is, the offset output is 0.
    std::vector<uint16_t> view = sample_view();
    // With zenith 0 the view looks straight down: output 0 is 0, and outputs 2 and 3 reproduce the
    // first two view words.
    view[6] = 0;
    Result r = execute(&state, 0x02, view);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.out[0], 0);
    EXPECT_EQ(r.out[2], view[0]);
    EXPECT_EQ(r.out[3], view[1]);

    // Azimuth 0: the raster's cross terms vanish; rows farther down the screen lie nearer.
    view = sample_view();
    view[5] = 0;
    ASSERT_EQ(execute(&state, 0x02, view).ok, 1);
    // Raster rows 0x60 and 0x10: the nearer (lower) row must give a first output of smaller
    // magnitude.
    const Result near_row = execute(&state, 0x0A, {0x60});
    const Result far_row = execute(&state, 0x0A, {0x10});
    ASSERT_EQ(near_row.ok, 1);
    ASSERT_EQ(far_row.ok, 1);
    EXPECT_EQ(near_row.out[1], 0);
    EXPECT_EQ(near_row.out[2], 0);
    EXPECT_LT(std::abs(static_cast<int16_t>(near_row.out[0])), std::abs(static_cast<int16_t>(far_row.out[0])));

    // The screen point itself projects onto the screen's origin.
    view = sample_view();
    ASSERT_EQ(execute(&state, 0x02, view).ok, 1);
    // gx, gy and gz are read from the state that 0x02 just filled; projecting that point must land
    // on 0,0.
    r = execute(&state, 0x06, {w(state.gx), w(state.gy), w(state.gz)});
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.out[0], 0);
    EXPECT_EQ(r.out[1], 0);
}

// Random views, points and rows through the geometry commands: meaningful under the sanitizer build,
// which reports any step that overflows or shifts out of range.
TEST(Dsp1Hle, GeometryTakesAnyWords)
{
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    Dsp1HleState state{};
    int accepted = 0;
    for (int k = 0; k < 20000; ++k) {
        std::vector<uint16_t> view(7);
        for (uint16_t &v : view)
            v = static_cast<uint16_t>(word(rng));
        if (k % 2)
            view[6] = static_cast<uint16_t>(word(rng) % 0x7001 - 0x3800); // an accepted zenith half the time
        const int16_t azs = static_cast<int16_t>(view[6]);
        const Result r = execute(&state, 0x02, view);
        // Acceptance must match the zenith range exactly, including for even k, where view[6] is
        // any word.
        EXPECT_EQ(r.ok, azs >= -0x3800 && azs <= 0x3800 ? 1 : 0) << azs;
        accepted += r.ok;
        for (int row = 0; row < 4; ++row) {
            // Each view, accepted or not, governs the four raster and project calls that follow
            // it: they succeed exactly when the view did.
            EXPECT_EQ(execute(&state, 0x0A, {static_cast<uint16_t>(word(rng))}).ok, r.ok);
            const std::vector<uint16_t> point = {static_cast<uint16_t>(word(rng)), static_cast<uint16_t>(word(rng)),
                                                 static_cast<uint16_t>(word(rng))};
            EXPECT_EQ(execute(&state, 0x06, point).ok, r.ok);
            const Result d = execute(0x28, point);
            // The distance reports one word on success and a zero count on refusal.
            EXPECT_EQ(d.count, d.ok ? 1u : 0u);
            // The inverse's result is not checked; the call runs only for the sanitizer.
            execute(0x10, {static_cast<uint16_t>(word(rng)), static_cast<uint16_t>(word(rng))});
        }
    }
    // Every odd k is accepted (10000 views), and about 44% of even k also fall in range, so the
    // total passes 10000.
    EXPECT_GT(accepted, 10000);
}

} // namespace
