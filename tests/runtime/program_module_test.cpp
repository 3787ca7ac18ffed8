// Program modules and dispatch: exact-width lookup, the bank-mirror retry (with and without a cartridge),
// binary search against a linear scan, the registry's refusals, ROM identity binding, the work-RAM guard
// (unguarded and changed routines, bank wrap), what each dispatch operation does on a hit and on a miss,
// the entry-reason probe, the ROM-mapping check and the log ring with its JSON form.
#include "runtime/program_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/sha256.h"
#include "support/test_support.h"

namespace {

// ---- routines that note they ran ----

int s_ran_count;
// Id of the last routine<> instantiation entered; 0 means none ran since the last reset, which the
// width-table test reads as a miss.
uint32_t s_ran_id;
// hrv as the routine saw it on entry. The tests below show paired dispatch passing its own
// argument through, dispatch-from setting 0 and call setting 2.
uint8_t s_ran_hrv;
// PB on entry. It shows that dispatch sets the requested target's bank, for example $80 when the
// $00:C123 row serves $80:C123.
uint8_t s_ran_pb;

// Each Id gives a distinct function, so a row's four width slots can be told apart. Result becomes
// the routine's return value, which the dispatch calls hand back to the test (7 and 4 below).
template <uint32_t Id, uint32_t Result>
uint32_t routine(CpuState *cpu)
{
    s_ran_count++;
    s_ran_id = Id;
    s_ran_hrv = cpu->hrv;
    s_ran_pb = cpu->PB;
    return Result;
}

// ---- an interpreter tier that records what it was handed ----

struct TierCall {
    // Every fake hook overwrites this, so a check only ever sees the most recent fallback.
    int kind = 0; // 0 none, 1 popped return, 2 run call, 3 run call frame
    uint32_t target = 0;
    uint32_t site = 0;
    uint16_t s = 0;
    uint8_t frame_size = 0;
    // Recorded as a pointer so the test can prove that the caller's out-parameter reaches the tier
    // itself, not a copy.
    uint32_t *return_pc_out = nullptr;
    // Incremented by every hook, so a zero after a reset proves no interpreter fallback happened.
    int count = 0;
};
// Reset to a blank TierCall in SetUp before each fixture test.
TierCall s_tier_call;

uint32_t fake_popped_return(CpuState *, uint32_t target, uint32_t site, uint16_t s_restore)
{
    s_tier_call.kind = 1;
    s_tier_call.target = target;
    s_tier_call.site = site;
    s_tier_call.s = s_restore;
    s_tier_call.count++;
    // The results 0x11, 0x22 and 0x33 differ, so a test can tell from the return value alone which
    // hook a dispatch fell back to.
    return 0x11;
}

uint32_t fake_run_call(CpuState *, uint32_t target, uint32_t site)
{
    s_tier_call.kind = 2;
    s_tier_call.target = target;
    s_tier_call.site = site;
    s_tier_call.count++;
    return 0x22;
}

uint32_t fake_run_call_frame(CpuState *, uint32_t target, uint32_t site, uint8_t frame_size, uint32_t *out)
{
    s_tier_call.kind = 3;
    s_tier_call.target = target;
    s_tier_call.site = site;
    s_tier_call.frame_size = frame_size;
    s_tier_call.return_pc_out = out;
    s_tier_call.count++;
    return 0x33;
}

// Positional initialiser: the order popped return, run call, run call frame must match the member
// order of CpuDispatchInterpTier, or misses would reach the wrong fake.
const CpuDispatchInterpTier kFakeTier = {fake_popped_return, fake_run_call, fake_run_call_frame};

// 32-bit FNV-1a (xor each byte in, then multiply) with the runtime's own start and prime
// constants. The guard records built here therefore hold the same hash the runtime computes over
// live work RAM.
uint32_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint32_t hash = kFnv1a32Start;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * kFnv1a32Prime;
    return hash;
}

// Every test on this fixture gets a fresh CPU, a blank tier record and the fake tier installed, so
// a miss is recorded instead of interpreted.
class DispatchTest : public ::testing::Test {
protected:
    CpuState cpu{};

    void SetUp() override
    {
        // S starts at $01F0, so pushes land at g_ram[$01F0] and below. m = x = 1 makes M1X1 the
        // live width, which is slot 3 of a row's entries.
        cpu_state_init(&cpu, g_ram);
        cpu.S = 0x01F0;
        cpu.m = 1;
        cpu.x = 1;
        s_ran_count = 0;
        s_ran_id = 0;
        s_tier_call = TierCall{};
        // Installed before any select so that even the first miss of a test reaches the fakes.
        cpu_dispatch_set_interp_tier(&kFakeTier);
    }

    void TearDown() override
    {
        // The tier is removed and the module deselected, so the next test falls back to the main
        // module's tables unless it selects its own.
        cpu_dispatch_set_interp_tier(nullptr);
        snes_program_module_select(nullptr);
    }

    // An empty guard list is passed as a null pointer with count 0, not as a pointer to zero
    // records.
    void select(const std::vector<CpuDispatchEntry> &rows, const std::vector<RamRoutineGuard> &guards = {})
    {
        cpu_select_program(rows.data(), (uint32_t)rows.size(), guards.empty() ? nullptr : guards.data(),
                           (uint32_t)guards.size());
    }

