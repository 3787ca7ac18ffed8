// The translated module's tables, record and program-entry descriptor as the runtime and the host see
// them: dispatch rows and width variants, the guard placeholder, the registration of "main" (and the
// refusal of a second "main"), the expected ROM identity generated from the built demo image, and the
// descriptor the program entry hands to the host.
// Single-threaded; no machine is brought up, so lookups use the module's built-in tables.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "game/bank00_v2.h"
#include "game/bankc0_v2.h"
#include "game/demo_rom_digest.h"
#include "game/dispatch_v2.h"
#include "game/module_v2.h"
#include "game/voltaris_main.h"
#include "host/descriptor.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/crc32.h"
#include "runtime/sha256.h"
#include "support/test_support.h"

namespace {

CpuState widths(uint8_t m, uint8_t x)
{
    static uint8_t ram[0x20000];
    CpuState cpu;
    cpu_state_init(&cpu, ram);
    cpu.m = m;
    cpu.x = x;
    cpu.e = 0;
    return cpu;
}

// Which variants the built-in tables give for an address, as a 4-character mask "M0X0 M0X1 M1X0 M1X1".
std::string found_variants(uint32_t pc24)
{
    std::string mask;
    for (uint8_t v = 0; v < 4; v++) {
        CpuState cpu = widths(v >> 1, v & 1);
        mask += cpu_dispatch_has_entry(&cpu, pc24) ? '1' : '0';
    }
    return mask;
}

TEST(ModuleTables, LookupsFindExactlyTheListedVariants)
{
    struct Case {
        uint32_t pc24;
        const char *variants;
    };
    const Case cases[] = {
        {0x00FF90, "1111"}, {0x00FF98, "0001"}, {0x00FFA8, "1111"}, {0xC00000, "0001"},
        {0xC0015B, "1000"}, {0xC001AD, "1111"}, {0xC0045F, "1111"}, {0xC02BC8, "0001"},
        {0xC0315A, "0001"}, {0xC039C7, "0001"}, {0xC039EB, "0001"},
        // Between rows, past the last one, and a work-RAM address: nothing.
        {0xC00001, "0000"}, {0x00FF91, "0000"}, {0xC0015A, "0000"}, {0xC039EC, "0000"},
        {0x7E0100, "0000"}, {0x7FFFFF, "0000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(found_variants(c.pc24), c.variants) << std::hex << "$" << c.pc24;
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x00FF98, 0), "missing_exact_variant");
    EXPECT_STREQ(cpu_dispatch_entry_reason(0xC00001, 3), "missing_entry");
}

TEST(ModuleTables, RowsAreSortedUniqueAndPointAtTheNamedRoutines)
{
    ASSERT_EQ(g_dispatch_table_count, 11u);
    for (uint32_t k = 1; k < g_dispatch_table_count; k++)
        EXPECT_LT(g_dispatch_table[k - 1].pc24, g_dispatch_table[k].pc24) << "row " << k;
    uint32_t routines = 0;
    for (uint32_t k = 0; k < g_dispatch_table_count; k++) {
        EXPECT_EQ(g_dispatch_table[k].inline_arg_bytes, 0);
        for (CpuRoutine r : g_dispatch_table[k].entries)
            routines += r != nullptr;
    }
    EXPECT_EQ(routines, 23u);
    EXPECT_EQ(g_dispatch_table[1].entries[3], I_RESET_M1X1);
    EXPECT_EQ(g_dispatch_table[0].entries[1], I_IRQ_M0X1);
    EXPECT_EQ(g_dispatch_table[2].entries[0], I_NMI_M0X0);
    EXPECT_EQ(g_dispatch_table[4].entries[0], bank_C0_015B_M0X0);
    EXPECT_EQ(g_dispatch_table[5].entries[2], bank_C0_01AD_M1X0);
    EXPECT_EQ(g_dispatch_table[6].entries[3], bank_C0_045F_M1X1);
    EXPECT_EQ(g_dispatch_table[10].entries[3], bank_C0_39EB_M1X1);

    // The guard table's one row can match no 24-bit address.
    ASSERT_EQ(g_ram_routine_guard_count, 1u);
    EXPECT_EQ(g_ram_routine_guards[0].pc24, 0xFFFFFFFFu);
    EXPECT_EQ(g_ram_routine_guards[0].length, 0u);
    EXPECT_EQ(g_ram_routine_guards[0].fnv, 0u);
}

bool is_lower_hex(const char *text, size_t length)
{
    if (!text || std::strlen(text) != length)
        return false;
    for (size_t k = 0; k < length; k++)
        if (!std::isxdigit((unsigned char)text[k]) || std::isupper((unsigned char)text[k]))
            return false;
    return true;
}

std::string hex_of(const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < n; k++) {
        out += digits[bytes[k] >> 4];
        out += digits[bytes[k] & 15];
    }
    return out;
}

