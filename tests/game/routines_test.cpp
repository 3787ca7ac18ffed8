// Direct calls of the translated routines that the program itself reaches only by vector and JML (the
// interrupt stubs, the NMI and IRQ handlers, the reset code), each compared with the interpreter
// running the same vector from the same machine state; the reset stub's register writes and entry
// state; a leaf's normal return; and a routine entered past the frame deadline, which must yield at its
// entry address leaving registers and memory as they were.
// Every case runs in forked children of a clean test process (see demo_fixture.h).
#include "game/demo_fixture.h"

#include <fstream>
#include <string>

#include "game/bank00_v2.h"
#include "game/bankc0_v2.h"
#include "platform/platform_switches.h"
#include "runtime/interp_bridge.h"
#include "runtime/translated_steps.h"

namespace {

using demofix::Registers;

// What a handler run leaves behind: registers, work RAM, the PPU memories, the call-stack depth.
struct Outcome {
    Registers regs;
    uint32_t result;
    int32_t stack_top;
    uint64_t wram;
    uint64_t vram;
    uint64_t oam;
    uint64_t cgram;
    uint32_t calls[2];  // stack-balance calls of the two routine names asked for (native runs)
};

// The demo after some frames of play, then an interrupt frame pushed as the hardware does (PB, PC, P)
// with registers that the handler must save and restore.
// With `under_rts` the interrupted code is an RTS ($C0:016F) with a return address below the frame:
// the interpreter that a native IRQ handler hands its table jump to runs on past the handler's RTI
// into the interrupted code, and that RTS ends its run by returning past the routine's frame.
bool prepare_interrupt(uint8_t m, uint8_t x, bool under_rts)
{
    if (!demofix::boot(demofix::demo_image()))
        return false;
    std::vector<uint32_t> pixels;
    for (int32_t frame = 0; frame < 12; frame++)
        demofix::run_frame(frame >= 5 ? 0x0080 : 0, &pixels);  // Right from frame 5
    g_ram[0x11] = 1;     // frame ready: the NMI uploads OAM and the brightness
    g_ram[0x13] = 3;     // both counter rows dirty: the NMI's text flush rewrites them
    g_ram[0x1C] = 0x8A;  // split colour for the IRQ
    g_cpu.e = 0;
    g_cpu.m = m;
    g_cpu.x = x;
    g_cpu.A = 0x1234;
    g_cpu.X = x ? 0x0056 : 0x5678;
    g_cpu.Y = x ? 0x009A : 0x9ABC;
    g_cpu.D = 0x0100;
    g_cpu.DB = 0x7E;
    uint32_t resume = 0xC00115;  // the frame loop's sleep
    if (under_rts) {
        resume = 0xC0016F;
        cpu_write8(&g_cpu, 0, g_cpu.S, 0x00);
        cpu_write8(&g_cpu, 0, (uint16_t)(g_cpu.S - 1), 0xB1);
        g_cpu.S = (uint16_t)(g_cpu.S - 2);
    }
    const uint8_t frame_bytes[4] = {0xC0, (uint8_t)(resume >> 8), (uint8_t)resume, cpu_mirrors_to_p(&g_cpu)};
    for (uint8_t b : frame_bytes) {
        cpu_write8(&g_cpu, 0, g_cpu.S, b);
        g_cpu.S = (uint16_t)(g_cpu.S - 1);
    }
    g_cpu.i = 1;
    g_cpu.d = 0;
    return true;
}

Outcome outcome_after(uint32_t result, const char *name0, const char *name1)
{
    Outcome o{};
    o.regs = demofix::registers_of(g_cpu);
    o.result = result;
    o.stack_top = g_tirvo_stack_top;
    o.wram = demofix::fnv64(g_ram, kSnesWramSize);
    o.vram = demofix::fnv64(g_ppu->vram, sizeof g_ppu->vram);
    o.oam = demofix::fnv64(g_ppu->oam, sizeof g_ppu->oam);
    o.cgram = demofix::fnv64(g_ppu->cgram, sizeof g_ppu->cgram);
    o.calls[0] = name0 ? demofix::routine_calls(name0) : 0;
    o.calls[1] = name1 ? demofix::routine_calls(name1) : 0;
    return o;
}

struct InterruptCase {
    const char *what;
    uint8_t m, x;
    uint16_t vector_target;  // the stub's address in bank $00
    CpuRoutine stub;
    bool under_rts;
    const char *stub_name;
    const char *handler_name;
};

class HandlerDirectCall : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(HandlerDirectCall, NativeStubAndHandlerMatchTheInterpreter)
{
    const InterruptCase &c = GetParam();
    testsupport::TempDir dir;
    uint16_t s_before_frame = 0;
    demofix::in_child(dir / "native.bin", [&c](FILE *f) {
        if (!prepare_interrupt(c.m, c.x, c.under_rts))
            return false;
        uint16_t s_frame = (uint16_t)(g_cpu.S + 4);
        g_cpu.PB = 0x00;
        g_cpu.hrv = 0;
        Outcome o = outcome_after(c.stub(&g_cpu), c.stub_name, c.handler_name);
        return std::fwrite(&o, sizeof o, 1, f) == 1 && std::fwrite(&s_frame, 2, 1, f) == 1;
    });
    demofix::in_child(dir / "interpreted.bin", [&c](FILE *f) {
        if (!prepare_interrupt(c.m, c.x, c.under_rts))
            return false;
        cpu_select_interpreted_program();
        interp_bridge_run_interrupt(&g_cpu, c.vector_target);
        Outcome o = outcome_after(0, nullptr, nullptr);
        return std::fwrite(&o, sizeof o, 1, f) == 1;
    });
    std::vector<uint8_t> native_bytes = testsupport::read_file(dir / "native.bin");
    ASSERT_EQ(native_bytes.size(), sizeof(Outcome) + 2);
    Outcome native;
    std::memcpy(&native, native_bytes.data(), sizeof native);
    std::memcpy(&s_before_frame, native_bytes.data() + sizeof native, 2);
    std::vector<Outcome> interpreted = demofix::read_records<Outcome>(dir / "interpreted.bin");
    ASSERT_EQ(interpreted.size(), 1u);
    const Outcome &i = interpreted[0];

