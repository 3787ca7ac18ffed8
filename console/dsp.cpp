// S-DSP: eight BRR voices with Gaussian interpolation and ADSR/GAIN envelopes, noise, pitch
// modulation, the echo unit with its 8-tap FIR filter, and the 8,192-frame output ring.
// Threading: all entry points run under the APU lock; dsp_cycle/dsp_write on the emulation thread,
// the consumer operations on the audio thread or the emulation thread.
#include "console/dsp.h"

#include <cstring>
#include <new>

#include "console/dsp_shadow.h"
#include "console/trace_hooks.h"
#include "platform/platform_saveload_stream.h"

// A 5-bit rate field (FLG noise rate, ADSR2 sustain rate, GAIN rate) indexes this table directly.
// The attack rate uses only the odd entries 1-31 and the decay rate only the even entries 16-30.
const uint16_t rateValues[32] = {
    0,    2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,   48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};

// Read from the chip; entries i, 255-i, 256+i and 511-i (the four taps of one position) sum to
// 2047-2049, which is why a full-scale input can overflow the first three taps.
const int16_t gaussValues[512] = {
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
       2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
       6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
      11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
      18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
      28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
      41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
      58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
      78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
     104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
     134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
     171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
     212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
     260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
     314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
     374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
     439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
     508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
     582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
     659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
     737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
     816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
     894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
     969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305
};

