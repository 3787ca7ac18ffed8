// The cartridge: header scoring and board type, copier-header drop, power-of-two mirroring, SRAM sizing,
// chip creation, and the per-board read/write maps and ROM pointers. A cartridge image is outside input:
// every size taken from it is computed in 64 bits and capped before anything is allocated.
// Threading: emulation thread only.
#include "console/cart.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "console/trace_hooks.h"
#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"

// Indexed by the board type value, so its order must follow the kCart* numbering for
// cart_type_name to print the right name; layoutGuess 1 and 2 name lorom and hirom here.
static const char *const kTypeNames[] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                         "dsp1",    "dsp1_hirom", "sa1", "sdd1"};

// The second and fourth positions are the first and third moved up by 0x200 bytes, and
// snes_loadRom treats a winner at either of them as an image that starts with a copier header.
static const size_t kHeaderCandidates[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
// Given to a candidate that the image is too short to contain; it is below the zero floor of the
// first candidate, so it can never win.
static const int16_t kUnreadCandidateScore = -50;

// Chip operations installed from outside; until then every member is null, and passing null to
// cart_install_chip_funcs restores that empty table.
CartChipFuncs g_cart_chip_funcs;
// Lines printed by the S-DD1 pointer trace so far, counted against kRomPtrTraceMaxLines.
static uint32_t s_rom_ptr_trace_lines = 0;

void cart_install_chip_funcs(const CartChipFuncs *funcs)
{
    g_cart_chip_funcs = funcs ? *funcs : CartChipFuncs{};
}

const char *cart_type_name(uint8_t type)
{
    return type < sizeof(kTypeNames) / sizeof(kTypeNames[0]) ? kTypeNames[type] : "unknown";
}

// ---------------------------------------------------------------------------------------------------
// Header

static uint64_t kib_shift(uint32_t n)
{
    // 1024 << n overflows 64 bits from n = 54 on; such a size is absurd anyway, so it saturates.
    return n >= 54 ? UINT64_MAX : 1024ull << n;
}

static uint16_t read_le16(const uint8_t *p)
{
    // Little-endian 16-bit field, low byte first.
    return (uint16_t)(p[0] | p[1] << 8);
}

static char printable(uint8_t c)
{
    // Bytes outside printable ASCII become '.', so the title can be printed and compared as plain
    // text.
    return (c >= 0x20 && c <= 0x7E) ? (char)c : '.';
}

static int16_t map_mode_term(uint8_t map_mode)
{
    // The low nibble is the layout and the high nibble the speed. For example, $20, $21 and $31
    // all score 10, $2A scores 3 and a slow $2A scores -6.
    uint8_t layout = map_mode & 0x0F;
    uint8_t speed = map_mode >> 4;
    bool fast = speed == 2 || speed == 3;
    if ((layout & 0x0C) == 0 || layout == 5)
        return fast ? 10 : 1;
    return fast ? 3 : -6;
}

static int16_t first_instruction_term(const uint8_t *image, size_t length, size_t position, uint16_t reset_vector)
{
    // Maps the vector's low 15 bits into the image relative to the candidate, so position $7FC0
    // reads at (vector & $7FFF) and the copier position $81C0 reads 0x200 bytes further on. A
    // vector that points past the image costs 20 points.
    size_t offset = position - 0x7FC0 + (reset_vector & 0x7FFF);
    if (offset >= length)
        return -20;
    switch (image[offset]) {
    case 0x78: // SEI
    case 0x18: // CLC
        return 6;
    case 0x4C: // JMP abs
    case 0x5C: // JML long
    case 0x9C: // STZ abs
        return 3;
    case 0x00: // BRK
    case 0xFF: // SBC long,X: blank flash
    case 0xDB: // STP
        return -6;
    default:
        return 0;
    }
}

static bool chips_nibble_plausible(uint8_t chips)
{
    // Accepts chip nibbles 0-6, 9 and 10; any other value costs the candidate 7 points.
    return chips <= 6 || chips == 9 || chips == 10;
}

void readHeader(const uint8_t *image, size_t length, size_t position, CartHeader *h)
{
    // The caller checks that the 64 bytes from position lie inside the image for every candidate
    // but the first. The extended fields are read just below base, at base[-16] to base[-1].
    const uint8_t *base = image + position;
    *h = CartHeader{};
    for (int k = 0; k < 21; k++)
        h->name[k] = printable(base[k]);
    h->name[21] = '\0';
    h->mapMode = base[21];
    h->cartType = base[22];
    h->coprocessor = base[22] >> 4;
    h->chips = base[22] & 0x0F;
    // The size exponent is masked to 5 bits, so the largest value, 1024 << 31, still fits in 64
    // bits.
    h->romSize = 1024ull << (base[23] & 31);
    h->ramSize = 1024ull << (base[24] & 31);
    h->region = base[25];
    h->maker = base[26];
    h->version = base[27];
    h->checksumComplement = read_le16(base + 28);
    h->checksum = read_le16(base + 30);
    h->resetVector = read_le16(base + 60);

    // Extended fields are taken only when the maker byte is $33. A title whose last byte is 0
    // still yields the sub-type byte that sits just before the title.
    bool extended = h->maker == 0x33;
    bool title_ends_early = base[20] == 0;
    if (extended) {
        h->makerCode[0] = printable(base[-16]);
        h->makerCode[1] = printable(base[-15]);
        for (int k = 0; k < 4; k++)
            h->gameCode[k] = printable(base[-14 + k]);
        h->flashSize = kib_shift(base[-4]);
        h->exRamSize = kib_shift(base[-3]);
        h->specialVersion = base[-2];
    }
    if (extended || title_ends_early)
        h->chipSubType = base[-1];
    h->headerVersion = extended ? 3 : title_ends_early ? 2 : 1;
    h->pal = (h->region >= 2 && h->region <= 12) || h->region == 17;
    // Candidates below $FFC0 guess LoROM (1) and the others HiROM (2). decide_board_type uses this
    // guess when no coprocessor decides the board.
    h->layoutGuess = position < 0xFFC0 ? 1 : 2;

    // Worked example: map mode $20 gives 10, plus 8, plus 7 for a region below $15, plus 8 for a
    // matching checksum pair, plus 8 for a vector of $8000 or above, plus 6 for a first opcode of
    // SEI, for a total of 47, less 7 for each implausible nibble.
    int16_t score = map_mode_term(h->mapMode);
    score += 8;
    if (h->coprocessor >= 6 && h->coprocessor <= 13)
        score -= 7;
    if (!chips_nibble_plausible(h->chips))
        score -= 7;
    if (h->region < 0x15)
        score += 7;
    // The sum is taken in 32 bits, so only a checksum and complement that add to exactly $FFFF
    // score 8.
    score += ((uint32_t)h->checksum + h->checksumComplement == 0xFFFF) ? 8 : -6;
    score += h->resetVector >= 0x8000 ? 8 : -20;
    score += first_instruction_term(image, length, position, h->resetVector);
    h->score = score;
}

// ---------------------------------------------------------------------------------------------------
// Loading

static bool title_starts_with(const CartHeader &h, const char *prefix, size_t count)
{
    // name is NUL-terminated at index 21, so a prefix longer than the title cannot match.
    return std::strncmp(h.name, prefix, count) == 0;
}

// Board type from the winning header; -1 refuses the image (message printed).
static int decide_board_type(const CartHeader &h)
{
    // Coprocessor nibbles 1, 3 and $F choose the SuperFX, SA-1 and Cx4 boards. Nibble 0 with chip
    // nibble 3 or 5 is a DSP board, and any other DSP combination is refused.
    int type = h.layoutGuess;
    if (h.coprocessor == 1) {
        type = kCartSuperFx;
    } else if (h.coprocessor == 3) {
        type = kCartSa1;
    } else if (h.coprocessor == 0xF) {
        // chipSubType is the byte just before the title, which is $FFBF for the HiROM candidate.
        // Any other sub-type keeps the layout guess and only prints a warning.
        if (h.chipSubType == 0x10)
            type = kCartCx4;
        else
            std::printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) — its register window is "
                        "unbacked; expect off-rails reads.\n",
                        h.chipSubType);
    } else if (h.coprocessor == 0 && (h.chips == 3 || h.chips == 5)) {
        if (h.mapMode == 0x20 && h.chips == 3) {
            type = kCartDsp1LoRom;
        } else if (h.mapMode == 0x31 && h.chips == 5 && std::strcmp(h.name, "SUPER MARIO KART     ") == 0) {
            type = kCartDsp1HiRom;
        } else {
            std::fprintf(stderr, "Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n",
                         h.mapMode, h.chips);
            return -1;
        }
    }
    // The S-DD1 test runs last and replaces any board chosen above, including SuperFX or SA-1,
    // whenever a title prefix or the coprocessor-4 header matches.
    if (title_starts_with(h, "TOPAZ REEF", 10) || title_starts_with(h, "HARBOR KNIGHTS SIGMA3", 21) ||
        title_starts_with(h, "HARBOR KNIGHTS VANE4", 20) ||
        (h.coprocessor == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33))
        type = kCartSdd1;
    return type;
}

