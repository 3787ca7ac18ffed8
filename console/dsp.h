// S-DSP: the eight-voice sound generator of the audio unit (BRR decoding, pitch and pitch modulation,
// Gaussian interpolation, ADSR/GAIN envelopes, noise, echo with its FIR filter) and the ring of stereo
// frames it produces, which the host's audio output drains. One `dsp_cycle` per 32 APU cycles.
// Threading: every function runs under the APU lock (RtlApuLock); the producer side on the emulation
// thread, the consumer side (available/peek/advance/getSamples/trimSamples) on either thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct DspShadow;

static_assert(std::endian::native == std::endian::little, "the Dsp block is stored as host bytes");

enum : uint32_t {
    kDspRegisterCount = 128,
    kDspVoiceCount = 8,
    kDspRingFrames = 8192,
    kDspRingMask = kDspRingFrames - 1,
    kDspDecodeBufferSize = 19,
    kDspVoiceBlockSize = 86,
    kDspStateBlockSize = 33664,
    kDspOutputRingSnapshotSize = 32776,
};

// Register numbers that are not per-voice (voice registers are $x0-$x9 and $xF with x = voice).
enum : uint8_t {
    kDspRegMvolL = 0x0C,
    kDspRegMvolR = 0x1C,
    kDspRegEvolL = 0x2C,
    kDspRegEvolR = 0x3C,
    kDspRegKon = 0x4C,
    kDspRegKoff = 0x5C,
    kDspRegFlg = 0x6C,
    kDspRegEndx = 0x7C,
    kDspRegEfb = 0x0D,
    kDspRegPmon = 0x2D,
    kDspRegNon = 0x3D,
    kDspRegEon = 0x4D,
    kDspRegDir = 0x5D,
    kDspRegEsa = 0x6D,
    kDspRegEdl = 0x7D,
};

// Envelope states of `DspVoice::envelopeState`.
enum : uint8_t {
    kDspEnvAttack = 0,
    kDspEnvDecay = 1,
    kDspEnvSustain = 2,
    kDspEnvRelease = 4,
};

// Samples between two envelope or noise steps, by 5-bit rate number; 0 = never.
extern const uint16_t rateValues[32];
// The chip's 512-entry Gaussian interpolation table (0 rising to 1305).
extern const int16_t gaussValues[512];

// One voice. The layout is also the voice's 86 bytes in the Dsp block; the `reserved` bytes are
// carried through saves as they stand and never read.
struct DspVoice {
    uint16_t pitch;         // 14 bits used
    uint16_t pitchCounter;  // bits 12-15 sample in block, bits 4-11 interpolation position
    uint8_t pitchModulation;
    uint8_t reserved5;
    int16_t decodeBuffer[kDspDecodeBufferSize];  // last 3 of the previous block, then 16 of this one
    uint8_t srcn;
    uint8_t reserved45;
    uint16_t decodeOffset;  // audio-RAM address of the next BRR byte
    uint8_t previousFlags;  // end and loop bits of the last block header
    uint8_t reserved49;
    int16_t old;
    int16_t older;
    uint8_t useNoise;
    uint8_t reserved55;
    uint16_t attackRate;
    uint16_t decayRate;
    uint16_t sustainRate;
    uint16_t gainRate;
    uint16_t rateCounter;
    uint8_t envelopeState;
    uint8_t reserved67;
    uint16_t sustainLevel;
    uint8_t useGain;
    uint8_t gainMode;
    uint8_t directGain;
    uint8_t reserved73;
    uint16_t gainValue;
    uint16_t gain;  // envelope level 0-$7FF
    uint8_t keyOn;
    uint8_t keyOff;
    int16_t sampleOut;
    int8_t volumeL;
    int8_t volumeR;
    uint8_t echoEnable;
    uint8_t reserved85;
};

struct DspFrame {
    int16_t left;
    int16_t right;
};

// The S-DSP. Everything from `regs` to `reserved33660` is, byte for byte, the 33,664-byte Dsp block
// of the machine state.
struct Dsp {
    uint8_t *aram;      // the owning audio unit's 64 KiB RAM; not owned
    DspShadow *shadow;  // owned; null when it could not be allocated
    uint8_t regs[kDspRegisterCount];
    DspVoice voices[kDspVoiceCount];
    uint16_t dirPage;
    uint8_t evenCycle;
    uint8_t mute;
    uint8_t softReset;
    int8_t masterVolumeL;
    int8_t masterVolumeR;
    uint8_t reserved823;
    int16_t noiseSample;
    uint16_t noiseRate;
    uint16_t noiseCounter;
    uint8_t echoWrites;
    int8_t echoVolumeL;
    int8_t echoVolumeR;
    int8_t echoFeedback;
    uint16_t echoBufferAdr;
    uint16_t echoLength;  // in 4-byte entries
    uint16_t echoRemain;
    uint16_t echoBufferIndex;
    uint8_t firBufferIndex;
    int8_t firValues[8];
    uint8_t reserved851;
    int16_t firBufferL[8];
    int16_t firBufferR[8];
    DspFrame outputRing[kDspRingFrames];
    uint32_t ringWrite;  // frames produced; slot = cursor & 8191
    uint32_t ringRead;   // frames consumed
    uint8_t reserved33660[4];
};