namespace {

// Saturates to the int16 range. Every mixing add passes through here, so an overflowing sum sticks
// at the rail instead of wrapping.
inline int32_t clamp16(int32_t value)
{
    if (value < -32768)
        return -32768;
    if (value > 32767)
        return 32767;
    return value;
}

// The saved and reset block starts at `regs`. The `aram` and `shadow` pointers lie before it, so
// memset and the save stream never touch them.
inline uint8_t *state_bytes(Dsp *dsp)
{
    return reinterpret_cast<uint8_t *>(dsp) + offsetof(Dsp, regs);
}

// Little-endian word. The high-byte address wraps, so a word at $FFFF takes its high byte from
// $0000.
inline uint16_t aram_word(const uint8_t *aram, uint16_t address)
{
    return static_cast<uint16_t>(aram[address] | (aram[(address + 1) & 0xFFFF] << 8));
}

// Little-endian store with the same $FFFF to $0000 wrap as aram_word.
inline void aram_store_word(uint8_t *aram, uint16_t address, int16_t value)
{
    aram[address] = static_cast<uint8_t>(value & 0xFF);
    aram[(address + 1) & 0xFFFF] = static_cast<uint8_t>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

// Directory entry `srcn`: word 0 is the sample's start, word 2 its loop point.
inline uint16_t directory_word(const Dsp *dsp, uint8_t srcn, uint16_t word_offset)
{
    // Example: DIR $04 gives dirPage $0400, so the loop word of srcn 3 is read from $0400 + 12 + 2
    // = $040E. The sum wraps at 16 bits.
    uint16_t address = static_cast<uint16_t>((dsp->dirPage + srcn * 4 + word_offset) & 0xFFFF);
    return aram_word(dsp->aram, address);
}

// Keeps at most a full ring waiting, so that frames from an earlier lap are never handed out.
void sanitize_cursors(Dsp *dsp)
{
    // The signed view of the unsigned difference stays correct when the cursors wrap past 2^32. A
    // negative count means the reader is ahead, and the ring is emptied.
    int32_t waiting = static_cast<int32_t>(dsp->ringWrite - dsp->ringRead);
    if (waiting < 0)
        dsp->ringRead = dsp->ringWrite;
    else if (waiting > static_cast<int32_t>(kDspRingFrames))
        dsp->ringRead = dsp->ringWrite - kDspRingFrames;
}

// Bit v of `value` goes to the byte of voice v. Every voice is written, so a clear bit clears the
// flag: a KON write of 0 drops key-ons that no even cycle has taken yet.
void set_voice_bits(Dsp *dsp, size_t field_offset, uint8_t value)
{
    for (uint32_t v = 0; v < kDspVoiceCount; v++) {
        uint8_t *field = reinterpret_cast<uint8_t *>(&dsp->voices[v]) + field_offset;
        *field = static_cast<uint8_t>((value >> v) & 1);
    }
}

void write_voice_register(Dsp *dsp, uint8_t reg, uint8_t value)
{
    // dsp_write has masked `reg` to 7 bits, so the high nibble is always a voice 0-7.
    DspVoice &voice = dsp->voices[reg >> 4];
    switch (reg & 0x0F) {
    case 0x0:
        voice.volumeL = static_cast<int8_t>(value);
        break;
    case 0x1:
        voice.volumeR = static_cast<int8_t>(value);
        break;
    case 0x2:
        voice.pitch = static_cast<uint16_t>((voice.pitch & 0x3F00) | value);
        break;
    case 0x3:
        // Only 6 bits of the high byte are kept, giving the 14-bit pitch.
        voice.pitch = static_cast<uint16_t>(((value << 8) | (voice.pitch & 0xFF)) & 0x3FFF);
        break;
    case 0x4:
        voice.srcn = value;
        break;
    case 0x5:
        // ADSR1 holds the attack index in bits 0-3 and the decay index in bits 4-6. Bit 7 set
        // selects ADSR over GAIN.
        voice.attackRate = rateValues[(value & 15) * 2 + 1];
        voice.decayRate = rateValues[((value >> 4) & 7) * 2 + 16];
        voice.useGain = (value & 0x80) ? 0 : 1;
        break;
    case 0x6:
        voice.sustainRate = rateValues[value & 31];
        // Bits 5-7 give a level of 256-2048. Example: 0xE0 gives 8 * 256 = 2048, which the gain
        // (at most $7FF) is always below, so decay hands over to sustain on its first step.
        voice.sustainLevel = static_cast<uint16_t>(((value >> 5) + 1) * 256);
        break;
    case 0x7:
        // With bit 7 clear the level is set directly to value * 16 (0-$7F0). The mode and rate
        // from an earlier write stay stored.
        voice.directGain = (value & 0x80) ? 0 : 1;
        if (value & 0x80) {
            voice.gainMode = (value >> 5) & 3;
            voice.gainRate = rateValues[value & 31];
        } else {
            voice.gainValue = static_cast<uint16_t>(value * 16);
        }
        break;
    case 0xF:
        // Column $xF holds the FIR coefficients. Here the high nibble picks coefficient 0-7, not a
        // voice.
        dsp->firValues[reg >> 4] = static_cast<int8_t>(value);
        break;
    default:
        break;  // ENVX, OUTX and the unused slots only reach the register file
    }
}

void write_global_register(Dsp *dsp, uint8_t reg, uint8_t value)
{
    switch (reg) {
    case kDspRegMvolL:
        dsp->masterVolumeL = static_cast<int8_t>(value);
        break;
    case kDspRegMvolR:
        dsp->masterVolumeR = static_cast<int8_t>(value);
        break;
    case kDspRegEvolL:
        dsp->echoVolumeL = static_cast<int8_t>(value);
        break;
    case kDspRegEvolR:
        dsp->echoVolumeR = static_cast<int8_t>(value);
        break;
    case kDspRegEfb:
        dsp->echoFeedback = static_cast<int8_t>(value);
        break;
    case kDspRegKon:
        set_voice_bits(dsp, offsetof(DspVoice, keyOn), value);
        break;
    case kDspRegKoff:
        set_voice_bits(dsp, offsetof(DspVoice, keyOff), value);
        break;
    case kDspRegFlg:
        // FLG bits: 7 is soft reset, 6 is mute, 5 disables echo writes, and 0-4 are the noise
        // rate.
        dsp->softReset = (value >> 7) & 1;
        dsp->mute = (value >> 6) & 1;
        dsp->echoWrites = (value & 0x20) ? 0 : 1;
        dsp->noiseRate = rateValues[value & 31];
        break;
    case kDspRegPmon:
        set_voice_bits(dsp, offsetof(DspVoice, pitchModulation), value);
        break;
    case kDspRegNon:
        set_voice_bits(dsp, offsetof(DspVoice, useNoise), value);
        break;
    case kDspRegEon:
        set_voice_bits(dsp, offsetof(DspVoice, echoEnable), value);
        break;
    case kDspRegDir:
        dsp->dirPage = static_cast<uint16_t>(value << 8);
        break;
    case kDspRegEsa:
        dsp->echoBufferAdr = static_cast<uint16_t>(value << 8);
        break;
    case kDspRegEdl:
        // EDL 0 still yields one entry. Example: EDL 3 gives 1536 four-byte entries, which is 6144
        // bytes of audio RAM.
        dsp->echoLength = (value & 15) ? static_cast<uint16_t>((value & 15) * 512) : 1;
        break;
    default:
        break;
    }
}

// The pitch step, scaled by the previous voice's output when pitch modulation is on.
uint16_t voice_step(const Dsp *dsp, int v)
{
    const DspVoice &voice = dsp->voices[v];
    if (v == 0 || !voice.pitchModulation)
        return voice.pitch;
    // A factor of 0x400 is unity. Example: sampleOut 16384 gives a factor of 2048 and doubles the
    // step; -16384 gives 0 and stops the voice. Voices run in order, so voices[v-1].sampleOut is
    // from this same sample.
    int32_t factor = (dsp->voices[v - 1].sampleOut >> 4) + 0x400;
    int32_t step = (factor * voice.pitch) >> 10;
    if (step > 0x3FFF)
        return 0x3FFF;
    return static_cast<uint16_t>(step < 0 ? 0 : step);
}

inline int32_t brr_filter(int32_t d, int filter, int32_t old, int32_t older)
{
    switch (filter) {
    case 1:
        // Each filter adds fixed fractions of the two previous decoded samples. Right shifts of
        // negative values round down.
        return d + old + ((-old) >> 4);
    case 2:
        return d + 2 * old + ((-3 * old) >> 5) - older + (older >> 4);
    case 3:
        return d + 2 * old + ((-13 * old) >> 6) - older + ((3 * older) >> 4);
    default:
        return d;
    }
}

// Moves the decode window on by one 9-byte BRR block.
void decode_block(Dsp *dsp, int v)
{
    DspVoice &voice = dsp->voices[v];
    int16_t *buffer = voice.decodeBuffer;
    // The last three samples of the previous block move to the front. An interpolation starting at
    // sample 13-15 then reads its four taps across the block edge, up to index 18.
    buffer[0] = buffer[16];
    buffer[1] = buffer[17];
    buffer[2] = buffer[18];

    // Bit 0 of the previous header means the next block comes from the loop point. Flags equal to
    // 1 means end set with loop clear.
    if (voice.previousFlags & 1) {
        voice.decodeOffset = directory_word(dsp, voice.srcn, 2);
        dsp->regs[kDspRegEndx] |= static_cast<uint8_t>(1 << v);
        if (voice.previousFlags == 1) {
            // End without loop: the voice is silenced at once, not faded.
            voice.envelopeState = kDspEnvRelease;
            voice.gain = 0;
        }
    }

    const uint8_t *aram = dsp->aram;
    uint16_t header_address = voice.decodeOffset;
    uint8_t header = aram[header_address];
    uint16_t offset = static_cast<uint16_t>(header_address + 1);
    // Header: bits 0-1 are the end/loop flags, 2-3 the filter, and 4-7 the shift.
    voice.previousFlags = header & 3;
    int filter = (header >> 2) & 3;
    int shift = header >> 4;

    int16_t old_before = voice.old;
    int16_t older_before = voice.older;
    int32_t old = voice.old;
    int32_t older = voice.older;
    uint8_t byte = 0;
    for (int k = 0; k < 16; k++) {
        int nibble;
        if ((k & 1) == 0) {
            byte = aram[offset];
            offset = static_cast<uint16_t>(offset + 1);
            nibble = byte >> 4;
        } else {
            nibble = byte & 15;
        }
        // Sign-extends the nibble: 15 becomes -1, 7 stays 7, and 8 becomes -8.
        int32_t n = (nibble ^ 8) - 8;
        int32_t d;
        // Example: n = -1 with shift 12 gives -4096 >> 1 = -2048.
        if (shift <= 12)
            d = (n * (1 << shift)) >> 1;
        else
            d = n < 0 ? -2048 : 0;  // out-of-range shifts keep only the sign
        d = clamp16(brr_filter(d, filter, old, older));
        // The chip keeps 15 bits: a clamped value wraps into the opposite sign at bit 14.
        d = static_cast<int16_t>(static_cast<uint16_t>(d << 1)) >> 1;
        // Example of the 15-bit wrap: 16384 becomes -16384, and 32767 becomes -1.
        buffer[3 + k] = static_cast<int16_t>(d);
        older = old;
        old = d;
    }
    // old and older carry into the next block as filter history. decodeOffset now points just past
    // the 9 bytes.
    voice.decodeOffset = offset;
    voice.old = static_cast<int16_t>(old);
    voice.older = static_cast<int16_t>(older);
    // The verifier receives the history as it stood before this block, plus the 16 new samples.
    dsp_shadow_verify_brr(aram, header_address, old_before, older_before, &buffer[3]);
}

// Counts a sample towards the next envelope step; true when the step is due.
inline bool rate_tick(DspVoice &voice, uint16_t rate)
{
    // A rate of 0 never steps. The counter is shared by attack, decay, sustain and gain, and is
    // not cleared on a state change. Example: rate 3 steps on every third call.
    if (rate == 0)
        return false;
    voice.rateCounter = static_cast<uint16_t>(voice.rateCounter + 1);
    if (voice.rateCounter < rate)
        return false;
    voice.rateCounter = 0;
    return true;
}

inline int32_t exponential_decrease(int32_t gain)
{
    // Example: 0x7FF becomes 0x7F7. At 1 the step is 1, giving 0; at 0 the step is 0, so the gain
    // holds at 0.
    return gain - (((gain - 1) >> 8) + 1);
}

void adsr_step(DspVoice &voice)
{
    int32_t gain = voice.gain;
    switch (voice.envelopeState) {
    case kDspEnvAttack:
        if (!rate_tick(voice, voice.attackRate))
            return;
        // Rate 1 (attack nibble 15) adds 1024 per step. At $7E0 or above, attack ends; an
        // overshoot to $800 or more is capped at $7FF.
        gain += voice.attackRate == 1 ? 1024 : 32;
        if (gain >= 0x800) {
            gain = 0x7FF;
            voice.envelopeState = kDspEnvDecay;
        } else if (gain >= 0x7E0) {
            voice.envelopeState = kDspEnvDecay;
        }
        break;
    case kDspEnvDecay:
        if (!rate_tick(voice, voice.decayRate))
            return;
        gain = exponential_decrease(gain);
        if (gain < voice.sustainLevel)
            voice.envelopeState = kDspEnvSustain;
        break;
    case kDspEnvSustain:
        if (!rate_tick(voice, voice.sustainRate))
            return;
        // Sustain keeps decaying with no floor other than 0.
        gain = exponential_decrease(gain);
        break;
    default:
        return;  // no such state: hold
    }
    voice.gain = static_cast<uint16_t>(gain);
}

void gain_mode_step(DspVoice &voice)
{
    int32_t gain = voice.gain;
    // The mode step runs only when the rate ticks. The state checks below run on every sample.
    if (rate_tick(voice, voice.gainRate)) {
        switch (voice.gainMode & 3) {
        case 0:
            gain = gain >= 32 ? gain - 32 : 0;
            break;
        case 1:
            gain = exponential_decrease(gain);
            break;
        case 2:
            gain = gain + 32 > 0x7FF ? 0x7FF : gain + 32;
            break;
        default:
            // Bent line: slows to 8 per step from $600 on.
            gain += gain < 0x600 ? 32 : 8;
            if (gain > 0x7FF)
                gain = 0x7FF;
            break;
        }
        voice.gain = static_cast<uint16_t>(gain);
    }
    // The attack, decay and sustain state follows the level even in GAIN mode, so adsr_step later
    // resumes at the phase the level has reached.
    if (voice.envelopeState == kDspEnvAttack && gain >= 0x7E0)
        voice.envelopeState = kDspEnvDecay;
    else if (voice.envelopeState == kDspEnvDecay && gain < voice.sustainLevel)
        voice.envelopeState = kDspEnvSustain;
}

void key_events(Dsp *dsp, DspVoice &voice)
{
    // While KOFF is held, the voice is forced into release on every sample.
    if (voice.keyOff) {
        voice.envelopeState = kDspEnvRelease;  // a pending key-on waits until KOFF clears
        return;
    }
    if (!voice.keyOn)
        return;
    voice.keyOn = 0;
    // Clearing previousFlags keeps the first decode off the end path. The zeroed buffer makes
    // interpolation read silence until the next pitch-counter overflow decodes the first block.
    voice.previousFlags = 0;
    voice.decodeOffset = directory_word(dsp, voice.srcn, 0);
    voice.gain = 0;
    voice.envelopeState = kDspEnvAttack;
    std::memset(voice.decodeBuffer, 0, sizeof voice.decodeBuffer);
}

// Returns the envelope level for this sample.
uint16_t envelope(Dsp *dsp, DspVoice &voice)
{
    // Key events are taken only on every other sample.
    if (dsp->evenCycle)
        key_events(dsp, voice);
    // key_events has already run, so a key-on taken on this sample is consumed and then silenced.
    if (dsp->softReset) {
        voice.envelopeState = kDspEnvRelease;
        voice.gain = 0;
        return 0;
    }
    // Release falls 8 per sample, so it goes from $7FF to 0 in 256 samples.
    if (voice.envelopeState == kDspEnvRelease)
        voice.gain = voice.gain >= 8 ? static_cast<uint16_t>(voice.gain - 8) : 0;
    else if (!voice.useGain)
        adsr_step(voice);
    else if (voice.directGain)
        voice.gain = voice.gainValue;
    else
        gain_mode_step(voice);
    return voice.gain;
}

// Running sums for one sample: all voices feed main, and only echo-enabled voices feed echo.
struct Mix {
    int32_t mainL, mainR;
    int32_t echoL, echoR;
};

void run_voice(Dsp *dsp, int v, Mix &mix)
{
    DspVoice &voice = dsp->voices[v];
    uint16_t step = voice_step(dsp, v);
    // The decode happens before the add. Example: counter 0xF800 plus step 0x1000 is 0x10800,
    // which exceeds 0xFFFF, so a block is decoded; the counter becomes 0x0800, giving sample 0 at
    // position 0x80.
    if (voice.pitchCounter + step > 0xFFFF)
        decode_block(dsp, v);
    voice.pitchCounter = static_cast<uint16_t>(voice.pitchCounter + step);

    // Noise voices take the shared noise value instead of BRR, while BRR decoding still advances.
    int32_t x = voice.useNoise ? dsp->noiseSample
                               : dsp_getSample(dsp, v, voice.pitchCounter >> 12, (voice.pitchCounter >> 4) & 255);
    uint16_t level = envelope(dsp, voice);

    // level is at most $7FF, so >> 11 scales x by less than unity.
    voice.sampleOut = static_cast<int16_t>((x * level) >> 11);
    // ENVX ($x8) gets the top 7 bits of the level and OUTX ($x9) the high byte of the output. Both
    // can be read through dsp_read.
    dsp->regs[v * 16 + 8] = static_cast<uint8_t>(level >> 4);
    dsp->regs[v * 16 + 9] = static_cast<uint8_t>(voice.sampleOut >> 7);

    // Signed volume: 64 is unity, 127 is nearly double, and negative values invert.
    int32_t left = (voice.volumeL * voice.sampleOut) >> 6;
    int32_t right = (voice.volumeR * voice.sampleOut) >> 6;
    // The sum is clamped after each voice, so the order of voices can change the clamped result.
    mix.mainL = clamp16(mix.mainL + left);
    mix.mainR = clamp16(mix.mainR + right);
    if (voice.echoEnable) {
        mix.echoL = clamp16(mix.echoL + left);
        mix.echoR = clamp16(mix.echoR + right);
    }
}

// Coefficient 0 weighs the oldest history entry, 7 the newest (at `index`).
inline int32_t fir_output(const int16_t *history, const int8_t *fir, uint8_t index)
{
    int32_t sum = 0;
    // Example with index 3: k = 0-6 reads slots 4, 5, 6, 7, 0, 1, 2, from oldest to second newest.
    for (int k = 0; k < 7; k++)
        sum += (history[(index + 1 + k) & 7] * fir[k]) >> 6;
    // The partial sum wraps to 16 bits before the last tap. Only the final sum is clamped, and its
    // low bit is cleared.
    sum = static_cast<int16_t>(sum);
    sum += static_cast<int16_t>((history[index] * fir[7]) >> 6);
    return clamp16(sum) & ~1;
}

// Reads this entry of the echo buffer, filters it and writes the new echo back.
void run_echo(Dsp *dsp, const Mix &mix, int32_t *echo_left, int32_t *echo_right)
{
    // Each entry is the left word and then the right word. The 16-bit address wraps.
    uint16_t address = static_cast<uint16_t>(dsp->echoBufferAdr + dsp->echoBufferIndex * 4);
    uint8_t index = dsp->firBufferIndex & 7;
    // The slot at `index` holds the oldest value and is overwritten. Samples are halved before
    // filtering.
    dsp->firBufferL[index] = static_cast<int16_t>(static_cast<int16_t>(aram_word(dsp->aram, address)) >> 1);
    dsp->firBufferR[index] = static_cast<int16_t>(
        static_cast<int16_t>(aram_word(dsp->aram, static_cast<uint16_t>(address + 2))) >> 1);

    int32_t el = fir_output(dsp->firBufferL, dsp->firValues, index);
    int32_t er = fir_output(dsp->firBufferR, dsp->firValues, index);
    dsp_shadow_verify_echo(dsp->firBufferL, dsp->firBufferR, dsp->firValues, index,
                           static_cast<int16_t>(el), static_cast<int16_t>(er));

    // This runs when FLG bit 5 is clear. The entry just read is replaced, so the echo returns one
    // pass (echoLength samples) later. EFB is signed, and >> 7 makes 127 nearly unity.
    if (dsp->echoWrites) {
        int32_t wl = clamp16(mix.echoL + ((el * dsp->echoFeedback) >> 7)) & ~1;
        int32_t wr = clamp16(mix.echoR + ((er * dsp->echoFeedback) >> 7)) & ~1;
        aram_store_word(dsp->aram, address, static_cast<int16_t>(wl));
        aram_store_word(dsp->aram, static_cast<uint16_t>(address + 2), static_cast<int16_t>(wr));
    }

    dsp->echoBufferIndex = static_cast<uint16_t>(dsp->echoBufferIndex + 1);
    dsp->firBufferIndex = (index + 1) & 7;
    dsp->echoRemain = static_cast<uint16_t>(dsp->echoRemain - 1);
    // dsp_reset sets echoRemain to 1, so the first pass ends after one entry and loads echoLength.
    if (dsp->echoRemain == 0) {
        // A new EDL takes effect only here, at the end of a pass.
        dsp->echoBufferIndex = 0;
        dsp->echoRemain = dsp->echoLength;
    }
    *echo_left = el;
    *echo_right = er;
}

void step_noise(Dsp *dsp)
{
    // A rate of 0 freezes the noise value.
    if (dsp->noiseRate == 0)
        return;
    dsp->noiseCounter = static_cast<uint16_t>(dsp->noiseCounter + 1);
    if (dsp->noiseCounter < dsp->noiseRate)
        return;
    dsp->noiseCounter = 0;
    uint16_t state = static_cast<uint16_t>(dsp->noiseSample) & 0x7FFF;
    // bit 0 XOR bit 1 is fed into bit 14, and the result is stored sign-extended from 15 bits.
    // Noise steps after the voices have read it, so all noise voices in one sample share a value.
    uint16_t bit = (state ^ (state >> 1)) & 1;
    state = static_cast<uint16_t>((state >> 1) | (bit << 14));
    dsp->noiseSample = static_cast<int16_t>(static_cast<uint16_t>(state << 1)) >> 1;
}

void push_frame(Dsp *dsp, int16_t left, int16_t right)
{
    // Frames are accepted while fewer than 8192 wait. Otherwise the frame is lost, and the trace
    // gets dropped = 1 with the count.
    uint32_t waiting = dsp->ringWrite - dsp->ringRead;
    int dropped = 1;
    if (waiting <= kDspRingFrames - 1) {
        dsp->outputRing[dsp->ringWrite & kDspRingMask] = DspFrame{left, right};
        dsp->ringWrite += 1;
        waiting += 1;
        dropped = 0;
    }
    trace_sample(left, right, dropped, waiting);
}

}  // namespace

Dsp *dsp_init(uint8_t *aram)
{
    // Dsp{} value-initialises the whole record, ring and cursors included.
    Dsp *dsp = new (std::nothrow) Dsp{};
    if (!dsp)
        return nullptr;
    dsp->aram = aram;
    // shadow may be null; dsp_cycle checks it before use.
    dsp->shadow = dsp_shadow_create();
    return dsp;
}

void dsp_free(Dsp *dsp)
{
    if (!dsp)
        return;
    dsp_shadow_free(dsp->shadow);
    delete dsp;
}

void dsp_reset(Dsp *dsp)
{
    // Only the block from `regs` on is cleared; the aram and shadow pointers stay.
    std::memset(state_bytes(dsp), 0, kDspStateBlockSize);
    dsp->regs[kDspRegEndx] = 0xFF;
    dsp->mute = 1;
    dsp->softReset = 1;
    dsp->noiseSample = static_cast<int16_t>(0xC000);  // LFSR $4000, sign-extended from 15 bits
    // A length of 1 matches EDL 0. echoRemain 1 ends the first pass at once.
    dsp->echoLength = 1;
    dsp->echoRemain = 1;
}

uint8_t dsp_read(const Dsp *dsp, uint8_t reg)
{
    // Same mask as dsp_write. ENVX and OUTX come from run_voice, and the ENDX bits from
    // decode_block.
    return dsp->regs[reg & 0x7F];
}

void dsp_write(Dsp *dsp, uint8_t reg, uint8_t value)
{
    reg &= 0x7F;
    trace_dsp_reg_write(reg, value);
    uint8_t low = reg & 0x0F;
    // Every other column goes to the voice decoder, including the $xF FIR column.
    if (low != 0x0C && low != 0x0D)  // columns $xC and $xD hold the global registers
        write_voice_register(dsp, reg, value);
    else
        write_global_register(dsp, reg, value);
    // Writing ENDX acknowledges every end flag, whatever the value.
    dsp->regs[reg] = reg == kDspRegEndx ? 0 : value;
}

int16_t dsp_getSample(const Dsp *dsp, int voice, int sampleIndex, int position)
{
    // sampleIndex is at most 15, so the four taps reach at most index 18 of the 19 entries.
    const int16_t *b = &dsp->voices[voice & 7].decodeBuffer[sampleIndex & 15];
    int g = position & 255;
    // g picks one entry from each quarter of the table. As g grows, the weight moves from b[0]
    // toward b[3].
    int32_t t = ((gaussValues[255 - g] * b[0]) >> 10) + ((gaussValues[511 - g] * b[1]) >> 10) +
                ((gaussValues[256 + g] * b[2]) >> 10);
    t = static_cast<int16_t>(t);  // the first three taps wrap; only the last is clamped
    t += (gaussValues[g] * b[3]) >> 10;
    // Clamping and then >> 1 gives -16384 to 16383.
    return static_cast<int16_t>(clamp16(t) >> 1);
}

void dsp_cycle(Dsp *dsp)
{
    Mix mix{0, 0, 0, 0};
    for (int v = 0; v < static_cast<int>(kDspVoiceCount); v++)
        run_voice(dsp, v, mix);

    // Master volume >> 7: 127 is nearly unity, and negative values invert.
    int32_t main_left = clamp16((dsp->masterVolumeL * mix.mainL) >> 7);
    int32_t main_right = clamp16((dsp->masterVolumeR * mix.mainR) >> 7);
    // When checks are on, the shadow may replace both main outputs with its own results.
    if (dsp->shadow && dsp_shadow_checks_on())
        dsp_shadow_process(dsp->shadow, dsp, main_left, main_right, &main_left, &main_right);

    int32_t echo_left = 0;
    int32_t echo_right = 0;
    // Echo runs on every sample regardless of mute, so the buffer keeps being written while muted.
    run_echo(dsp, mix, &echo_left, &echo_right);

    int32_t out_left = 0;
    int32_t out_right = 0;
    // Mute zeroes only the output frame.
    if (!dsp->mute) {
        out_left = clamp16(main_left + ((echo_left * dsp->echoVolumeL) >> 7));
        out_right = clamp16(main_right + ((echo_right * dsp->echoVolumeR) >> 7));
    }
    step_noise(dsp);
    push_frame(dsp, static_cast<int16_t>(out_left), static_cast<int16_t>(out_right));
    // The parity flip makes key events happen on alternate samples.
    dsp->evenCycle ^= 1;
}

void dsp_saveload(Dsp *dsp, SaveLoadStream *stream)
{
    // The same call saves or loads, as the stream decides. The block travels as raw host bytes.
    stream->func(stream, state_bytes(dsp), kDspStateBlockSize);
    // Only a load can bring in cursors that break the ring limit.
    if (!RtlStateStreamWriting(stream))
        sanitize_cursors(dsp);
}

uint32_t dsp_available(const Dsp *dsp)
{
    // Unsigned wrap: write 5 with read 0xFFFFFFFE gives 7.
    return dsp->ringWrite - dsp->ringRead;
}

void dsp_peek(const Dsp *dsp, uint32_t n, int16_t *left, int16_t *right)
{
    // The mask picks the slot; the read cursor does not move.
    const DspFrame &frame = dsp->outputRing[(dsp->ringRead + n) & kDspRingMask];
    *left = frame.left;
    *right = frame.right;
}

void dsp_advance(Dsp *dsp, uint32_t n)
{
    uint32_t waiting = dsp_available(dsp);
    // The count is clamped to the frames waiting; nothing is traced when none are consumed.
    uint32_t m = n < waiting ? n : waiting;
    if (m == 0)
        return;
    uint32_t before = dsp->ringRead;
    dsp->ringRead += m;
    trace_consume(before, m, waiting - m);
}

int dsp_getSamples(Dsp *dsp, int16_t *destination, int count)
{
    if (count < 1)
        return 0;
    uint32_t waiting = dsp_available(dsp);
    // destination receives 2 * m int16 values.
    uint32_t m = static_cast<uint32_t>(count) < waiting ? static_cast<uint32_t>(count) : waiting;
    for (uint32_t k = 0; k < m; k++) {
        const DspFrame &frame = dsp->outputRing[(dsp->ringRead + k) & kDspRingMask];
        destination[2 * k] = frame.left;
        destination[2 * k + 1] = frame.right;
    }
    if (m > 0) {
        uint32_t before = dsp->ringRead;
        dsp->ringRead += m;
        trace_consume(before, m, waiting - m);
    }
    return static_cast<int>(m);
}

uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep)
{
    uint32_t waiting = dsp_available(dsp);
    // Example: 100 waiting with keep 30 drops 70 and moves the read cursor by 70.
    uint32_t kept = keep < waiting ? keep : waiting;
    uint32_t dropped = waiting - kept;
    dsp->ringRead += dropped;
    return dropped;
}