static uint64_t sram_size_for(int type, const CartHeader &h)
{
    // Plain boards get save RAM only when the chip nibble is nonzero. A SuperFX board uses a
    // version-3 expanded size between 1,025 bytes and 256 KiB if one is given, or else at least 64
    // KiB, so a header size of 1 KiB becomes 65,536. Other boards get RAM only above 1 KiB.
    switch (type) {
    case kCartNone:
    case kCartLoRom:
    case kCartHiRom:
        return h.chips != 0 ? h.ramSize : 0;
    case kCartSuperFx:
        if (h.headerVersion == 3 && h.exRamSize >= 1025 && h.exRamSize <= 262144)
            return h.exRamSize;
        return h.ramSize <= 1024 ? 65536 : h.ramSize;
    case kCartCx4:
        return 0;
    default:
        return h.ramSize > 1024 ? h.ramSize : 0;
    }
}

static uint64_t rom_buffer_size_for(uint64_t length)
{
    // Starts at kCartMinImageSize and doubles until the length fits, so a 1.5 MiB image gets a 2
    // MiB buffer. The loop ends because the caller has already capped the length at
    // kCartMaxImageSize.
    uint64_t size = kCartMinImageSize;
    while (size < length)
        size <<= 1;
    return size;
}

// Repeats the image up to the buffer size: at each fill position p, the block of p's lowest set bit
// before p is copied to p, so a 1.5 MiB image repeats its last 512 KiB to make 2 MiB.
static void mirror_image(uint8_t *buffer, uint64_t image_length, uint64_t buffer_size)
{
    uint64_t p = image_length;
    while (p < buffer_size) {
        // Two's complement isolates the lowest set bit of p. The source block then lies entirely
        // in the part already filled, since b never exceeds p, and an image that already fills the
        // buffer copies nothing.
        uint64_t b = p & (~p + 1);
        std::memcpy(buffer + p, buffer + p - b, b);
        p += b;
    }
}