// Copy of the output ring for the rollback and snapshot paths.
struct DspOutputRingSnapshot {
    DspFrame frames[kDspRingFrames];
    uint32_t ringWrite;
    uint32_t ringRead;
};

static_assert(sizeof(DspFrame) == 4);
static_assert(sizeof(DspVoice) == kDspVoiceBlockSize);
static_assert(offsetof(DspVoice, decodeBuffer) == 6 && offsetof(DspVoice, srcn) == 44);
static_assert(offsetof(DspVoice, decodeOffset) == 46 && offsetof(DspVoice, old) == 50);
static_assert(offsetof(DspVoice, attackRate) == 56 && offsetof(DspVoice, rateCounter) == 64);
static_assert(offsetof(DspVoice, sustainLevel) == 68 && offsetof(DspVoice, gainValue) == 74);
static_assert(offsetof(DspVoice, keyOn) == 78 && offsetof(DspVoice, sampleOut) == 80);
static_assert(offsetof(DspVoice, echoEnable) == 84);
static_assert(offsetof(Dsp, voices) - offsetof(Dsp, regs) == 128);
static_assert(offsetof(Dsp, dirPage) - offsetof(Dsp, regs) == 816);
static_assert(offsetof(Dsp, noiseSample) - offsetof(Dsp, regs) == 824);
static_assert(offsetof(Dsp, echoWrites) - offsetof(Dsp, regs) == 830);
static_assert(offsetof(Dsp, echoBufferAdr) - offsetof(Dsp, regs) == 834);
static_assert(offsetof(Dsp, firBufferIndex) - offsetof(Dsp, regs) == 842);
static_assert(offsetof(Dsp, firValues) - offsetof(Dsp, regs) == 843);
static_assert(offsetof(Dsp, firBufferL) - offsetof(Dsp, regs) == 852);
static_assert(offsetof(Dsp, firBufferR) - offsetof(Dsp, regs) == 868);
static_assert(offsetof(Dsp, outputRing) - offsetof(Dsp, regs) == 884);
static_assert(offsetof(Dsp, ringWrite) - offsetof(Dsp, regs) == 33652);
static_assert(offsetof(Dsp, ringRead) - offsetof(Dsp, regs) == 33656);
static_assert(sizeof(Dsp) - offsetof(Dsp, regs) == kDspStateBlockSize);
static_assert(sizeof(DspOutputRingSnapshot) == kDspOutputRingSnapshotSize);

// New cleared record over `aram` (64 KiB, not owned) with its shadow mixer; null when out of memory.
// Not reset: call dsp_reset before use.
Dsp *dsp_init(uint8_t *aram);
// Frees the shadow mixer, then the record. Null is accepted.
void dsp_free(Dsp *dsp);
// Power-on state: muted and soft-reset, ENDX $FF, the ring empty with both cursors 0. The shadow
// mixer's verifier state is left as it is.
void dsp_reset(Dsp *dsp);

// Register file as the SPC700 reads it through $F3 (register & $7F).
uint8_t dsp_read(const Dsp *dsp, uint8_t reg);
// A register write from the SPC700 (register & $7F); every value is accepted.
void dsp_write(Dsp *dsp, uint8_t reg, uint8_t value);

// Produces one stereo sample into the output ring (dropped when 8,192 frames wait).
void dsp_cycle(Dsp *dsp);
// Gaussian-interpolated sample of `voice` at sample `sampleIndex` (0-15) of its decode buffer and
// interpolation position 0-255; a 15-bit value.
int16_t dsp_getSample(const Dsp *dsp, int voice, int sampleIndex, int position);

// Saves or loads the 33,664-byte Dsp block, as the stream decides. A loaded ring whose cursors are
// more than 8,192 frames apart keeps only the newest 8,192.
void dsp_saveload(Dsp *dsp, SaveLoadStream *stream);

// Consumer side.
// Frames waiting (write cursor - read cursor).
uint32_t dsp_available(const Dsp *dsp);
// The frame n places after the read cursor; the caller keeps n below dsp_available.
void dsp_peek(const Dsp *dsp, uint32_t n, int16_t *left, int16_t *right);
// Consumes min(n, waiting) frames.
void dsp_advance(Dsp *dsp, uint32_t n);
// Copies min(count, waiting) frames, interleaved left/right, into `destination` (room for count
// frames) and consumes them; returns the frames copied (0 for count < 1).
int dsp_getSamples(Dsp *dsp, int16_t *destination, int count);
// Drops all but the newest min(keep, waiting) frames; returns the frames dropped.
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep);

// Producer cursor for the runtime's run-ahead. The write cursor; 0 for a null record.
uint32_t dsp_output_ring_write(const Dsp *dsp);
// Moves the write cursor: a cursor behind the read cursor becomes the read cursor; a cursor more
// than 8,192 frames ahead of it is refused (nothing changes). Nothing for a null record.
void dsp_output_ring_set_write(Dsp *dsp, uint32_t cursor);
// Copy the ring and both cursors to or from a snapshot; nothing when the record or buffer is null.
void dsp_output_ring_save(const Dsp *dsp, DspOutputRingSnapshot *destination);
void dsp_output_ring_restore(Dsp *dsp, const DspOutputRingSnapshot *source);