TEST(ModuleRecord, MainIsRegisteredWithTheDemoImagesIdentity)
{
    const ProgramModule *main_module = snes_program_module_find("main");
    ASSERT_EQ(main_module, &g_program_module) << "the static constructor registered the module";
    EXPECT_STREQ(g_program_module.label, "");
    EXPECT_EQ(g_program_module.dispatch, g_dispatch_table);
    EXPECT_EQ(g_program_module.dispatch_count, 11u);
    EXPECT_EQ(g_program_module.guards, g_ram_routine_guards);
    EXPECT_EQ(g_program_module.guard_count, 1u);
    EXPECT_EQ(g_program_module.rom_size, 0x200000u);
    EXPECT_TRUE(is_lower_hex(g_program_module.program_digest, 64));
    EXPECT_TRUE(is_lower_hex(g_program_module.build_digest, 64));

    // The expected identity is the built demo image's, and the module recognises that image.
    std::vector<uint8_t> image = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
    ASSERT_EQ(image.size(), 0x200000u);
    uint8_t digest[32];
    sha256_compute(image.data(), image.size(), digest);
    EXPECT_EQ(0, std::memcmp(digest, g_program_module.rom_sha256, 32));
    EXPECT_EQ(hex_of(digest, 32), kDemoRomSha256Hex);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", crc32_compute(image.data(), image.size()));
    EXPECT_STREQ(crc, kDemoRomCrc32Hex);
    EXPECT_EQ(snes_program_module_rom_matches(&g_program_module, image.data(), image.size()), 1);
    image[0x8000] ^= 1;
    EXPECT_EQ(snes_program_module_rom_matches(&g_program_module, image.data(), image.size()), 0);
}

TEST(ModuleRecord, ASecondMainIsRefusedAndTheFirstStays)
{
    static ProgramModule second{};
    second.id = "main";
    second.label = "";
    second.program_digest = "";
    second.build_digest = "";
    uint32_t count = snes_program_module_count();
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_program_module_register(&second), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[program-module] duplicate module id 'main' -- two generated trees claim the same identity; the "
              "second is ignored\n");
    EXPECT_EQ(snes_program_module_count(), count);
    EXPECT_EQ(snes_program_module_find("main"), &g_program_module);
    // Registering the module itself again is refused the same way and changes nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_program_module_register_generated(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(snes_program_module_count(), count);
}

TEST(ProgramEntry, DescriptorNamesTheGameAndTheModulesImage)
{
    DesktopGameDescriptor desc;
    std::memset(&desc, 0xA5, sizeof desc);  // every field not named must come back cleared
    voltaris_fill_descriptor(&desc);
    EXPECT_STREQ(desc.display_name, "Voltaris");
    EXPECT_STREQ(desc.window_title, "Voltaris (Tirvoed)");
    EXPECT_STREQ(desc.region, "USA");
    EXPECT_STREQ(desc.rom_filename, "Voltaris (USA).sfc");
    EXPECT_STREQ(desc.build_tag, "dev");
    EXPECT_EQ(desc.player_count, 1);
    EXPECT_EQ(desc.frame_width, 256);
    EXPECT_EQ(desc.frame_height, 224);
    EXPECT_EQ(desc.rom_sha256, hex_of(g_program_module.rom_sha256, 32));
    EXPECT_TRUE(is_lower_hex(desc.rom_crc32, 8));
    ASSERT_NE(desc.game_info, nullptr);
    EXPECT_STREQ(desc.game_info->title, "voltaris");
    EXPECT_STREQ(desc.game_info->save_prefix, "save");
    EXPECT_NE(desc.game_info->run_frame, nullptr);
    EXPECT_NE(desc.game_info->draw_ppu_frame, nullptr);

    // Everything else is left to the host's defaults.
    EXPECT_EQ(desc.launcher_title, nullptr);
    EXPECT_EQ(desc.env_prefix, nullptr);
    EXPECT_EQ(desc.sram_path, nullptr);
    EXPECT_EQ(desc.default_config, nullptr);
    EXPECT_EQ(desc.debug_port, 0);
    EXPECT_EQ(desc.simulation_hz, 0.0);
    EXPECT_EQ(desc.widescreen, 0);
    EXPECT_EQ(desc.ingame_launcher, 0);
    EXPECT_EQ(desc.offers_rewind, 0);
    EXPECT_EQ(desc.create_spc_player, nullptr);
    EXPECT_EQ(desc.on_shutdown, nullptr);
    EXPECT_EQ(desc.rom_sha1_list, nullptr);
    EXPECT_EQ(desc.rom_sha1_count, 0);
    EXPECT_EQ(desc.aspect_labels, nullptr);

    // The host accepts it and decodes the identity the module expects.
    EXPECT_EQ(corvane_descriptor_check(&desc), 0);
    corvane_descriptor_decode_identity(&desc);
    EXPECT_TRUE(g_rom_identity_ok);
    EXPECT_EQ(0, std::memcmp(g_rom_sha256, g_program_module.rom_sha256, 32));
}

}  // namespace