bool snes_loadRom(Snes *snes, const uint8_t *image, size_t length)
{
    if (length < kCartMinImageSize) {
        std::fprintf(stderr, "Failed to load rom: rom to small (%d bytes)\n", (int)length);
        return false;
    }
    CartHeader headers[4];
    int16_t scores[4];
    for (int k = 0; k < 4; k++) {
        size_t position = kHeaderCandidates[k];
        // A later candidate is read only when the image covers position + 64 bytes, which is
        // 0x7FC0 + 0x8000 bytes less than position.
        if (k > 0 && length < position - 0x7FC0 + 0x8000) {
            scores[k] = kUnreadCandidateScore;
            continue;
        }
        readHeader(image, length, position, &headers[k]);
        scores[k] = headers[k].score;
    }
    // Candidate 0 is floored at zero, so another candidate must score above zero to displace it.
    // The strict comparison lets the earlier candidate win a tie.
    if (scores[0] < 0)
        scores[0] = 0;
    int best = 0;
    for (int k = 1; k < 4; k++)
        if (scores[k] > scores[best])
            best = k;
    const CartHeader &h = headers[best];
    bool copier = kHeaderCandidates[best] == 0x81C0 || kHeaderCandidates[best] == 0x101C0;
    const uint8_t *body = copier ? image + kCartCopierHeaderSize : image;
    // The length check above guarantees that a copier winner's image is longer than the copier
    // header, so this subtraction cannot wrap.
    uint64_t body_length = copier ? length - kCartCopierHeaderSize : length;

    int type = decide_board_type(h);
    if (type < 0)
        return false;
    // The image and save RAM sizes are both checked against their caps before anything is
    // allocated.
    if (body_length > kCartMaxImageSize) {
        std::fprintf(stderr, "Failed to load rom: rom too large (%" PRIu64 " bytes, at most %u)\n", body_length,
                     (unsigned)kCartMaxImageSize);
        return false;
    }
    uint64_t sram_size = sram_size_for(type, h);
    if (sram_size > kCartMaxSramSize) {
        std::fprintf(stderr, "Failed to load rom: save RAM too large (%" PRIu64 " bytes, at most %u)\n", sram_size,
                     (unsigned)kCartMaxSramSize);
        return false;
    }
    std::printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.name, h.coprocessor, h.chips,
                h.maker, type);

    uint64_t buffer_size = rom_buffer_size_for(body_length);
    // A temporary mirrored copy: cart_load makes its own copy, and this buffer is freed whether or
    // not the load succeeds.
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(buffer_size));
    if (!buffer) {
        std::fprintf(stderr, "Failed to load rom: out of memory for %" PRIu64 " bytes of ROM\n", buffer_size);
        return false;
    }
    std::memcpy(buffer, body, body_length);
    mirror_image(buffer, body_length, buffer_size);
    bool loaded = cart_load(snes->cart, (uint8_t)type, buffer, (uint32_t)buffer_size, (uint32_t)sram_size);
    std::free(buffer);
    if (!loaded) {
        std::fprintf(stderr, "Failed to load rom: out of memory for the %s cartridge\n", cart_type_name((uint8_t)type));
        return false;
    }
    // cart_load records the full mirrored buffer size, and this replaces it with the length of the
    // image itself.
    snes->cart->romLoadedSize = (uint32_t)body_length;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

Cart *cart_init(Snes *owner)
{
    // calloc leaves every chip pointer null and every size zero, so destroy_chips and clear_memory
    // are harmless on a fresh record.
    Cart *cart = static_cast<Cart *>(std::calloc(1, sizeof(Cart)));
    if (!cart)
        return nullptr;
    cart->owner = owner;
    // The master clock is read through this pointer on each chip-board access; without an owner,
    // sync_from_source uses clock 0.
    cart->masterClockSource = owner ? &owner->masterClock : nullptr;
    return cart;
}