    void set_widths(uint8_t m, uint8_t x)
    {
        cpu.m = m;
        cpu.x = x;
    }
};

// The slots go in the order M0X0, M0X1, M1X0, M1X1, so the variant index is m*2 + x. For example
// m=1, x=0 picks entries[2] (routine<12> below).
CpuDispatchEntry row(uint32_t pc24, CpuRoutine m0x0, CpuRoutine m0x1, CpuRoutine m1x0, CpuRoutine m1x1,
                     uint8_t inline_args = 0)
{
    return CpuDispatchEntry{pc24, {m0x0, m0x1, m1x0, m1x1}, inline_args};
}

// ---- lookup by exact width ----

TEST_F(DispatchTest, OnlyTheExactWidthVariantIsEntered)
{
    // $C0:015B exists only as M0X0; $00:FF90 in all four widths, each routine telling which ran.
    std::vector<CpuDispatchEntry> rows = {
        row(0x00FF90, routine<10, 0>, routine<11, 0>, routine<12, 0>, routine<13, 0>),
        row(0xC0015B, routine<20, 0>, nullptr, nullptr, nullptr),
    };
    // Both rows are listed in ascending pc24 order, as the binary-search test also builds its
    // tables.
    select(rows);
    struct Case {
        uint8_t m, x;
        uint32_t target;
        uint32_t expected_id; // 0 = miss
    };
    // Each width is tried against both rows. $C0:015B hits only at m0x0, $00:FF90 hits at every
    // width, and the byte after a row misses.
    const Case cases[] = {
        {0, 0, 0xC0015B, 20}, {0, 1, 0xC0015B, 0}, {1, 0, 0xC0015B, 0}, {1, 1, 0xC0015B, 0},
        {0, 0, 0x00FF90, 10}, {0, 1, 0x00FF90, 11}, {1, 0, 0x00FF90, 12}, {1, 1, 0x00FF90, 13},
        {0, 0, 0xC0015C, 0},  // the byte after a row is no row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "m" << (int)c.m << "x" << (int)c.x << " $" << std::hex << c.target);
        set_widths(c.m, c.x);
        s_ran_count = 0;
        s_ran_id = 0;
        // has_entry and an actual paired dispatch must agree on every case: a hit in one is a run
        // in the other.
        EXPECT_EQ(cpu_dispatch_has_entry(&cpu, c.target), c.expected_id != 0);
        // hrv 3 is passed through to the routine on a hit. On a miss nothing runs, so s_ran_id
        // stays 0.
        cpu_dispatch_pc_paired(&cpu, c.target, 3);
        EXPECT_EQ(s_ran_count, c.expected_id ? 1 : 0);
        EXPECT_EQ(s_ran_id, c.expected_id);
        if (c.expected_id) {
            EXPECT_EQ(s_ran_hrv, 3);
        }
    }
}

// ---- bank mirror ----

TEST_F(DispatchTest, BankMirrorRetryWithoutMachine)
{
    // With no machine there is no cartridge to consult, so the mirror retry is decided by the
    // address alone.
    ASSERT_EQ(g_snes, nullptr);
    // The $00:7123 row shows that addresses below $8000 are not retried. The $C0:C123 row shows
    // that a bank-$40 request is not retried onto it.
    std::vector<CpuDispatchEntry> rows = {
        row(0x007123, nullptr, nullptr, nullptr, routine<2, 0>, 3),
        row(0x00C123, nullptr, nullptr, nullptr, routine<1, 0>, 2),
        row(0xC0C123, nullptr, nullptr, nullptr, routine<3, 0>, 4),
    };
    select(rows);

    uint32_t before = cpu_dispatch_log_count();
    // $80:C123 has no row of its own. It is served by $00:C123, and the routine's result 0 comes
    // back.
    EXPECT_EQ(cpu_dispatch_pc_from(&cpu, 0x80C123, 0x01F2, 0x123456), 0u);
    EXPECT_EQ(s_ran_id, 1u);
    EXPECT_EQ(s_ran_pb, 0x80) << "PB is the requested bank, not the mirror's";
    // Log indices are absolute event counts, so the index equal to the count before the call names
    // the event this call appended.
    const CpuDispatchLogEvent *event = cpu_dispatch_log_at(before);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->pc24, 0x80C123u);
    EXPECT_EQ(event->found, 1);
    EXPECT_EQ(event->mirror, 1);
    // Inline argument bytes also come from the mirrored row: 2 from $00:C123, not 4 from $C0:C123.
    EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x80C123), 2);

    // Bank $40 has bit 6 set: never retried, even though $C0:C123 has a row.
    EXPECT_FALSE(cpu_dispatch_has_entry(&cpu, 0x40C123));
    // $40 xor $80 would be $C0, yet the rule never retries a bank with bit 6 set, so no argument
    // bytes are found.
    EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x40C123), 0);
    // Below $8000 a bank shows work RAM and registers, not ROM: no retry.
    EXPECT_FALSE(cpu_dispatch_has_entry(&cpu, 0x807123));
    EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x807123), 0);
    // An exact hit is not marked as a mirror hit.
    cpu_dispatch_pc_paired(&cpu, 0x00C123, 2);
    // The last event belongs to the exact-address dispatch just made.
    event = cpu_dispatch_log_at(cpu_dispatch_log_count() - 1);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->found, 1);
    EXPECT_EQ(event->mirror, 0);
}