uint32_t dsp_output_ring_write(const Dsp *dsp)
{
    return dsp ? dsp->ringWrite : 0;
}

void dsp_output_ring_set_write(Dsp *dsp, uint32_t cursor)
{
    if (!dsp)
        return;
    // Signed difference, so a cursor exactly 8192 frames ahead is still accepted.
    int32_t ahead = static_cast<int32_t>(cursor - dsp->ringRead);
    if (ahead < 0) {
        dsp->ringWrite = dsp->ringRead;
        return;
    }
    // Further ahead than the ring holds would hand out frames of an earlier lap as new.
    if (ahead > static_cast<int32_t>(kDspRingFrames))
        return;
    dsp->ringWrite = cursor;
}

void dsp_output_ring_save(const Dsp *dsp, DspOutputRingSnapshot *destination)
{
    if (!dsp || !destination)
        return;
    // The whole ring is copied, however many frames are waiting.
    std::memcpy(destination->frames, dsp->outputRing, sizeof destination->frames);
    destination->ringWrite = dsp->ringWrite;
    destination->ringRead = dsp->ringRead;
}

void dsp_output_ring_restore(Dsp *dsp, const DspOutputRingSnapshot *source)
{
    if (!dsp || !source)
        return;
    std::memcpy(dsp->outputRing, source->frames, sizeof dsp->outputRing);
    dsp->ringWrite = source->ringWrite;
    dsp->ringRead = source->ringRead;
    // Restored cursors go through the same limit as a loaded state.
    sanitize_cursors(dsp);
}