static void destroy_chips(Cart *cart)
{
    // Each present chip is destroyed through the installed table, and the pointers are then nulled
    // so a repeat call does nothing.
    const CartChipFuncs &chips = g_cart_chip_funcs;
    if (cart->superfx)
        chips.superfx.destroy(cart->superfx);
    if (cart->cx4)
        chips.cx4.destroy(cart->cx4);
    if (cart->dsp1)
        chips.dsp1.destroy(cart->dsp1);
    if (cart->sa1)
        chips.sa1.destroy(cart->sa1);
    if (cart->sdd1)
        chips.sdd1.destroy(cart->sdd1);
    cart->superfx = nullptr;
    cart->cx4 = nullptr;
    cart->dsp1 = nullptr;
    cart->sa1 = nullptr;
    cart->sdd1 = nullptr;
}

static void clear_memory(Cart *cart)
{
    // Frees the ROM and SRAM and returns the cart to the empty kCartNone state.
    std::free(cart->rom);
    std::free(cart->sram);
    cart->rom = nullptr;
    cart->sram = nullptr;
    cart->romSize = 0;
    cart->romLoadedSize = 0;
    cart->sramSize = 0;
    cart->type = kCartNone;
}

void cart_free(Cart *cart)
{
    if (!cart)
        return;
    destroy_chips(cart);
    clear_memory(cart);
    std::free(cart);
}

void cart_reset(Cart *cart)
{
    // Only the chips are reset; ROM and SRAM contents are kept.
    const CartChipFuncs &chips = g_cart_chip_funcs;
    if (cart->superfx)
        chips.superfx.reset(cart->superfx);
    if (cart->cx4)
        chips.cx4.reset(cart->cx4);
    if (cart->dsp1)
        chips.dsp1.reset(cart->dsp1);
    if (cart->sa1)
        chips.sa1.reset(cart->sa1);
    if (cart->sdd1)
        chips.sdd1.reset(cart->sdd1);
}

// Creates the chip of the board; false when it could not be created although that chip is built.
static bool create_chip(Cart *cart)
{
    // A board whose create function is missing, or returns null, runs chipless with a warning. The
    // load fails only when type_built reports that chip as built. The Cx4 and DSP1 get firmware
    // loaded with a null argument right after creation.
    const CartChipFuncs &chips = g_cart_chip_funcs;
    bool wanted = true;
    switch (cart->type) {
    case kCartSuperFx:
        if (chips.superfx.create)
            cart->superfx = chips.superfx.create(cart->rom, cart->romSize, cart->sram, cart->sramSize);
        wanted = cart->superfx != nullptr;
        break;
    case kCartCx4:
        if (chips.cx4.create)
            cart->cx4 = chips.cx4.create(cart->rom, cart->romSize, cart->sram, cart->sramSize);
        if (cart->cx4)
            chips.cx4.load_firmware(cart->cx4, nullptr);
        wanted = cart->cx4 != nullptr;
        break;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
        if (chips.dsp1.create)
            cart->dsp1 = chips.dsp1.create();
        if (cart->dsp1)
            chips.dsp1.load_firmware(cart->dsp1, nullptr);
        wanted = cart->dsp1 != nullptr;
        break;
    case kCartSa1:
        if (chips.sa1.create)
            cart->sa1 = chips.sa1.create(cart->rom, cart->romSize, cart->sram, cart->sramSize);
        wanted = cart->sa1 != nullptr;
        break;
    case kCartSdd1:
        if (chips.sdd1.create)
            cart->sdd1 = chips.sdd1.create(cart->rom, cart->romSize, cart->sram, cart->sramSize);
        wanted = cart->sdd1 != nullptr;
        break;
    default:
        return true;
    }
    if (wanted)
        return true;
    if (chips.type_built && chips.type_built(cart->type))
        return false;
    std::fprintf(stderr, "[snes_load] warning: the %s chip is not built yet; its windows read 0\n",
                 cart_type_name(cart->type));
    return true;
}

bool cart_load(Cart *cart, uint8_t type, const uint8_t *rom, uint32_t rom_size, uint32_t sram_size)
{
    // The previous cartridge is torn down first, so a failed load leaves an empty cart of
    // kCartNone with no ROM.
    destroy_chips(cart);
    clear_memory(cart);
    // A zero ROM size still allocates one byte. The SRAM comes zeroed from calloc, and a zero SRAM
    // size allocates nothing.
    uint8_t *rom_copy = static_cast<uint8_t *>(std::malloc(rom_size ? rom_size : 1));
    uint8_t *sram = sram_size ? static_cast<uint8_t *>(std::calloc(1, sram_size)) : nullptr;
    if (!rom_copy || (sram_size && !sram)) {
        std::free(rom_copy);
        std::free(sram);
        return false;
    }
    std::memcpy(rom_copy, rom, rom_size);
    cart->type = type;
    cart->rom = rom_copy;
    cart->romSize = rom_size;
    cart->romLoadedSize = rom_size;
    cart->sram = sram;
    cart->sramSize = sram_size;
    if (!create_chip(cart)) {
        destroy_chips(cart);
        clear_memory(cart);
        return false;
    }
    return true;
}