// The same fixture with a machine and a 2 MiB HiROM cartridge loaded, so the mirror retry can
// compare the ROM bytes the two banks map.
class DispatchMachineTest : public DispatchTest {
protected:
    std::vector<uint8_t> rom;

    void SetUp() override
    {
        DispatchTest::SetUp();
        g_snes = snes_init(g_ram);
        ASSERT_NE(g_snes, nullptr);
        // Filled with a pattern that depends on both the offset and the 64 KiB bank index, so the
        // image is not uniform.
        rom.resize(0x200000);
        for (size_t k = 0; k < rom.size(); k++)
            rom[k] = (uint8_t)(k * 7 + (k >> 16));
        ASSERT_TRUE(cart_load(g_snes->cart, kCartHiRom, rom.data(), (uint32_t)rom.size(), 0));
    }

    void TearDown() override
    {
        // The machine is freed before the base teardown deselects the module and the tier.
        SnesFree();
        DispatchTest::TearDown();
    }
};

TEST_F(DispatchMachineTest, BankMirrorRetryWhenBothBanksMapTheSameRomByte)
{
    // HiROM: $00:C123 and $80:C123 are the same ROM byte.
    ASSERT_EQ(cart_getRomPtr(g_snes->cart, 0x00, 0xC123), cart_getRomPtr(g_snes->cart, 0x80, 0xC123));
    // Only bank $00 has a row. The $80 hit must come through the mirror retry, carrying the row's
    // 5 argument bytes.
    std::vector<CpuDispatchEntry> rows = {row(0x00C123, nullptr, nullptr, nullptr, routine<1, 0>, 5)};
    select(rows);
    EXPECT_TRUE(cpu_dispatch_has_entry(&cpu, 0x80C123));
    EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x80C123), 5);
    EXPECT_EQ(cpu_dispatch_pc_paired(&cpu, 0x80C123, 2), 0u);
    EXPECT_EQ(s_ran_count, 1);
    // Reasons are reported per variant: slot 3 (M1X1) exists in the $00 row, slot 0 does not.
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x80C123, 3), "compiled_entry_available_check_policy");
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x80C123, 0), "missing_exact_variant");
}

// The arguments are a 24-bit address, an image offset and a length. The check is true only when
// the cartridge maps that address to that offset over the whole length.
TEST_F(DispatchMachineTest, RomMappingCheck)
{
    // HiROM bank $C0 maps image offset = address & $FFFF.
    EXPECT_TRUE(cpu_aot_rom_mapping_matches(0xC01234, 0x1234, 4));
    // Bank $C1 maps the next 64 KiB, so $C1:1234 is offset $11234.
    EXPECT_TRUE(cpu_aot_rom_mapping_matches(0xC11234, 0x11234, 1));
    EXPECT_FALSE(cpu_aot_rom_mapping_matches(0xC01234, 0x1235, 4)) << "same bytes elsewhere are not the mapping";
    // The zero-length case and the length-5 case below are both refused, even though the start
    // address maps correctly.
    EXPECT_FALSE(cpu_aot_rom_mapping_matches(0xC01234, 0x1234, 0));
    EXPECT_FALSE(cpu_aot_rom_mapping_matches(0xC01234, 0x1234, 5));
    EXPECT_FALSE(cpu_aot_rom_mapping_matches(0xFFFFFE, 0x1FFFFE, 4)) << "runs past the image";
    // An offset equal to the image size is past the last byte.
    EXPECT_FALSE(cpu_aot_rom_mapping_matches(0xC01234, 0x200000, 1));
    EXPECT_FALSE(cpu_aot_rom_mapping_matches(0x7E1234, 0x1234, 1)) << "work RAM is not ROM";
}

// Without g_snes there is no cartridge, so the check refuses even a mapping the HiROM test
// accepts.
TEST(DispatchNoMachine, RomMappingCheckNeedsAMachine)
{
    ASSERT_EQ(g_snes, nullptr);
    EXPECT_FALSE(cpu_aot_rom_mapping_matches(0xC01234, 0x1234, 1));
}

// ---- binary search ----