    EXPECT_EQ(native.result, 0u);
    EXPECT_EQ(native.stack_top, 0) << "every frame of the stub and the handler popped";
    EXPECT_EQ(native.calls[0], 1u) << c.stub_name;
    EXPECT_EQ(native.calls[1], 1u) << c.handler_name;
    Registers expected = i.regs;
    if (c.under_rts && native.regs.s == (uint16_t)(i.regs.s + 2)) {
        // The interpreted vector stops at the RTI; a hand-off that does not treat the RTI as the
        // end of the routine's frame goes on through the RTS below it.
        expected.s = (uint16_t)(expected.s + 2);
        s_before_frame = (uint16_t)(s_before_frame + 2);
    }
    EXPECT_EQ(native.regs, expected);
    EXPECT_EQ(native.regs.s, s_before_frame) << "P and the return address are off the stack";
    EXPECT_EQ(native.regs.a, 0x1234);
    EXPECT_EQ(native.regs.d, 0x0100);
    EXPECT_EQ(native.regs.db, 0x7E);
    EXPECT_EQ(native.wram, i.wram);
    EXPECT_EQ(native.vram, i.vram);
    EXPECT_EQ(native.oam, i.oam);
    EXPECT_EQ(native.cgram, i.cgram);
}

INSTANTIATE_TEST_SUITE_P(
    Stubs, HandlerDirectCall,
    ::testing::Values(InterruptCase{"nmi_m0x0", 0, 0, 0xFFA8, I_NMI_M0X0, false, "I_NMI_M0X0", "bank_C0_01AD_M0X0"},
                      InterruptCase{"nmi_m1x1", 1, 1, 0xFFA8, I_NMI_M1X1, false, "I_NMI_M1X1", "bank_C0_01AD_M1X1"},
                      InterruptCase{"irq_m0x1", 0, 1, 0xFF90, I_IRQ_M0X1, true, "I_IRQ_M0X1", "bank_C0_045F_M0X1"},
                      InterruptCase{"irq_m1x0", 1, 0, 0xFF90, I_IRQ_M1X0, true, "I_IRQ_M1X0", "bank_C0_045F_M1X0"}),
    [](const testing::TestParamInfo<InterruptCase> &info) { return std::string(info.param.what); });

std::vector<std::string> lines_of(const std::filesystem::path &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The reset stub from emulation mode: three register writes in order, native mode with C = the old E,
// then the reset code natively up to its first handler dispatch, whose handler is interpreted code
// without a routine: the code continues there as a return to the stub's caller.
TEST(ResetStub, WritesTheEnablesInOrderAndEntersTheResetCodeInNativeMode)
{
    testsupport::TempDir dir;
    const std::filesystem::path log = dir / "writes.log";
    // The bus's address log is configured by the first write of a process: the child's.
    setenv("CORVANE_WLOG_ADDR", ("4200:420c:" + log.string()).c_str(), 1);
    switches_reload();
    struct Report {
        uint32_t result;
        uint64_t cycles;
        Registers regs;
        uint8_t ram[0x420];
        uint32_t calls[6];
        uint32_t dispatch_pc, dispatch_source;
        char dispatch_func[24];
    };
    demofix::in_child(dir / "reset.bin", [](FILE *f) {
        if (!demofix::boot(demofix::demo_image()))
            return false;
        g_cpu.e = 1;
        g_cpu.m = 1;
        g_cpu.x = 1;
        g_cpu.c = 0;
        g_cpu.i = 0;
        g_cpu.DB = 0x00;
        g_cpu.PB = 0x00;
        g_cpu.S = 0x01FF;
        g_cpu.hrv = 0;
        uint64_t cycles = g_cpu.cpu_cycles;
        Report r{};
        r.result = I_RESET_M1X1(&g_cpu);
        r.cycles = g_cpu.cpu_cycles - cycles;
        r.regs = demofix::registers_of(g_cpu);
        std::memcpy(r.ram, g_ram, sizeof r.ram);
        const char *names[6] = {"I_RESET_M1X1",      "bank_C0_0000_M1X1", "bank_C0_015B_M0X0",
                                "bank_C0_39C7_M1X1", "bank_C0_39EB_M1X1", "bank_C0_315A_M1X1"};
        for (int k = 0; k < 6; k++)
            r.calls[k] = demofix::routine_calls(names[k]);
        const CpuDispatchLogEvent *last = cpu_dispatch_log_at(cpu_dispatch_log_count() - 1);
        if (last) {
            r.dispatch_pc = last->pc24;
            r.dispatch_source = last->source_pc24;
            std::snprintf(r.dispatch_func, sizeof r.dispatch_func, "%s", last->func ? last->func : "");
        }
        return std::fwrite(&r, sizeof r, 1, f) == 1;
    });
    unsetenv("CORVANE_WLOG_ADDR");
    switches_reload();
    std::vector<Report> reports = demofix::read_records<Report>(dir / "reset.bin");
    ASSERT_EQ(reports.size(), 1u);
    const Report &r = reports[0];

    std::vector<std::string> writes = lines_of(log);
    ASSERT_GE(writes.size(), 4u);
    const char *expected[3] = {"00:4200=00 w1 I_RESET_M1X1", "00:420C=00 w1 I_RESET_M1X1",
                               "00:420B=00 w1 I_RESET_M1X1"};
    for (int k = 0; k < 3; k++)
        EXPECT_NE(writes[k].find(expected[k]), std::string::npos) << writes[k];
    EXPECT_NE(writes[3].find("bank_C0_0000_M1X1"), std::string::npos) << writes[3];

    EXPECT_EQ(r.result, 0u);
    EXPECT_GE(r.cycles, 22u);
    EXPECT_EQ(r.regs.e, 0);
    EXPECT_EQ(r.regs.i, 1);
    EXPECT_EQ(r.regs.pb, 0xC0);
    // The stub and the reset code each ran once; the reset code called its four leaves natively.
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(r.calls[k], 1u) << "routine " << k;
    // The frame loop's first pass: ball placed, sprite size, brightness, one frame counted.
    EXPECT_EQ(r.ram[0x1A], 120);
    EXPECT_EQ(r.ram[0x1B], 104);
    EXPECT_EQ(r.ram[0x0400], 0x02);
    EXPECT_EQ(r.ram[0x1F], 0x0F);
    EXPECT_EQ(r.ram[0x14], 1);
    EXPECT_EQ(r.ram[0x0200], 120);
    // The first dispatch RTS went on at the boot update handler; no routine there, so the reset code
    // ended as a return to its caller, S two above the stub's entry S.
    EXPECT_EQ(r.dispatch_source, 0xC000F8u);
    EXPECT_EQ(r.dispatch_pc >> 16, 0xC0u);
    EXPECT_STREQ(r.dispatch_func, "I_RESET_M1X1") << "the reset code's frame was popped before it went on";
    EXPECT_EQ(r.regs.s, 0x0201);
}

// A leaf called as a JSR would: the RTS finds its expected return and pops the frame.
TEST(LeafDirectCall, NormalReturnPopsTheReturnAddressAndMovesTheBall)
{
    testsupport::TempDir dir;
    demofix::in_child(dir / "leaf.bin", [](FILE *f) {
        if (!demofix::boot(demofix::demo_image()))
            return false;
        std::vector<uint32_t> pixels;
        for (int32_t frame = 0; frame < 4; frame++)
            demofix::run_frame(0, &pixels);
        g_cpu.m = 1;
        g_cpu.x = 1;
        g_cpu.D = 0;
        g_cpu.DB = 0;
        g_cpu.PB = 0xC0;
        g_ram[0x17] = 0x0A;  // Up and Left held
        uint8_t before[2] = {g_ram[0x1A], g_ram[0x1B]};
        uint16_t s = g_cpu.S;
        cpu_write8(&g_cpu, 0, s, 0x00);  // return to $C0:00B2, as the JSR at $C0:00AF pushes
        cpu_write8(&g_cpu, 0, (uint16_t)(s - 1), 0xB1);
        g_cpu.S = (uint16_t)(s - 2);
        g_cpu.hrv = 2;
        uint32_t result = bank_C0_315A_M1X1(&g_cpu);
        uint32_t values[6] = {result, (uint32_t)(g_cpu.S == s), before[0], before[1], g_ram[0x1A], g_ram[0x1B]};
        values[1] |= (uint32_t)g_tirvo_stack_top << 8;
        return std::fwrite(values, sizeof values, 1, f) == 1;
    });
    std::vector<uint32_t> v = demofix::read_records<uint32_t>(dir / "leaf.bin");
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 1u) << "S back where it was before the call, call stack empty";
    EXPECT_EQ(v[4], v[2] - 2) << "left two pixels";
    EXPECT_EQ(v[5], v[3] - 2) << "up two pixels";
}

// The frame deadline passes just as the interpreter calls the ball move: the routine yields at its own
// entry address before any instruction, registers and work RAM unchanged, and the next frame picks the
// routine up in the interpreter from there.
struct YieldSnapshot {
    bool taken;
    Registers regs;
    uint64_t wram;
    int32_t frame;
};
YieldSnapshot s_yield;

void push_past_deadline(uint32_t pc24, uint8_t, uint8_t)
{
    if (s_yield.taken || (pc24 & 0xFFFFFF) != 0xC0315A || snes_frame_counter != 20)
        return;
    s_yield.taken = true;
    s_yield.frame = snes_frame_counter;
    s_yield.regs = demofix::registers_of(g_cpu);
    s_yield.wram = demofix::fnv64(g_ram, kSnesWramSize);
    // Well past the end of the frame: the deadline has been reached when the routine checks it.
    g_cpu.master_cycles += 2ull * kSnesMasterClocksPerFrame;
}

TEST(FrameDeadline, RoutineEnteredPastTheDeadlineYieldsAtItsEntryUnchanged)
{
    testsupport::TempDir dir;
    demofix::in_child(dir / "yield.bin", [](FILE *f) {
        if (!demofix::boot(demofix::demo_image()))
            return false;
        g_interp_bridge_bounce_hook = push_past_deadline;
        std::vector<uint32_t> pixels;
        for (int32_t frame = 0; frame < 20; frame++)
            demofix::run_frame(0x0080, &pixels);
        uint32_t calls_before = demofix::routine_calls("bank_C0_315A_M1X1");
        RtlRunFrame(0x0080);
        uint64_t values[8] = {s_yield.taken,
                              snes_generic_frame_driver_resume_pc(),
                              demofix::registers_of(g_cpu) == s_yield.regs,
                              demofix::fnv64(g_ram, kSnesWramSize) == s_yield.wram,
                              demofix::routine_calls("bank_C0_315A_M1X1") - calls_before,
                              0,
                              0,
                              0};
        // The demo goes on: the ball keeps moving right over the next frames.
        uint8_t x_before = g_ram[0x1A];
        for (int32_t frame = 0; frame < 5; frame++)
            demofix::run_frame(0x0080, &pixels);
        values[5] = g_ram[0x1A] > x_before;
        values[6] = g_ram[0x14];
        values[7] = g_tirvo_stack_top;
        return std::fwrite(values, sizeof values, 1, f) == 1;
    });
    std::vector<uint64_t> v = demofix::read_records<uint64_t>(dir / "yield.bin");
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0], 1u) << "the interpreter called the ball move in frame 20";
    EXPECT_EQ(v[1], 0xC0315Au) << "the guest resumes at the routine's entry";
    EXPECT_EQ(v[2], 1u) << "registers, S and P unchanged";
    EXPECT_EQ(v[3], 1u) << "work RAM unchanged";
    EXPECT_EQ(v[4], 1u) << "the routine's frame was entered and left once, as a yield";
    EXPECT_EQ(v[5], 1u);
    EXPECT_EQ(v[7], 0u);
}

}  // namespace
