// DSP-1 firmware-free command library: the chip's maths computed directly, without its firmware. Pure
// functions over 16-bit words; the only state is the geometry record that the parameter command writes
// and the project and raster commands read. Only a verified subset of the commands is offered, and some
// inputs are refused: a refusal tells the caller to stop and ask for the firmware.
// Threading: any thread; the functions touch nothing but their arguments.
#pragma once

#include <cstddef>
#include <cstdint>

// Geometry of the current view, 38 bytes, stored as they stand in the chip's save block.
struct Dsp1HleState {
    int16_t sinAas; // azimuth, sine and cosine
    int16_t cosAas;
    int16_t sinAzs; // zenith, sine and cosine
    int16_t cosAzs;
    int16_t nx; // screen normal
    int16_t ny;
    int16_t nz;
    int16_t gx; // screen point
    int16_t gy;
    int16_t gz;
    int16_t lesCoef; // Les as coefficient and exponent
    int16_t lesExp;
    int16_t les;        // Les as given
    int16_t centreCoef; // height of the screen centre as coefficient and exponent
    int16_t centreExp;
    int16_t vOffset; // vertical offset
    int16_t secCoef; // 1 / cos Azs as coefficient and exponent
    int16_t secExp;
    uint8_t valid; // 1 after a successful parameter command
    uint8_t pad37; // always 0
};
static_assert(sizeof(Dsp1HleState) == 38);
static_assert(offsetof(Dsp1HleState, gx) == 14);
static_assert(offsetof(Dsp1HleState, lesCoef) == 20);
static_assert(offsetof(Dsp1HleState, centreCoef) == 26);
static_assert(offsetof(Dsp1HleState, vOffset) == 30);
static_assert(offsetof(Dsp1HleState, secCoef) == 32);
static_assert(offsetof(Dsp1HleState, valid) == 36);

enum : uint32_t {
    kDsp1HleMaxInputs = 7,
    kDsp1HleMaxOutputs = 4,
};

// Command bytes the library answers.
enum : uint8_t {
    kDsp1CmdMultiply = 0x00,
    kDsp1CmdParameter = 0x02,
    kDsp1CmdTriangle = 0x04,
    kDsp1CmdProject = 0x06,
    kDsp1CmdRadius = 0x08,
    kDsp1CmdRaster = 0x0A,
    kDsp1CmdRotate = 0x0C,
    kDsp1CmdInverse = 0x10,
    kDsp1CmdRange = 0x18,
    kDsp1CmdMultiplyOdd = 0x20,
    kDsp1CmdDistance = 0x28,
    kDsp1CmdNop = 0x80,
};

// 1 with the input and output word counts of a supported command; 0 (counts untouched) otherwise.
// Either out pointer may be null.
int dsp1_hle_command_shape(uint8_t command, uint32_t *inputs, uint32_t *outputs);

// Runs one command. 1 on success: `outputs` holds the results and *output_count their number. 0 on
// failure with *output_count 0: unsupported command, input count other than the shape's, capacity below
// the output count, null arrays, parameter/project/raster without a state (project and raster also need
// its valid flag), or an input the arithmetic refuses. output_count may be null.
int dsp1_hle_execute_state(Dsp1HleState *state, uint8_t command, const uint16_t *inputs, uint32_t input_count,
                           uint16_t *outputs, uint32_t output_capacity, uint32_t *output_count);
// The same without a geometry state: the parameter, project and raster commands fail.
int dsp1_hle_execute(uint8_t command, const uint16_t *inputs, uint32_t input_count, uint16_t *outputs,
                     uint32_t output_capacity, uint32_t *output_count);
// Clears all 38 bytes (project and raster fail until the next parameter command).
void dsp1_hle_state_reset(Dsp1HleState *state);

// The sine and cosine every angle command uses (exposed so they can be checked on their own).
// Angles are 65,536 units per turn; results are fractions with 0x7FFF standing for almost 1.0.
int16_t dsp1_hle_sin(int16_t angle);
int16_t dsp1_hle_cos(int16_t angle);