TEST_F(DispatchTest, BinarySearchAgreesWithALinearScan)
{
    // A fixed seed keeps the random tables and probes the same from run to run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        // Round 0 uses an empty table, covering a search over zero rows.
        size_t count = round == 0 ? 0 : (size_t)(rng() % 300) + 1;
        std::vector<uint32_t> addresses;
        while (addresses.size() < count) {
            // Clustered in a few banks so that mirror pairs and neighbours occur.
            uint32_t bank = std::vector<uint32_t>{0x00, 0x80, 0x40, 0xC0, 0x7E}[rng() % 5];
            addresses.push_back(bank << 16 | (rng() % 0x400) << 6);
            // Sorting and de-duplicating after each push keeps the list ascending and distinct.
            // The loop therefore ends with exactly count rows.
            std::sort(addresses.begin(), addresses.end());
            addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
        }
        std::vector<CpuDispatchEntry> rows;
        for (size_t k = 0; k < addresses.size(); k++)
            rows.push_back(row(addresses[k], nullptr, nullptr, nullptr, nullptr, (uint8_t)(k % 255 + 1)));
        select(rows);
        auto linear = [&](uint32_t address) -> uint8_t {
            for (const CpuDispatchEntry &r : rows) {
                if (r.pc24 == address)
                    return r.inline_arg_bytes;
            }
            return 0;
        };
        // Models the rule the lookup must follow: an exact row first, then, if bank bit 6 is clear
        // and the offset is at least $8000, the row with bank bit 7 flipped. For example $80:C040
        // falls back to $00:C040, while $40:C040 and $80:4040 get nothing.
        auto expected = [&](uint32_t address) -> uint8_t {
            uint8_t exact = linear(address);
            if (exact)
                return exact;
            bool mirror = ((address >> 16) & 0x40) == 0 && (address & 0xFFFF) >= 0x8000;
            return mirror ? linear(address ^ 0x800000) : 0;
        };
        for (uint32_t address : addresses)
            ASSERT_EQ(cpu_dispatch_inline_arg_bytes(address), expected(address)) << std::hex << address;
        // Even probes are random 24-bit addresses. Odd probes take a real row and flip bank bit 7
        // (its mirror partner) or flip bit 6 of the offset (a neighbouring 64-byte slot).
        for (int probe = 0; probe < 500; probe++) {
            uint32_t address = rng() & 0xFFFFFF;
            if (probe % 2 && !addresses.empty())
                address = addresses[rng() % addresses.size()] ^ (probe % 4 == 1 ? 0x800000 : 0x40);
            ASSERT_EQ(cpu_dispatch_inline_arg_bytes(address), expected(address)) << std::hex << address;
        }
    }
}

// ---- registry ----

ProgramModule make_module(const char *id)
{
    // The strings are empty rather than null and every other field is zero, so rom_size is 0 and
    // the module has no dispatch table.
    ProgramModule module{};
    module.id = id;
    module.label = "";
    module.program_digest = "";
    module.build_digest = "";
    return module;
}

// Registry entries persist across tests, so every module handed to it here has static storage.
TEST(ProgramModuleRegistry, RefusalsAndLimit)
{
    // The game module registers "main" during static construction; register one here if it did not.
    static ProgramModule main_module = make_module("main");
    if (!snes_program_module_find("main")) {
        ASSERT_EQ(snes_program_module_register(&main_module), 1);
    }
    const ProgramModule *first_main = snes_program_module_find("main");
    ASSERT_NE(first_main, nullptr);

    static ProgramModule second_main = make_module("main");
    // The count is snapshot here, to show that none of the refused registrations below adds an
    // entry.
    uint32_t count = snes_program_module_count();
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_program_module_register(&second_main), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[program-module] duplicate module id 'main' -- two generated trees claim the same identity; the "
              "second is ignored\n");
    // The duplicate is ignored: lookup still returns the first registration.
    EXPECT_EQ(snes_program_module_find("main"), first_main);

    static ProgramModule no_id = make_module(nullptr);
    static ProgramModule empty_id = make_module("");
    // A null module, a null id and an empty id are all refused with the same message.
    for (const ProgramModule *bad : {(const ProgramModule *)nullptr, (const ProgramModule *)&no_id,
                                     (const ProgramModule *)&empty_id}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(snes_program_module_register(bad), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[program-module] refusing a module with no id\n");
    }
    EXPECT_EQ(snes_program_module_count(), count);

    // Fill the registry to 16; the next one is dropped.
    static char ids[16][16];
    // The registry hands back these exact addresses (checked through snes_program_module_at), so
    // it keeps pointers and the storage must outlive the test.
    static ProgramModule extra[16];
    // The number of extras depends on how many modules were already registered. The loop simply
    // tops the registry up to kProgramModuleMax, which the message below shows to be 16.
    for (uint32_t k = 0; snes_program_module_count() < kProgramModuleMax; k++) {
        snprintf(ids[k], sizeof ids[k], "extra%u", k);
        extra[k] = make_module(ids[k]);
        ASSERT_EQ(snes_program_module_register(&extra[k]), 1);
        EXPECT_EQ(snes_program_module_at(snes_program_module_count() - 1), &extra[k]);
    }
    static ProgramModule seventeenth = make_module("seventeenth");
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_program_module_register(&seventeenth), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[program-module] registry full (16); module 'seventeenth' dropped\n");
    // The failed seventeenth registration leaves the count at the limit.
    EXPECT_EQ(snes_program_module_count(), 16u);
    EXPECT_EQ(snes_program_module_find("seventeenth"), nullptr);
    EXPECT_EQ(snes_program_module_at(16), nullptr);
    // Lookup by null returns null rather than matching any entry.
    EXPECT_EQ(snes_program_module_find(nullptr), nullptr);
}

TEST(ProgramModuleIdentity, RomMatchesBySizeAndDigest)
{
    std::vector<uint8_t> image(0x8000);
    for (size_t k = 0; k < image.size(); k++)
        image[k] = (uint8_t)(k ^ (k >> 8));
    ProgramModule module = make_module("identity");
    // The digest is taken over the whole image. rom_size stays 0 until it is set below.
    sha256_compute(image.data(), image.size(), module.rom_sha256);

    // Even with rom_size 0 the digest is still compared, as the changed byte at $4000 shows below.
    EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), image.size()), 1) << "size 0 accepts any";
    module.rom_size = 0x8000;
    EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), image.size()), 1);
    module.rom_size = 0x10000;
    // A size mismatch alone rejects the image, even though the digest matches.
    EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), image.size()), 0);
    module.rom_size = 0;
    std::vector<uint8_t> other = image;
    other[0x4000] ^= 1;
    EXPECT_EQ(snes_program_module_rom_matches(&module, other.data(), other.size()), 0);
    // A null module, null bytes and a zero length are each refused.
    EXPECT_EQ(snes_program_module_rom_matches(nullptr, image.data(), image.size()), 0);
    EXPECT_EQ(snes_program_module_rom_matches(&module, nullptr, image.size()), 0);
    EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), 0), 0);
}

