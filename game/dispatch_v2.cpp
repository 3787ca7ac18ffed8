// Dispatch table of the translated game module (11 addresses, 23 routines) and its work-RAM guard
// table. No routine of this module lives in work RAM, so the guard table holds only a placeholder row
// that no 24-bit address can match.
// Threading: constant data, readable from any thread.
#include "game/dispatch_v2.h"

#include "game/bank00_v2.h"
#include "game/bankc0_v2.h"
#include "game/module_v2.h"

const CpuDispatchEntry g_dispatch_table[] = {
    {0x00FF90, {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1}, 0},
    {0x00FF98, {nullptr, nullptr, nullptr, I_RESET_M1X1}, 0},
    {0x00FFA8, {I_NMI_M0X0, I_NMI_M0X1, I_NMI_M1X0, I_NMI_M1X1}, 0},
    {0xC00000, {nullptr, nullptr, nullptr, bank_C0_0000_M1X1}, 0},
    {0xC0015B, {bank_C0_015B_M0X0, nullptr, nullptr, nullptr}, 0},
    {0xC001AD, {bank_C0_01AD_M0X0, bank_C0_01AD_M0X1, bank_C0_01AD_M1X0, bank_C0_01AD_M1X1}, 0},
    {0xC0045F, {bank_C0_045F_M0X0, bank_C0_045F_M0X1, bank_C0_045F_M1X0, bank_C0_045F_M1X1}, 0},
    {0xC02BC8, {nullptr, nullptr, nullptr, bank_C0_2BC8_M1X1}, 0},
    {0xC0315A, {nullptr, nullptr, nullptr, bank_C0_315A_M1X1}, 0},
    {0xC039C7, {nullptr, nullptr, nullptr, bank_C0_39C7_M1X1}, 0},
    {0xC039EB, {nullptr, nullptr, nullptr, bank_C0_39EB_M1X1}, 0},
};
const uint32_t g_dispatch_table_count = 11;
static_assert(sizeof(g_dispatch_table) / sizeof(g_dispatch_table[0]) == 11, "one row per translated address");

const RamRoutineGuard g_ram_routine_guards[] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;

// Whoever links these tables gets the module record and its static registration (module_v2) with them.
[[gnu::used]] static const ProgramModule *const s_module_anchor = &g_program_module;