void cart_saveload(Cart *cart, SaveLoadStream *stream)
{
    const CartChipFuncs &chips = g_cart_chip_funcs;
    // Fields go in a fixed order: SRAM, SuperFX (only for stream versions above 8), Cx4, DSP1,
    // S-DD1, then the SA-1 with its bus address first. Because the layout depends on the board and
    // on sramSize, a load must run on a cart configured the same way.
    if (cart->sramSize)
        stream->func(stream, cart->sram, cart->sramSize);
    if (cart->superfx && snes_saveload_get_version() > 8)
        chips.superfx.saveload(cart->superfx, stream);
    if (cart->cx4)
        chips.cx4.saveload(cart->cx4, stream);
    if (cart->dsp1)
        chips.dsp1.saveload(cart->dsp1, stream);
    if (cart->sdd1)
        chips.sdd1.saveload(cart->sdd1, stream);
    if (cart->sa1) {
        stream->func(stream, &cart->cpuBusAddress, sizeof(cart->cpuBusAddress));
        chips.sa1.saveload(cart->sa1, stream);
    }
}

// ---------------------------------------------------------------------------------------------------
// Address forms

static uint32_t lorom_address(const Cart *cart, uint8_t bank, uint16_t offset)
{
    // Bank bits 0-6 select a 32 KiB block and the offset's low 15 bits address within it; for
    // example, $81:8000 gives 0x8000, taken modulo romSize. The caller must ensure romSize is
    // nonzero.
    return (((uint32_t)(bank & 0x7F) << 15) | (offset & 0x7FFF)) % cart->romSize;
}

static uint32_t hirom_address(const Cart *cart, uint8_t bank, uint16_t offset)
{
    // Bank bits 0-5 select a 64 KiB block, so $C1:1234 gives 0x11234 before the modulo.
    return (((uint32_t)(bank & 0x3F) << 16) | offset) % cart->romSize;
}

static bool in_lorom_sram_window(uint8_t bank, uint16_t offset)
{
    // True for offsets below $8000 in banks $70-$7D and $F0-$FF; banks $7E and $7F are excluded.
    uint8_t b = bank & 0x7F;
    return offset < 0x8000 && b >= 0x70 && (bank >= 0xF0 || b <= 0x7D);
}

static uint32_t lorom_sram_index(const Cart *cart, uint8_t bank, uint16_t offset)
{
    // Bank bits 0-3 select a 32 KiB block, and masking with sramSize - 1 mirrors only for
    // power-of-two sizes. For example, 8 KiB of SRAM maps $70:2345 to 0x345.
    return (((uint32_t)(bank & 0x0F) << 15) | offset) & (cart->sramSize - 1);
}

static uint32_t hirom_sram_index(const Cart *cart, uint8_t bank, uint16_t offset)
{
    // Bank bits 0-6 select an 8 KiB block and the offset's low 13 bits address within it, all
    // masked to the SRAM size.
    return (((uint32_t)(bank & 0x7F) << 13) | (offset & 0x1FFF)) & (cart->sramSize - 1);
}

static uint32_t dsp1_sram_index(const Cart *cart, uint16_t offset)
{
    // Addresses at most 8 KiB of SRAM, even when more is allocated.
    return offset & (cart->sramSize - 1) & 0x1FFF;
}

static bool in_chip_register_bank(uint8_t bank)
{
    // True for banks $00-$3F and $80-$BF.
    return (bank & 0x40) == 0;
}

// ---------------------------------------------------------------------------------------------------
// ROM pointers

static uint8_t *plain_rom_ptr(Cart *cart, uint8_t bank, uint16_t offset)
{
    // Banks with bit 6 set map at any offset, other banks only in their upper half. Because
    // lorom_address drops offset bit 15, both halves of a bank with bit 6 set read the same 32
    // KiB.
    if ((bank & 0x40) || offset >= 0x8000)
        return cart->rom + lorom_address(cart, bank, offset);
    return nullptr;
}

static uint8_t *hirom_rom_ptr(Cart *cart, uint8_t bank, uint16_t offset)
{
    if ((bank & 0x40) || offset >= 0x8000)
        return cart->rom + hirom_address(cart, bank, offset);
    return nullptr;
}

static bool rom_ptr_trace_on()
{
    return g_switches.rom_ptr_trace;
}

// The diagnostic window of the S-DD1 pointer trace: the 128 KiB where a decompressing title keeps its
// graphics sources.
static const uint32_t kRomPtrTraceWindowStart = 0x100000;
static const uint32_t kRomPtrTraceWindowSize = 0x20000;
static const uint32_t kRomPtrTraceMaxLines = 2000000;