TEST_F(DispatchTest, TranslatedRoutinesRunOnlyForTheModulesOwnRom)
{
    std::vector<uint8_t> image(0x8000, 0x5A);
    std::vector<CpuDispatchEntry> rows = {row(0xC00000, nullptr, nullptr, nullptr, routine<1, 0>)};
    static ProgramModule module = make_module("bind-test");
    module.dispatch = rows.data();
    module.dispatch_count = (uint32_t)rows.size();
    module.rom_size = (uint32_t)image.size();
    sha256_compute(image.data(), image.size(), module.rom_sha256);
    // The module is selected first, and binding then checks the loaded image against its size and
    // digest.
    snes_program_module_select(&module);

    // A matching image makes the module's table live, so its $C0:0000 row is found.
    EXPECT_TRUE(snes_program_module_bind_rom(image.data(), image.size()));
    EXPECT_EQ(snes_program_module_active(), &module);
    EXPECT_TRUE(cpu_dispatch_has_entry(&cpu, 0xC00000));
    EXPECT_TRUE(cpu_translated_routines_enabled());

    std::vector<uint8_t> other = image;
    other[100] = 0;
    testing::internal::CaptureStderr();
    // One changed byte is enough to fail the digest and switch translated routines off.
    EXPECT_FALSE(snes_program_module_bind_rom(other.data(), other.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[program-module] ROM does not match module 'bind-test'; translated routines disabled, running the "
              "interpreter only\n");
    EXPECT_FALSE(cpu_dispatch_has_entry(&cpu, 0xC00000));
    // The paired entry returns 0 without running the routine and without an interpreter call.
    EXPECT_EQ(cpu_dispatch_pc_paired(&cpu, 0xC00000, 2), 0u);
    EXPECT_EQ(s_ran_count, 0);
    // The module stays the active one, yet nothing of it runs: what runs is only the interpreter.
    EXPECT_EQ(snes_program_module_active(), &module);
    EXPECT_FALSE(cpu_translated_routines_enabled());
}

TEST_F(DispatchTest, SelectionFallsBackToTheMainModulesTables)
{
    std::vector<CpuDispatchEntry> rows = {row(0xC00000, nullptr, nullptr, nullptr, routine<1, 0>)};
    select(rows);
    EXPECT_TRUE(cpu_dispatch_has_entry(&cpu, 0xC00000));
    EXPECT_TRUE(cpu_translated_routines_enabled());
    // Returns a non-null pointer to a table in which nothing is found, and turns translated
    // routines off.
    const CpuDispatchEntry *empty = cpu_select_interpreted_program();
    EXPECT_NE(empty, nullptr);
    EXPECT_FALSE(cpu_dispatch_has_entry(&cpu, 0xC00000));
    EXPECT_FALSE(cpu_translated_routines_enabled());
    // Clearing the selection re-enables translated routines and falls back to the tables of the
    // module registered as "main".
    snes_program_module_select(nullptr);
    EXPECT_EQ(snes_program_module_active(), nullptr);
    EXPECT_TRUE(cpu_translated_routines_enabled());
    // Back on the tables of the module registered as "main" (the game's own).
    const ProgramModule *main_module = snes_program_module_find("main");
    ASSERT_NE(main_module, nullptr) << "the game module registers itself";
    // Scans the main module for an M1X1 body at $C0:0000, the width this fixture runs at.
    bool main_has = false;
    for (uint32_t k = 0; k < main_module->dispatch_count; k++)
        main_has |= main_module->dispatch[k].pc24 == 0xC00000 && main_module->dispatch[k].entries[3];
    EXPECT_TRUE(main_has) << "the game translates its reset code at $C0:0000";
    // After the fallback, whether $C0:0000 is found follows the main module's own table.
    EXPECT_EQ(cpu_dispatch_has_entry(&cpu, 0xC00000), main_has);
}

// ---- work-RAM guard ----

TEST_F(DispatchTest, UnguardedWorkRamRoutineIsNeverEnteredAndReportedAtPowersOfTwo)
{
    std::vector<CpuDispatchEntry> rows = {row(0x7E2000, nullptr, nullptr, nullptr, routine<1, 0>)};
    // The only guard record names the address $FFFFFFFF, so $7E:2000 has no record covering it.
    std::vector<RamRoutineGuard> guards = {{0xFFFFFFFFu, 0, 0}};
    select(rows, guards);
    const std::string message =
        "[ram-guard] $7E2000 has an AOT body but no guard record; refusing to bounce, running interpreter floor [x";
    // The report appears only when the running count is a power of two: attempts 1, 2, 4 and 8
    // print, while 3, 5, 6, 7 and 9 stay silent.
    for (int attempt = 1; attempt <= 9; attempt++) {
        SCOPED_TRACE(attempt);
        testing::internal::CaptureStderr();
        // The routine is refused, and a paired entry does not fall back to the tier.
        EXPECT_EQ(cpu_dispatch_pc_paired(&cpu, 0x7E2000, 2), 0u);
        std::string err = testing::internal::GetCapturedStderr();
        bool expect_line = attempt == 1 || attempt == 2 || attempt == 4 || attempt == 8;
        EXPECT_EQ(err, expect_line ? message + std::to_string(attempt) + "]\n" : "");
    }
    EXPECT_EQ(s_ran_count, 0);
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 3), "ram_guard_missing");
}

TEST_F(DispatchTest, ChangedGuardedRoutineGoesToTheInterpreterFromThenOn)
{
    const uint32_t pc = 0x7E3000;
    // Six arbitrary bytes stand as the routine's body in work RAM.
    std::vector<uint8_t> body = {0xA9, 0x01, 0x8D, 0x00, 0x21, 0x60};
    // g_ram offset $3000 is $7E:3000, since bank $7E starts at offset 0.
    memcpy(&g_ram[0x3000], body.data(), body.size());
    std::vector<CpuDispatchEntry> rows = {row(pc, nullptr, nullptr, nullptr, routine<1, 0>)};
    // The guard covers exactly the body's length, with the FNV-1a hash of its bytes at the time of
    // selection.
    std::vector<RamRoutineGuard> guards = {{pc, (uint32_t)body.size(), fnv1a(body)}};
    select(rows, guards);

    EXPECT_EQ(cpu_dispatch_pc_from(&cpu, pc, 0x01F2, 0xC00010), 0u);
    EXPECT_EQ(s_ran_count, 1);
    // The last byte read through the bus is the body's final byte, at $7E:3005.
    EXPECT_EQ(cpu.open_bus, 0x60) << "the guard's reads go over the bus";
    EXPECT_STREQ(cpu_dispatch_entry_reason(pc, 3), "compiled_entry_available_check_policy");

    // Changing one guarded byte makes the live hash differ from the recorded one.
    g_ram[0x3003] = 0x01; // the routine now stores elsewhere
    testing::internal::CaptureStderr();
    // Each of the three calls now goes to the popped-return hook, which returns 0x11, instead of
    // running the routine.
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(cpu_dispatch_pc_from(&cpu, pc, 0x01F2, 0xC00010), 0x11u);
        EXPECT_EQ(s_tier_call.kind, 1);
        EXPECT_EQ(s_tier_call.target, pc);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_ran_count, 1);
    EXPECT_EQ(s_tier_call.count, 3);
    char expected[200];
    // The same change is applied to the local copy so that the "got" hash in the expected text
    // matches what the guard computes.
    body[3] = 0x01;
    snprintf(expected, sizeof expected,
             "[ram-guard] $7E3000 live WRAM bytes no longer match the tirvoed snapshot (expected FNV %08X, got %08X); "
             "running interpreter floor [x1]\n",
             guards[0].fnv, fnv1a(body));
    // Only the start of the output is compared, against the first report with its count [x1].
    EXPECT_EQ(err.substr(0, strlen(expected)), expected);
    EXPECT_STREQ(cpu_dispatch_entry_reason(pc, 3), "ram_guard_mismatch");
    testing::internal::CaptureStderr();
    // stderr is captured so that any report this check prints does not reach the test log.
    EXPECT_FALSE(cpu_dispatch_has_entry(&cpu, pc));
    testing::internal::GetCapturedStderr();
    // g_ram is shared by every test, so the planted body is cleared.
    memset(&g_ram[0x3000], 0, body.size());
}

TEST_F(DispatchTest, GuardHashWrapsWithinTheBank)
{
    // A routine at $7F:FFFE of 4 bytes covers $7F:FFFE, $7F:FFFF, $7F:0000, $7F:0001.
    g_ram[0x1FFFE] = 0x12;
    // Bank $7F starts at g_ram offset $10000. The four bytes therefore sit at the bank's end and
    // its start, not in bank $80.
    g_ram[0x1FFFF] = 0x34;
    g_ram[0x10000] = 0x56;
    g_ram[0x10001] = 0x78;
    std::vector<CpuDispatchEntry> rows = {row(0x7FFFFE, nullptr, nullptr, nullptr, routine<1, 0>)};
    // The expected hash follows the wrapped order: $FFFE, $FFFF, $0000, $0001.
    std::vector<RamRoutineGuard> guards = {{0x7FFFFE, 4, fnv1a({0x12, 0x34, 0x56, 0x78})}};
    select(rows, guards);
    EXPECT_TRUE(cpu_dispatch_has_entry(&cpu, 0x7FFFFE));
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x7FFFFE, 3), "compiled_entry_available_check_policy");
    // Changing the last wrapped byte breaks the match, which proves the hash read $7F:0001 and not
    // $80:0001.
    g_ram[0x10001] = 0x79;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cpu_dispatch_has_entry(&cpu, 0x7FFFFE));
    testing::internal::GetCapturedStderr();
    // All four bytes are cleared for later tests.
    g_ram[0x1FFFE] = g_ram[0x1FFFF] = g_ram[0x10000] = g_ram[0x10001] = 0;
}

// ---- dispatch operations ----