static uint8_t *sdd1_rom_ptr(Cart *cart, uint8_t bank, uint16_t offset)
{
    // The register window $4800-$4807 never yields a pointer, so reads there reach the chip. Banks
    // $C0 and up map only through the chip's MMC translation, and lower banks fall back to plain
    // LoROM when the chip gives no window offset.
    if (in_chip_register_bank(bank) && offset >= 0x4800 && offset <= 0x4807)
        return nullptr;
    int64_t decoded;
    if (bank >= 0xC0) {
        if (!cart->sdd1)
            return nullptr;
        decoded = g_cart_chip_funcs.sdd1.mmc_offset(cart->sdd1, (uint32_t)bank << 16 | offset);
        if (decoded < 0)
            return nullptr;
    } else {
        decoded = cart->sdd1 ? g_cart_chip_funcs.sdd1.lorom_window_offset(cart->sdd1, bank, offset) : -1;
        if (decoded < 0)
            return plain_rom_ptr(cart, bank, offset);
    }
    uint32_t rom_offset = (uint32_t)((uint64_t)decoded % cart->romSize);
    // One unsigned comparison tests start <= offset < start + size, because an offset below the
    // start wraps to a huge value.
    if (rom_ptr_trace_on() && rom_offset - kRomPtrTraceWindowStart < kRomPtrTraceWindowSize &&
        s_rom_ptr_trace_lines < kRomPtrTraceMaxLines) {
        s_rom_ptr_trace_lines += 1;
        std::fprintf(stderr, "[romptr] pc=%06X bank=%02X adr=%04X off=%06X val=%02X\n", snes_runtime_guest_pc24(), bank,
                     offset, rom_offset, cart->rom[rom_offset]);
    }
    return cart->rom + rom_offset;
}

// The S-CPU's view of a SuperFX board's ROM, as cart_read maps it: LoROM at $8000-$FFFF of banks with
// bit 6 clear, linear from bank $40 elsewhere, RAM (no pointer) in banks $70-$71. While the running GSU
// owns the ROM bus the S-CPU cannot see the ROM, so there is no pointer then either.
static uint8_t *superfx_rom_ptr(Cart *cart, uint8_t bank, uint16_t offset)
{
    if (!cart->superfx || g_cart_chip_funcs.superfx.owns_rom(cart->superfx))
        return nullptr;
    uint8_t b = bank & 0x7F;
    if (b == 0x70 || b == 0x71)
        return nullptr;
    uint32_t mask = cart->romSize - 1;
    // Banks with bit 6 set are linear from bank $40, so $41:2000 maps to 0x12000, masked to the
    // ROM size.
    if (bank & 0x40)
        return cart->rom + ((((uint32_t)b - 0x40) << 16 | offset) & mask);
    if (offset >= 0x8000)
        return cart->rom + (((uint32_t)b << 15 | (offset & 0x7FFF)) & mask);
    return nullptr;
}

uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t offset)
{
    // A null return means the read has to go through cart_read. The WRAM banks $7E and $7F, and a
    // cart with no ROM, never yield a pointer.
    if (!cart || !cart->rom || cart->romSize == 0 || bank == 0x7E || bank == 0x7F)
        return nullptr;
    bool dsp_window = offset >= 0x6000 && offset < 0x8000;
    switch (cart->type) {
    case kCartLoRom:
        // With SRAM present the SRAM window gives no pointer, so reads there go to SRAM; without
        // SRAM the same window reads mirrored ROM.
        if (in_lorom_sram_window(bank, offset) && cart->sramSize)
            return nullptr;
        if (in_lorom_sram_window(bank, offset))
            return cart->rom + lorom_address(cart, bank, offset);
        return plain_rom_ptr(cart, bank, offset);
    case kCartHiRom:
        return hirom_rom_ptr(cart, bank, offset);
    case kCartCx4:
        return plain_rom_ptr(cart, bank, offset);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
        // On DSP1 boards, $6000-$7FFF in banks whose bits 5-6 are clear holds the chip registers.
        // The same range in banks $20-$3F and $A0-$BF holds the SRAM when the board has any.
        if (dsp_window && (bank & 0x60) == 0)
            return nullptr;
        if (dsp_window && cart->sramSize && (bank & 0x60) == 0x20)
            return nullptr;
        return cart->type == kCartDsp1LoRom ? plain_rom_ptr(cart, bank, offset) : hirom_rom_ptr(cart, bank, offset);
    case kCartSa1:
        return cart->sa1 ? g_cart_chip_funcs.sa1.cpu_memory_ptr(cart->sa1, bank, offset) : nullptr;
    case kCartSdd1:
        return sdd1_rom_ptr(cart, bank, offset);
    case kCartSuperFx:
        return superfx_rom_ptr(cart, bank, offset);
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------
// Reads and writes

static uint8_t lorom_read(Cart *cart, uint8_t bank, uint16_t offset)
{
    // SRAM takes priority over ROM. An address with neither is reported to the off-rails trace and
    // reads 0.
    if (cart->sramSize && in_lorom_sram_window(bank, offset))
        return cart->sram[lorom_sram_index(cart, bank, offset)];
    const uint8_t *p = cart_getRomPtr(cart, bank, offset);
    if (p)
        return *p;
    trace_offrails("cart_readLorom", (uint32_t)bank << 16 | offset);
    return 0;
}

static uint8_t hirom_read(Cart *cart, uint8_t bank, uint16_t offset)
{
    // HiROM SRAM sits at $6000-$7FFF in banks whose bit 6 is clear. Unlike lorom_read, an unmapped
    // address reads 0 with no trace.
    if (cart->sramSize && (bank & 0x40) == 0 && offset >= 0x6000 && offset < 0x8000)
        return cart->sram[hirom_sram_index(cart, bank, offset)];
    const uint8_t *p = cart_getRomPtr(cart, bank, offset);
    return p ? *p : 0;
}

static void lorom_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value)
{
    // Only the SRAM window is writable; writes to ROM addresses are dropped.
    if (cart->sramSize && in_lorom_sram_window(bank, offset))
        cart->sram[lorom_sram_index(cart, bank, offset)] = value;
}

static void sync_from_source(Cart *cart)
{
    // Brings every coprocessor up to the current master clock before the access, so each chip sees
    // S-CPU accesses at their place in time.
    cart_sync_coprocessors(cart, cart->masterClockSource ? *cart->masterClockSource : 0);
}

static uint8_t superfx_read(Cart *cart, uint8_t bank, uint16_t offset)
{
    SuperFx *chip = cart->superfx;
    if (!chip)
        return 0;  // the chip is absent: its whole map answers as unmapped cartridge space
    if (bank & 0x40) {
        uint8_t b = bank & 0x7F;
        // Banks $70 and $71 address 128 KiB of the chip's RAM, with bank bit 0 choosing the 64 KiB
        // half.
        if (b == 0x70 || b == 0x71)
            return g_cart_chip_funcs.superfx.cpu_read_ram(chip, (uint32_t)(bank & 1) * 65536u + offset, 0);
        return g_cart_chip_funcs.superfx.cpu_read_rom(chip, (uint32_t)((bank & 0x7F) - 0x40) * 65536u + offset, 0);
    }
    // In banks whose bit 6 is clear, $3000-$32FF is the chip's I/O, $6000-$7FFF the first 8 KiB of
    // its RAM, and the upper half LoROM through the chip. Other offsets read 0.
    if (offset >= 0x3000 && offset <= 0x32FF)
        return g_cart_chip_funcs.superfx.cpu_read_io(chip, offset);
    if (offset >= 0x6000 && offset < 0x8000)
        return g_cart_chip_funcs.superfx.cpu_read_ram(chip, offset & 0x1FFF, 0);
    if (offset >= 0x8000)
        return g_cart_chip_funcs.superfx.cpu_read_rom(chip, (uint32_t)(bank & 0x7F) * 32768u + (offset & 0x7FFF), 0);
    return 0;
}

static void superfx_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value)
{
    SuperFx *chip = cart->superfx;
    if (!chip)
        return;
    if (bank & 0x40) {
        uint8_t b = bank & 0x7F;
        if (b == 0x70 || b == 0x71)
            g_cart_chip_funcs.superfx.cpu_write_ram(chip, (uint32_t)(bank & 1) * 65536u + offset, value);
        return;
    }
    if (offset >= 0x3000 && offset <= 0x32FF)
        g_cart_chip_funcs.superfx.cpu_write_io(chip, offset, value);
    else if (offset >= 0x6000 && offset < 0x8000)
        g_cart_chip_funcs.superfx.cpu_write_ram(chip, offset & 0x1FFF, value);
}

static uint8_t cx4_board_read(Cart *cart, uint8_t bank, uint16_t offset)
{
    // The register window $6000-$7FFF answers 0 when the chip is absent. While the chip owns the
    // bus, the vectors at $FFC0 and up in banks $00 and $80 come from the chip.
    if (in_chip_register_bank(bank) && offset >= 0x6000 && offset < 0x8000)
        return cart->cx4 ? g_cart_chip_funcs.cx4.read(cart->cx4, offset) : 0;
    if (cart->cx4 && g_cart_chip_funcs.cx4.owns_bus(cart->cx4) && (bank == 0x00 || bank == 0x80) && offset >= 0xFFC0)
        return g_cart_chip_funcs.cx4.read_vector_override(cart->cx4, offset);
    return lorom_read(cart, bank, offset);
}

static uint8_t dsp1_board_read(Cart *cart, uint8_t bank, uint16_t offset)
{
    if (offset >= 0x6000 && offset < 0x8000) {
        if ((bank & 0x60) == 0)
            return cart->dsp1 ? g_cart_chip_funcs.dsp1.read(cart->dsp1, (offset >> 12) & 1) : 0;
        if (cart->sramSize && (bank & 0x60) == 0x20)
            return cart->sram[dsp1_sram_index(cart, offset)];
    }
    return cart->type == kCartDsp1HiRom ? hirom_read(cart, bank, offset) : lorom_read(cart, bank, offset);
}