TEST_F(DispatchTest, DispatchFromHitMissAndNoRow)
{
    std::vector<CpuDispatchEntry> rows = {
        row(0xC01000, nullptr, nullptr, nullptr, routine<1, 7>),
        row(0xC02000, routine<2, 0>, nullptr, nullptr, nullptr),
    };
    select(rows);
    uint64_t found_before, missing_before;
    // The totals are cumulative across the whole run, so only differences from this snapshot are
    // checked.
    cpu_dispatch_found_totals(&found_before, &missing_before);

    // Hit: hrv 0, PB the target's bank, the routine's result.
    cpu.hrv = 3;
    cpu.PB = 0x00;
    // The top byte $FF is dropped, leaving $C0:1000. The routine returns 7, and that value comes
    // back.
    EXPECT_EQ(cpu_dispatch_pc_from(&cpu, 0xFFC01000, 0x01F2, 0xC00100), 7u) << "targets are masked to 24 bits";
    EXPECT_EQ(s_ran_hrv, 0);
    EXPECT_EQ(s_ran_pb, 0xC0);
    EXPECT_EQ(cpu.S, 0x01F0) << "S is the routine's business on a hit";

    // A row without the live width: the popped-return tier entry, with hrv 0 and PB set.
    cpu.hrv = 3;
    cpu.PB = 0x00;
    // The row exists but has no M1X1 slot. The popped-return hook gets the target, the source site
    // and the S value to restore.
    EXPECT_EQ(cpu_dispatch_pc_from(&cpu, 0xC02000, 0x01F4, 0xC00200), 0x11u);
    EXPECT_EQ(s_tier_call.kind, 1);
    EXPECT_EQ(s_tier_call.target, 0xC02000u);
    EXPECT_EQ(s_tier_call.site, 0xC00200u);
    EXPECT_EQ(s_tier_call.s, 0x01F4);
    EXPECT_EQ(cpu.hrv, 0);
    EXPECT_EQ(cpu.PB, 0xC0);

    // No row: PB and S set for the caller, 0, no interpreter run.
    s_tier_call = TierCall{};
    cpu.PB = 0x00;
    cpu.hrv = 3;
    // With no row, the caller's S value $01F6 is kept and PB is set to the target's bank, yet
    // nothing runs.
    EXPECT_EQ(cpu_dispatch_pc(&cpu, 0xC03000, 0x01F6), 0u);
    EXPECT_EQ(s_tier_call.count, 0);
    EXPECT_EQ(cpu.PB, 0xC0);
    EXPECT_EQ(cpu.S, 0x01F6);
    const CpuDispatchLogEvent *event = cpu_dispatch_log_at(cpu_dispatch_log_count() - 1);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->source_pc24, (uint32_t)kCpuDispatchNoSource);
    EXPECT_EQ(event->found, 0);

    uint64_t found_after, missing_after;
    // Either out pointer may be null, and the other total is still filled in.
    cpu_dispatch_found_totals(&found_after, nullptr);
    cpu_dispatch_found_totals(nullptr, &missing_after);
    EXPECT_EQ(found_after - found_before, 1u);
    // One hit against two misses: the width-less row counts as a miss, as does the address with no
    // row.
    EXPECT_EQ(missing_after - missing_before, 2u);
}

TEST_F(DispatchTest, CallPushesItsReturnFrame)
{
    std::vector<CpuDispatchEntry> rows = {row(0xC01000, nullptr, nullptr, nullptr, routine<1, 0>)};
    select(rows);
    cpu.S = 0x01F0;
    // The return address $C0:8123 is pushed as $8125 (+2): $81 at $01F0, then $25 at $01EF,
    // leaving S at $01EE. The routine is entered with hrv 2.
    EXPECT_EQ(cpu_dispatch_call_pc(&cpu, 0xC01000, 0xC08123), 0u);
    // JSR's frame: the address of its last byte (return + 2), high byte pushed first.
    EXPECT_EQ(g_ram[0x01F0], 0x81);
    EXPECT_EQ(g_ram[0x01EF], 0x25);
    EXPECT_EQ(cpu.S, 0x01EE);
    EXPECT_EQ(s_ran_hrv, 2);
    const CpuDispatchLogEvent *event = cpu_dispatch_log_at(cpu_dispatch_log_count() - 1);
    ASSERT_NE(event, nullptr);
    // The log's source field is the call site that was passed in.
    EXPECT_EQ(event->source_pc24, 0xC08123u);

    // Miss: the interpreter runs the callee over the frame already pushed.
    cpu.S = 0x01F0;
    // On a miss the run-call hook gets the target and site, and S stays past the frame already
    // pushed.
    EXPECT_EQ(cpu_dispatch_call_pc(&cpu, 0xC05000, 0xC08200), 0x22u);
    EXPECT_EQ(cpu.S, 0x01EE);
    EXPECT_EQ(s_tier_call.kind, 2);
    EXPECT_EQ(s_tier_call.target, 0xC05000u);
    EXPECT_EQ(s_tier_call.site, 0xC08200u);
}

TEST_F(DispatchTest, CallWithPushedFrameAndPairedEntry)
{
    std::vector<CpuDispatchEntry> rows = {row(0xC01000, nullptr, nullptr, nullptr, routine<1, 4>)};
    select(rows);
    cpu.S = 0x01F0;
    // The caller has already pushed the frame, so S is untouched. The frame size 3 reaches the
    // routine as hrv.
    EXPECT_EQ(cpu_dispatch_call_pc_pushed(&cpu, 0xC01000, 0xC08123, 3, nullptr), 4u);
    EXPECT_EQ(s_ran_hrv, 3);
    EXPECT_EQ(cpu.S, 0x01F0) << "nothing pushed";

    uint32_t return_pc = 0;
    // A miss forwards the frame size and the caller's return-PC pointer to the frame hook, which
    // returns 0x33.
    EXPECT_EQ(cpu_dispatch_call_pc_pushed(&cpu, 0xC06000, 0xC08123, 3, &return_pc), 0x33u);
    EXPECT_EQ(s_tier_call.kind, 3);
    EXPECT_EQ(s_tier_call.frame_size, 3);
    EXPECT_EQ(s_tier_call.return_pc_out, &return_pc);

    s_tier_call = TierCall{};
    // $C0:6000 has no row. The paired entry returns 0, and the reset record stays at zero calls.
    EXPECT_EQ(cpu_dispatch_pc_paired(&cpu, 0xC06000, 2), 0u);
    EXPECT_EQ(s_tier_call.count, 0) << "a paired entry never falls back to the interpreter";
}

TEST_F(DispatchTest, EntryReasons)
{
    std::vector<CpuDispatchEntry> rows = {
        row(0x7E4000, nullptr, nullptr, nullptr, routine<1, 0>),
        row(0xC0015B, routine<2, 0>, nullptr, nullptr, nullptr),
    };
    select(rows);
    // Variant 0 is the only slot filled at $C0:015B, so it alone is available.
    EXPECT_STREQ(cpu_dispatch_entry_reason(0xC0015B, 0), "compiled_entry_available_check_policy");
    EXPECT_STREQ(cpu_dispatch_entry_reason(0xC0015B, 3), "missing_exact_variant");
    EXPECT_STREQ(cpu_dispatch_entry_reason(0xC0015C, 0), "missing_entry");
    // The work-RAM row has a body, but no guard records were selected.
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E4000, 3), "ram_guard_missing");
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E4000, 7), "ram_guard_missing") << "variant is taken & 3";
    // The reason probe does not reduce this to $C0:015B. It reports missing_entry.
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x1C0015B, 0), "missing_entry");
}

// ---- log ----

TEST_F(DispatchTest, LogRingKeepsTheLast1024)
{
    std::vector<CpuDispatchEntry> rows = {row(0xC01000, nullptr, nullptr, nullptr, routine<1, 0>)};
    select(rows);
    // Each logged event copies this name into its func field.
    g_last_tirvo_func = "bank_C0_1000_M1X1";
    // The calls alternate a hit at $C0:1000 and a miss at $C0:1001. 1100 of them overrun the
    // 1024-event ring, and the last one (k = 1099, odd) is a miss.
    for (int k = 0; k < 1100; k++)
        cpu_dispatch_pc_paired(&cpu, 0xC01000 + (k & 1), 2);
    uint32_t count = cpu_dispatch_log_count();
    ASSERT_GT(count, 1024u);
    // Index 0 and count - 1025 have fallen out of the ring. Index count has not been written yet.
    EXPECT_EQ(cpu_dispatch_log_at(0), nullptr);
    EXPECT_EQ(cpu_dispatch_log_at(count - 1025), nullptr);
    EXPECT_NE(cpu_dispatch_log_at(count - 1024), nullptr);
    EXPECT_EQ(cpu_dispatch_log_at(count), nullptr);
    const CpuDispatchLogEvent *last = cpu_dispatch_log_at(count - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->pc24, 0xC01001u);
    EXPECT_EQ(last->found, 0);
    // mx packs the live widths. With m = 1 and x = 1 it reads 3.
    EXPECT_EQ(last->mx, 3);
    EXPECT_STREQ(last->func, "bank_C0_1000_M1X1");
    EXPECT_EQ(cpu_dispatch_log_at(count - 2)->found, 1);

    testsupport::TempDir dir;
    FILE *file = fopen((dir / "log.json").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The dump is written to a real file and read back as text.
    CpuDispatchLogDumpJson(file);
    fclose(file);
    std::vector<uint8_t> bytes = testsupport::read_file(dir / "log.json");
    std::string text(bytes.begin(), bytes.end());
    // total is every event ever logged, while shown is capped at the ring's 1024.
    std::string head = "  \"dispatch_log\": {\"total\": " + std::to_string(count) + ", \"shown\": 1024, \"events\": [{";
    EXPECT_EQ(text.substr(0, head.size()), head);
    char tail[200];
    // The last event printed: its index, the $C0:1001 miss, a source of $FFFFFF since paired
    // entries give none, and the current frame counter.
    snprintf(tail, sizeof tail,
             ",{\"i\":%u,\"pc24\":%u,\"source_pc24\":%u,\"func\":\"bank_C0_1000_M1X1\",\"mx\":3,\"found\":0,\"mirror\":0,"
             "\"frame\":%u}]},\n",
             count - 1, 0xC01001u, 0xFFFFFFu, (uint32_t)snes_frame_counter);
    ASSERT_GE(text.size(), strlen(tail));
    EXPECT_EQ(text.substr(text.size() - strlen(tail)), tail);
    size_t events = 0;
    // Counts the objects that open with the "i" key; the ring should yield exactly 1024.
    for (size_t at = text.find("{\"i\":"); at != std::string::npos; at = text.find("{\"i\":", at + 1))
        events++;
    EXPECT_EQ(events, 1024u);
    // The global name is restored for tests that run after this one.
    g_last_tirvo_func = "(none)";
}

}  // namespace