static uint8_t sdd1_board_read(Cart *cart, uint8_t bank, uint16_t offset)
{
    if (in_chip_register_bank(bank) && offset >= 0x4800 && offset <= 0x4807)
        return cart->sdd1 ? g_cart_chip_funcs.sdd1.read(cart->sdd1, offset) : 0;
    if (bank >= 0xC0 && cart->sdd1) {
        uint32_t address = (uint32_t)bank << 16 | offset;
        uint8_t value = 0;
        // In the upper half of banks $C0 and up, the chip's cpu_read gets the first chance to
        // supply the byte and returns true when it does; otherwise the MMC-mapped ROM answers.
        if (offset >= 0x8000 && g_cart_chip_funcs.sdd1.cpu_read(cart->sdd1, address, &value))
            return value;
        return g_cart_chip_funcs.sdd1.mmc_read(cart->sdd1, address);
    }
    return lorom_read(cart, bank, offset);
}

uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t offset)
{
    // Each chip board except SuperFX syncs its coprocessors before dispatching; an unknown board
    // type reads 0.
    switch (cart->type) {
    case kCartLoRom:
        return lorom_read(cart, bank, offset);
    case kCartHiRom:
        return hirom_read(cart, bank, offset);
    case kCartSuperFx:
        return superfx_read(cart, bank, offset);
    case kCartCx4:
        sync_from_source(cart);
        return cx4_board_read(cart, bank, offset);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
        sync_from_source(cart);
        return dsp1_board_read(cart, bank, offset);
    case kCartSa1:
        sync_from_source(cart);
        return cart->sa1 ? g_cart_chip_funcs.sa1.cpu_read(cart->sa1, bank, offset, 0xFF) : 0;
    case kCartSdd1:
        sync_from_source(cart);
        return sdd1_board_read(cart, bank, offset);
    default:
        return 0;
    }
}

void cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value)
{
    // Shared by the HiROM SRAM, Cx4 and DSP1 cases as the $6000-$7FFF range.
    bool chip_window = offset >= 0x6000 && offset < 0x8000;
    switch (cart->type) {
    case kCartLoRom:
        lorom_write(cart, bank, offset, value);
        break;
    case kCartHiRom:
        if (cart->sramSize && (bank & 0x40) == 0 && chip_window)
            cart->sram[hirom_sram_index(cart, bank, offset)] = value;
        break;
    case kCartSuperFx:
        superfx_write(cart, bank, offset, value);
        break;
    case kCartCx4:
        sync_from_source(cart);
        if (in_chip_register_bank(bank) && chip_window) {
            if (cart->cx4)
                g_cart_chip_funcs.cx4.write(cart->cx4, offset, value);
        } else {
            lorom_write(cart, bank, offset, value);
        }
        break;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
        sync_from_source(cart);
        if (chip_window && (bank & 0x60) == 0) {
            if (cart->dsp1)
                g_cart_chip_funcs.dsp1.write(cart->dsp1, (offset >> 12) & 1, value);
        } else if (chip_window && cart->sramSize && (bank & 0x60) == 0x20) {
            cart->sram[dsp1_sram_index(cart, offset)] = value;
        } else if (cart->type == kCartDsp1LoRom) {
            lorom_write(cart, bank, offset, value);
        }
        break;
    case kCartSa1:
        sync_from_source(cart);
        if (cart->sa1)
            g_cart_chip_funcs.sa1.cpu_write(cart->sa1, bank, offset, value);
        break;
    case kCartSdd1:
        sync_from_source(cart);
        if (in_chip_register_bank(bank) && offset >= 0x4800 && offset <= 0x4807) {
            if (cart->sdd1)
                g_cart_chip_funcs.sdd1.write(cart->sdd1, offset, value);
        } else {
            lorom_write(cart, bank, offset, value);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Clocking

void cart_sync_coprocessors(Cart *cart, uint64_t master_clock)
{
    if (!cart)
        return;
    // Each present chip runs up to master_clock. A null cart is accepted and does nothing.
    if (cart->superfx)
        g_cart_chip_funcs.superfx.sync(cart->superfx, master_clock);
    if (cart->cx4)
        g_cart_chip_funcs.cx4.sync(cart->cx4, master_clock);
    if (cart->dsp1)
        g_cart_chip_funcs.dsp1.sync(cart->dsp1, master_clock);
    if (cart->sdd1)
        g_cart_chip_funcs.sdd1.sync(cart->sdd1, master_clock);
    if (cart->sa1) {
        // The SA-1 is handed the last S-CPU bus address that cart_note_cpu_bus recorded before it
        // syncs.
        g_cart_chip_funcs.sa1.set_cpu_bus_address(cart->sa1, cart->cpuBusAddress);
        g_cart_chip_funcs.sa1.sync(cart->sa1, master_clock);
    }
}

void cart_set_master_clock_source(Cart *cart, const uint64_t *source)
{
    if (cart)
        cart->masterClockSource = source;
}

void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t offset)
{
    // The address is packed as bank << 16 | offset. It is passed to the SA-1 at the next sync and
    // saved with the SA-1 state.
    if (cart)
        cart->cpuBusAddress = (uint32_t)bank << 16 | offset;
}
