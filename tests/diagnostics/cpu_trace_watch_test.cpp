// CPU trace watches and traps through the real recorders: block watches, work-RAM watches and their WRAM
// events, the DB, S-range and function watches, phantom-PC and unresolved traps, the off-rails table,
// the non-local-return counters, the target-function sampler and the default arming, each case on fresh
// rings and empty watch tables.
#include "cpu_trace_fixture.h"
#include "diagnostics/cpu_trace_watch.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace cputrace_test;

// Counts matches of piece in text, overlapping ones included, because each search restarts one
// character past the last match rather than past its end. For example, "aaa" with "aa" gives 2. An
// empty piece matches at every position, so it gives text.size() + 1.
size_t count_of(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        n++;
    return n;
}

// Reads the slot just below the ring's write index, so it is the last event recorded. It yields
// null before anything has been written.
const CpuTraceEvent *newest_event()
{
    uint64_t n = cpu_trace_write_index();
    return n ? cpu_trace_event_at(n - 1) : nullptr;
}

// Counts only the work-RAM events in the ring from index from up to the current write index, and
// skips any null the ring returns. Cases take from before a write and compare the count
// afterwards.
size_t wram_events_since(uint64_t from)
{
    size_t n = 0;
    for (uint64_t i = from; i < cpu_trace_write_index(); i++)
        if (const CpuTraceEvent *ev = cpu_trace_event_at(i); ev && ev->event == kCpuEvWram)
            n++;
    return n;
}

// Each case carries its own label so that a failure inside run can be traced back to it.
struct WatchCase {
    const char *name;
    std::function<void()> run;
};

// The reset runs in both the constructor and the destructor. Each case therefore starts on empty
// watch tables and leaves none armed for the next one. trace is built before the constructor body
// runs and is destroyed after the destructor body runs, so both resets happen while it is alive.
class WatchState {
  public:
    WatchState() { cpu_trace_watch_reset_for_test(); }
    ~WatchState() { cpu_trace_watch_reset_for_test(); }
    // The fixture's per-case trace state. The default-arming test sets its switches before arming.
    CpuTraceState trace;
};

TEST(CpuTraceWatches, TheCasesOfEachWatchAndTrap)
{
    // Each lambda uses ASSERT, which returns only from that lambda, so a failing case ends and the
    // loop moves on to the next.
    const std::vector<WatchCase> cases = {
        {"block watch: re-arming a pc24 replaces it; a 17th pc24 is refused with the FULL line",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             const uint32_t first[] = {0x100, 0x102};
             const uint32_t second[] = {0x1930};
             // On an empty table the first pc24 gets slot 0. It watches two RAM offsets and keeps
             // at most 8 hits.
             ASSERT_EQ(cpu_trace_block_watch_arm(0xC08000, first, 2, 8), 0);
             cpu_trace_block(&cpu, 0xC08000);
             ASSERT_EQ(cpu_trace_block_watch_slot(0)->hit_count, 1u);
             testing::internal::CaptureStderr();
             // Arming a pc24 that is already watched returns its slot and replaces the address
             // list. It does not take a new slot.
             EXPECT_EQ(cpu_trace_block_watch_arm(0xC08000, second, 1, 8), 0) << "same slot";
             std::string err = testing::internal::GetCapturedStderr();
             // The ARMED line prints each address as a five-hex-digit RAM offset.
             EXPECT_EQ(err, "[cpu_trace] block_watch ARMED slot=0 pc=C08000 n_addrs=1 max_hits=8\n"
                            "  addr[0] = ram_off $01930\n");
             const BlockWatchSlot *s = cpu_trace_block_watch_slot(0);
             EXPECT_EQ(s->hit_count, 0u) << "hits cleared";
             EXPECT_EQ(s->n_addrs, 1u);
             EXPECT_EQ(s->addrs[0], 0x1930u);
             // After re-arming with one address, the unused second entry reads 0xFFFFFFFF, so the
             // earlier 0x102 is gone.
             EXPECT_EQ(s->addrs[1], 0xFFFFFFFFu);
             // Slots 1 to 15 get distinct pc24s. With slot 0 that makes 16 entries, the table
             // maximum named in the FULL line.
             for (uint32_t i = 1; i < 16; i++)
                 ASSERT_EQ(cpu_trace_block_watch_arm(0xC08000 + i, first, 1, 1), (int32_t)i);
             testing::internal::CaptureStderr();
             // A 17th distinct pc24 gets -1 and the FULL line.
             EXPECT_EQ(cpu_trace_block_watch_arm(0xC09000, first, 1, 1), -1);
             EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cpu_trace] block_watch table FULL (max=16)\n");
             // Clearing slot 3 leaves it as the only free entry, so the next new pc24 must land
             // there.
             cpu_trace_block_watch_clear_one(3);
             EXPECT_EQ(cpu_trace_block_watch_arm(0xC09000, first, 1, 1), 3) << "a cleared slot is reused";
         }},
        {"block watch: max_hits 3 records exactly 3 hits; an offset of $20000 or above samples 0",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             // These two bytes are seeded so the samples at offsets 0x1930 and 0x1FFFF are
             // non-zero and can be checked.
             g_ram[0x1930] = 0x5A;
             g_ram[0x1FFFF] = 0x77;
             // The last two offsets lie at or beyond 0x20000 and are expected to sample as 0.
             const uint32_t offsets[] = {0x1930, 0x1FFFF, 0x20000, 0xFFFFFFF0};
             // A two-deep call stack is set up so each hit's stack snapshot can be checked.
             g_tirvo_stack[0] = "outer";
             g_tirvo_stack[1] = "inner";
             g_tirvo_stack_top = 2;
             testing::internal::CaptureStderr();
             ASSERT_EQ(cpu_trace_block_watch_arm(0xC08000, offsets, 4, 3), 0);
             testing::internal::GetCapturedStderr();
             // Frames 10 to 14 each run the watched block and an unwatched one at 0xC08002. With
             // max_hits 3, only frames 10, 11 and 12 are kept, so hits[2].frame is 12.
             for (int i = 0; i < 5; i++) {
                 snes_frame_counter = 10 + i;
                 cpu_trace_block(&cpu, 0xC08000);
                 cpu_trace_block(&cpu, 0xC08002);
             }
             const BlockWatchSlot *s = cpu_trace_block_watch_slot(0);
             ASSERT_EQ(s->hit_count, 3u);
             EXPECT_EQ(s->hits[2].frame, 12);
             EXPECT_EQ(s->hits[3].frame, 0) << "nothing past max_hits";
             const BlockWatchHit &h = s->hits[0];
             EXPECT_EQ(h.vals[0], 0x5A);
             EXPECT_EQ(h.vals[1], 0x77);
             EXPECT_EQ(h.vals[2], 0) << "$20000";
             EXPECT_EQ(h.vals[3], 0);
             // The expected A of 0x1234 comes from the CPU that cpu_with built.
             EXPECT_EQ(h.regs.A, 0x1234);
             ASSERT_EQ(h.stack.count, 2u);
             EXPECT_STREQ(h.stack.names[0], "outer");
             EXPECT_STREQ(h.stack.names[1], "inner");
             // These bytes go back to zero so later cases do not read this case's values.
             g_ram[0x1930] = 0;
             g_ram[0x1FFFF] = 0;
         }},
        {"work-RAM watch: the bank and address map to an offset, or are IGNORED",
         [] {
             // An offset of -1 marks a bank and address pair that must be IGNORED.
             struct Map {
                 uint8_t bank;
                 uint16_t addr;
                 int32_t offset;
             };
             // For example, bank 7F address 0010 maps to 0x10010 in the second 64 KiB. Bank 80
             // address 1FFF maps to 0x1FFF, but address 2000 in that bank and any address in bank
             // 40 are not work RAM.
             const Map maps[] = {{0x00, 0x0100, 0x0100}, {0x7F, 0x0010, 0x10010}, {0x7E, 0xFFFF, 0xFFFF},
                                 {0x80, 0x1FFF, 0x1FFF}, {0x80, 0x2000, -1},      {0x40, 0x0100, -1}};
             for (const Map &m : maps) {
                 testing::internal::CaptureStderr();
                 // The printed lines show how the arguments are read. Width 1 prints width=1, a
                 // zero fourth argument prints any00, and a last argument of 1 prints ARMED.
                 int32_t slot = cpu_trace_set_wram_watch(m.bank, m.addr, 1, 0, 0, 1);
                 std::string err = testing::internal::GetCapturedStderr();
                 if (m.offset < 0) {
                     EXPECT_EQ(slot, -1);
                     char line[96];
                     std::snprintf(line, sizeof(line), "[cpu_trace] WRAM-watch IGNORED: $%02X:%04X is not WRAM\n",
                                   m.bank, m.addr);
                     EXPECT_EQ(err, line);
                     continue;
                 }
                 ASSERT_GE(slot, 0) << err;
                 EXPECT_EQ(cpu_trace_wram_watch_entry(slot)->offset, (uint32_t)m.offset);
                 char line[128];
                 // With no value match, the line shows any00 after the offset.
                 std::snprintf(line, sizeof(line),
                               "[cpu_trace] WRAM-watch ARMED slot=%d $%02X:%04X off=%05X any00 width=1\n", slot, m.bank,
                               m.addr, (unsigned)m.offset);
                 EXPECT_EQ(err, line);
             }
         }},
        {"work-RAM watch: a value match trips once, then the watch only records events",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             testing::internal::CaptureStderr();
             // A fourth argument of 1 with 0xFA prints ==$FA: the watch trips only when that value
             // is written.
             int32_t slot = cpu_trace_set_wram_watch(0x7E, 0x1930, 1, 1, 0xFA, 1);
             EXPECT_EQ(testing::internal::GetCapturedStderr(),
                       "[cpu_trace] WRAM-watch ARMED slot=0 $7E:1930 off=01930 ==$FA width=1\n");
             ASSERT_EQ(slot, 0);
             uint64_t from = cpu_trace_write_index();
             testing::internal::CaptureStderr();
             // The byte at $1930 gets 0x11, which does not match. It then gets 0xFA, which trips
             // the watch. A second 0xFA does not trip again. The write to $1931 falls outside the
             // watch.
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1930, 0x1930, 0, 0x11, 1);
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1930, 0x1930, 0x11, 0xFA, 1);
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1930, 0x1930, 0xFA, 0xFA, 1);
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1931, 0x1931, 0, 0xFA, 1);
             std::string err = testing::internal::GetCapturedStderr();
             // One trip prints its title at the head of two dumps, so the count of 2 means it
             // tripped exactly once.
             EXPECT_EQ(count_of(err, "WRAM-TRIP HIT $7E:1930[0]=$FA (width=1) at PC ~$C00000 slot=0"), 2u)
                 << "one title for each of the two dumps, once:\n"
                 << err;
             EXPECT_EQ(wram_events_since(from), 3u) << "every write to the byte is an event; $1931 is not";
             // After the trip, match_value reads 0 while armed stays 1, so the watch goes on
             // recording plain events.
             EXPECT_EQ(cpu_trace_wram_watch_entry(0)->match_value, 0);
             EXPECT_EQ(cpu_trace_wram_watch_entry(0)->armed, 1);
         }},
        {"work-RAM watch: a word write at $1FFF is seen by a watch at $2000 as byte 1",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             testing::internal::CaptureStderr();
             cpu_trace_set_wram_watch(0x7E, 0x2000, 1, 0, 0, 1);
             testing::internal::GetCapturedStderr();
             // The event's pc24 is taken from g_interp_wlog_pc24, which is cleared again after the
             // write.
             g_interp_wlog_pc24 = 0xC01234;
             // A 2-byte write at $1FFF covers $1FFF and $2000. The watch at $2000 sees byte index
             // 1 of the value, 0xBE.
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1FFF, 0x1FFF, 0x0000, 0xBEEF, 2);
             g_interp_wlog_pc24 = 0;
             const CpuTraceEvent *ev = newest_event();
             ASSERT_NE(ev, nullptr);
             EXPECT_EQ(ev->event, kCpuEvWram);
             EXPECT_EQ(ev->addr16, 0x2000);
             EXPECT_EQ(ev->extra0, 0xBE) << "the high byte";
             // extra1 packs the bank in its high byte and the byte index in its low byte. For
             // example, bank 0x7E with index 1 gives 0x7E01.
             EXPECT_EQ(ev->extra1, 0x7E01) << "bank and byte index 1";
             EXPECT_EQ(ev->pc24, 0xC01234u);
             uint64_t before = cpu_trace_write_index();
             // The write index stays put, which shows that no event of any kind was added.
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1FFF, 0x1FFF, 0, 0xBEEF, 1);
             EXPECT_EQ(cpu_trace_write_index(), before) << "a byte write at $1FFF does not touch $2000";
         }},
        {"work-RAM watch: a disarmed or cleared watch sees no writes; arming one again brings them back",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             testing::internal::CaptureStderr();
             cpu_trace_set_wram_watch(0x7E, 0x0300, 1, 0, 0, 1);
             cpu_trace_set_wram_watch(0x7E, 0x0400, 1, 0, 0, 1);
             // Setting $0300 again with a last argument of 0 disarms that entry, while $0400 stays
             // armed.
             cpu_trace_set_wram_watch(0x7E, 0x0300, 1, 0, 0, 0);
             testing::internal::GetCapturedStderr();
             uint64_t from = cpu_trace_write_index();
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x0300, 0x0300, 0, 1, 1);
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x0400, 0x0400, 0, 1, 1);
             EXPECT_EQ(wram_events_since(from), 1u) << "only the armed $0400";
             // Clearing removes every entry, so even the armed $0400 stops recording.
             cpu_trace_clear_wram_watches();
             from = cpu_trace_write_index();
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x0400, 0x0400, 0, 2, 1);
             EXPECT_EQ(wram_events_since(from), 0u) << "cleared";
             testing::internal::CaptureStderr();
             cpu_trace_set_wram_watch(0x7E, 0x0300, 1, 0, 0, 1);
             testing::internal::GetCapturedStderr();
             // A word write at $02FF puts its high byte, 0x03, on $0300. That byte reaches the
             // re-armed watch.
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x02FF, 0x02FF, 0, 0x0303, 2);
             EXPECT_EQ(wram_events_since(from), 1u) << "armed again: a word write whose high byte is $0300";
         }},
        {"work-RAM watch: disabling a watch that does not exist writes a DISARMED entry",
         [] {
             testing::internal::CaptureStderr();
             // A last argument of 0 for an address with no entry still takes slot 0 and prints
             // DISARMED with width 2.
             int32_t slot = cpu_trace_set_wram_watch(0x7E, 0x0042, 2, 0, 0, 0);
             EXPECT_EQ(testing::internal::GetCapturedStderr(),
                       "[cpu_trace] WRAM-watch DISARMED slot=0 $7E:0042 off=00042 any00 width=2\n");
             ASSERT_EQ(slot, 0);
             EXPECT_EQ(cpu_trace_wram_watch_entry(0)->armed, 0);
             EXPECT_EQ(cpu_trace_wram_watch_entry(0)->width, 2);
             // The only entry is disarmed, so no armed watch is reported.
             EXPECT_FALSE(cpu_trace_wram_watch_any());
         }},
        {"work-RAM watch: 128 entries, then the FULL line",
         [] {
             testing::internal::CaptureStderr();
             // Addresses $0000 to $007F fill slots 0 to 127 in order.
             for (uint16_t i = 0; i < 128; i++)
                 ASSERT_EQ(cpu_trace_set_wram_watch(0x7E, i, 1, 0, 0, 1), (int32_t)i);
             // Even with the table full, an address already in it finds its existing slot, 5.
             EXPECT_EQ(cpu_trace_set_wram_watch(0x7E, 0x0005, 1, 0, 0, 1), 5) << "the same watch again";
             // A new address gets -1, and the FULL line appears exactly once in this run.
             EXPECT_EQ(cpu_trace_set_wram_watch(0x7E, 0x0200, 1, 0, 0, 1), -1);
             std::string err = testing::internal::GetCapturedStderr();
             EXPECT_EQ(count_of(err, "[cpu_trace] WRAM-watch table FULL (max=128)\n"), 1u);
         }},
        {"dispatch_oob ($C00476, $FFFF) is a stub hit with target $00FFFF",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             // This block is run first so that it becomes the hit's history.
             cpu_trace_block(&cpu, 0xC00470);
             testing::internal::CaptureStderr();
             // Both calls return 0, but only the first prints the trap line. The second only
             // raises repeat_count to 2.
             EXPECT_EQ(cpu_trace_dispatch_oob(&cpu, 0xC00476, 0xFFFF), 0u);
             EXPECT_EQ(cpu_trace_dispatch_oob(&cpu, 0xC00476, 0xFFFF), 0u);
             std::string err = testing::internal::GetCapturedStderr();
             // The function name is built from the site and the 24-bit target. The register fields
             // come from the CPU given by cpu_with.
             EXPECT_EQ(err, "[UNRESOLVED-STUB TRAP HIT] func='dispatch_oob_$C00476[00FFFF]' target=$00FFFF frame=0 "
                            "S=$01F0 PB=$C0 DB=$7E m=1 x=1 stack_top=<empty>\n");
             ASSERT_EQ(cpu_trace_unresolved_stub_count(), 1);
             const UnresolvedStubHit *h = cpu_trace_unresolved_stub_hit(0);
             EXPECT_EQ(h->target_pc24, 0x00FFFFu);
             EXPECT_STREQ(h->func, "dispatch_oob_$C00476[00FFFF]");
             EXPECT_EQ(h->c.repeat_count, 2u);
             ASSERT_EQ(h->c.history.count, 1u);
             EXPECT_EQ(h->c.history.pc24[0], 0xC00470u);
         }},
        {"unresolved traps: 32 records, then the goto table reports every drop and the stub table one",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             testing::internal::CaptureStderr();
             // 34 distinct sites go to each table, but only 32 are stored. Sites 32 and 33, at
             // 0xC01020 and 0xC01021 for gotos, are dropped.
             for (uint32_t i = 0; i < 34; i++) {
                 cpu_trace_unresolved_goto_trap(&cpu, 0xC01000 + i, 0xC20000, "f", nullptr);
                 cpu_trace_unresolved_stub_trap(&cpu, 0xC30000 + i, nullptr);
             }
             // A repeat of the first goto is still counted against slot 0 even though the table is
             // full.
             cpu_trace_unresolved_goto_trap(&cpu, 0xC01000, 0xC20000, "f", "again");
             std::string err = testing::internal::GetCapturedStderr();
             EXPECT_EQ(cpu_trace_unresolved_goto_count(), 32);
             EXPECT_EQ(cpu_trace_unresolved_stub_count(), 32);
             EXPECT_EQ(cpu_trace_unresolved_goto_hit(0)->c.repeat_count, 2u);
             // A null label prints as '?'. Each dropped goto prints its own slots-full line,
             // giving 2 in total.
             EXPECT_EQ(count_of(err, "[UNRESOLVED-GOTO TRAP - slots full] source=$C01020 target=$C20000 func='f' "
                                     "label='?'\n"),
                       1u);
             EXPECT_EQ(count_of(err, "[UNRESOLVED-GOTO TRAP - slots full]"), 2u);
             // The stub table prints only at its first drop, 0xC30020, and then suppresses later
             // drops. A null function prints as '?'.
             EXPECT_EQ(count_of(err, "[UNRESOLVED-STUB TRAP - slots full; further hits suppressed] target=$C30020 "
                                     "func='?'\n"),
                       1u);
             EXPECT_EQ(count_of(err, "slots full; further hits suppressed"), 1u);
         }},
        {"off-rails: one bucket per tag and bank",
         [] {
             testing::internal::CaptureStderr();
             // Buckets are keyed by tag and bank. 0x001234 and 0x00FFFF share the bank-0 bucket.
             // 0x015678, the other tag and the null tag each open a new bucket, which makes 4.
             cpu_trace_offrails("RomPtr-invalid", 0x001234);
             cpu_trace_offrails("RomPtr-invalid", 0x015678);
             // The frame changes before the third hit, so bucket 0 ends with first_frame 0 and
             // last_frame 9.
             snes_frame_counter = 9;
             cpu_trace_offrails("RomPtr-invalid", 0x00FFFF);
             cpu_trace_offrails("cart_readLorom", 0x001234);
             cpu_trace_offrails(nullptr, 0x001234);
             std::string err = testing::internal::GetCapturedStderr();
             ASSERT_EQ(cpu_trace_offrails_count(), 4);
             const OffrailsBucket *b = cpu_trace_offrails_bucket(0);
             EXPECT_EQ(b->hit_count, 2u);
             EXPECT_EQ(b->first_hint, 0x001234u);
             EXPECT_EQ(b->last_hint, 0x00FFFFu);
             EXPECT_EQ(b->first_frame, 0);
             EXPECT_EQ(b->last_frame, 9);
             EXPECT_EQ(cpu_trace_offrails_bucket(1)->hit_count, 1u);
             EXPECT_EQ(cpu_trace_offrails_bucket(4), nullptr);
             // A new bucket prints its line at its first hit. The bank appears in the group field.
             EXPECT_EQ(count_of(err, "[off-rails] [RomPtr-invalid] hit=$015678 frame=0 stack_top=<empty> (group=$01:_ "
                                     "\xE2\x80\x94 query offrails_get for context)\n"),
                       1u);
             EXPECT_EQ(count_of(err, "[off-rails] [?] hit=$001234"), 1u);
             // 48 more banks are offered, but the table stops at 32 buckets.
             for (uint32_t bank = 0x10; bank < 0x40; bank++)
                 cpu_trace_offrails("many", bank << 16);
             EXPECT_EQ(cpu_trace_offrails_count(), 32) << "full: new keys are not counted";
         }},
        {"phantom traps: a 33rd hit is dropped while repeats still count",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             testing::internal::CaptureStderr();
             // Sites 0xC10000 to 0xC1001F fill all 32 entries of the registry.
             for (uint32_t i = 0; i < 32; i++)
                 cpu_trace_phantom_arm(0xC10000 + i, "smc");
             // Re-arming a PC already in the registry takes no new entry. Only 0xC20000 is
             // refused, and it prints the single expected line.
             cpu_trace_phantom_arm(0xC10000, "twice");
             cpu_trace_phantom_arm(0xC20000, "one too many");
             EXPECT_EQ(testing::internal::GetCapturedStderr(),
                       "[cpu_trace] phantom_arm: registry full, dropped PC $C20000\n");
             EXPECT_EQ(cpu_trace_phantom_armed_count(), 32);
             testing::internal::CaptureStderr();
             // Each armed PC prints one hit line when first run. The two later runs of 0xC10000
             // only raise its repeat_count to 3.
             for (uint32_t i = 0; i < 32; i++)
                 cpu_trace_block(&cpu, 0xC10000 + i);
             cpu_trace_block(&cpu, 0xC10000);
             cpu_trace_block(&cpu, 0xC10000);
             std::string err = testing::internal::GetCapturedStderr();
             EXPECT_EQ(cpu_trace_phantom_hit_count(), 32);
             EXPECT_EQ(cpu_trace_phantom_hit(0)->c.repeat_count, 3u);
             EXPECT_EQ(count_of(err, "[PHANTOM-TRAP HIT]"), 32u);
             EXPECT_EQ(count_of(err, "[PHANTOM-TRAP HIT] PC=$C10001 label='smc' frame=0 S=$01F0 PB=$C0 DB=$7E m=1 "
                                     "x=1  stack_top=<empty>\n"),
                       1u);
             const PhantomHit *h = cpu_trace_phantom_hit(5);
             // Hit 5's history holds all six blocks run so far in this case, from 0xC10000 through
             // the one that hit, 0xC10005.
             ASSERT_EQ(h->c.history.count, 6u) << "the history ends with the block that hit";
             EXPECT_EQ(h->c.history.pc24[5], 0xC10005u);
             EXPECT_EQ(h->c.history.pc24[0], 0xC10000u);

             // The 33rd pc24 found the registry full: running it records nothing.
             cpu_trace_block(&cpu, 0xC20000);
             EXPECT_EQ(cpu_trace_phantom_hit_count(), 32);
             cpu_trace_phantom_disarm_all();
             EXPECT_EQ(cpu_trace_phantom_armed_count(), 0);
             EXPECT_EQ(cpu_trace_phantom_hit_count(), 0) << "disarming clears the hits too";
         }},
        {"DB watch trips once per bit; the S-range watch once per arming",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             // Two DB values are watched at once, so clearing one trip can be told apart from
             // clearing the whole watch.
             cpu_trace_set_db_watch(0x80, 1);
             cpu_trace_set_db_watch(0x90, 1);
             testing::internal::CaptureStderr();
             // The first change to 0x80 trips and prints its title over two dumps. The second
             // change to 0x80 does not trip, because the trip cleared that value's bit.
             cpu_trace_db_change(&cpu, 0xC01000, 0x7E, 0x80, kCpuEvPlb);
             cpu_trace_db_change(&cpu, 0xC01010, 0x7E, 0x80, kCpuEvPlb);
             std::string err = testing::internal::GetCapturedStderr();
             EXPECT_EQ(count_of(err, "DB-WATCH HIT $80 (was $7E) at PC $C01000"), 2u) << err;
             EXPECT_EQ(count_of(err, "DB-WATCH HIT"), 2u) << "one trip: the title heads two dumps";
             EXPECT_FALSE(cpu_trace_db_watch_bit(0x80));
             EXPECT_TRUE(cpu_trace_db_watch_set()) << "$90 is still watched";
             cpu_trace_set_db_watch(0x90, 0);
             EXPECT_FALSE(cpu_trace_db_watch_set());

             // The block at 0xC02000 runs with S inside the range. Moving S to 0x0200 leaves the
             // range, so the next block trips. The trip also turns the watch off, which is why
             // 0xC02008 prints nothing.
             cpu_trace_set_s_range_watch(0x0100, 0x01FF, 1);
             cpu_trace_block(&cpu, 0xC02000);
             cpu.S = 0x0200;
             testing::internal::CaptureStderr();
             cpu_trace_block(&cpu, 0xC02004);
             cpu_trace_block(&cpu, 0xC02008);
             err = testing::internal::GetCapturedStderr();
             EXPECT_EQ(count_of(err, "S-WATCH HIT S=$0200 (range $0100-$01FF) at PC $C02004"), 2u) << err;
             EXPECT_FALSE(cpu_trace_s_range_watch_on());
         }},
        {"function watch: one trip per arming with the registers and stack",
         [] {
             CpuState cpu = cpu_with(0x7E, 0xC0);
             static const char kName[] = "bank_C0_2BC8_M1X1";
             cpu_trace_set_func_watch(kName);
             g_tirvo_stack[0] = "caller";
             g_tirvo_stack_top = 1;
             snes_frame_counter = 4;
             testing::internal::CaptureStderr();
             // An entry under another name captures nothing.
             cpu_trace_func_entry(&cpu, 0xC01000, "bank_C0_015B_M0X0");
             EXPECT_EQ(cpu_trace_func_watch_hit()->captured, 0);
             // The first matching entry captures the frame, PC, name and call stack. The second
             // prints nothing more, and the watch hash reads 0 after the trip.
             cpu_trace_func_entry(&cpu, 0xC02BC8, "bank_C0_2BC8_M1X1");
             cpu_trace_func_entry(&cpu, 0xC02BC8, "bank_C0_2BC8_M1X1");
             std::string err = testing::internal::GetCapturedStderr();
             EXPECT_EQ(count_of(err, "FUNC-WATCH HIT bank_C0_2BC8_M1X1 at PC $C02BC8"), 2u) << err;
             const FuncWatchHit *h = cpu_trace_func_watch_hit();
             EXPECT_EQ(h->captured, 1);
             EXPECT_EQ(h->frame, 4);
             EXPECT_EQ(h->pc24, 0xC02BC8u);
             EXPECT_STREQ(h->name, kName);
             ASSERT_EQ(h->stack.count, 1u);
             EXPECT_STREQ(h->stack.names[0], "caller");
             EXPECT_EQ(cpu_trace_func_watch_hash(), 0u);
         }},
        {"non-local-return counters: sites by label, the first writer and consumer",
         [] {
             // 23 executions are counted in all. The site table holds 16 labels, and "site_a" is
             // first with its 3 executions.
             for (int i = 0; i < 3; i++)
                 cpu_trace_nlr_site_exec(0, 0, "site_a");
             for (int i = 0; i < 20; i++)
                 cpu_trace_nlr_site_exec(0, 0, ("s" + std::to_string(i)).c_str());
             // All three writes are counted. Only writes with a non-zero low byte can become the
             // first writer, so 0x100 is passed over for w1 at 0xC01004.
             cpu_trace_pending_skip_write(0, 0xC01000, 0x100, "w0");
             cpu_trace_pending_skip_write(0, 0xC01004, 2, "w1");
             cpu_trace_pending_skip_write(0, 0xC01008, 3, "w2");
             // Reads of zero and non-zero are counted separately. The recorded first consumer is
             // c1, with value 5, not c0.
             cpu_trace_pending_skip_consume(0, 0xC02000, 0, "c0");
             cpu_trace_pending_skip_consume(0, 0xC02004, 5, "c1");
             const NlrDiag *d = cpu_trace_nlr_diag();
             EXPECT_EQ(d->site_exec_count, 23u);
             EXPECT_EQ(d->site_count, 16u);
             EXPECT_EQ(d->sites[0].count, 3u);
             EXPECT_STREQ(d->sites[0].label, "site_a");
             EXPECT_EQ(d->pending_skip_writes, 3u);
             EXPECT_EQ(d->first_writer.pc24, 0xC01004u) << "a low byte of 0 is not a writer";
             EXPECT_STREQ(d->first_writer.func, "w1");
             EXPECT_EQ(d->pending_skip_reads_zero, 1u);
             EXPECT_EQ(d->pending_skip_reads_nonzero, 1u);
             EXPECT_EQ(d->first_consumer.value, 5);
         }},
        {"sampler: the target's entries and exits with its fields; other names are ignored",
         [] {
             // "w" reads the two bytes at 0x41 and 0x42. "split" reads its low byte at 0x50 and
             // its high byte at 0x60. "far", at 0x20000, samples 0. The fields give the six bytes
             // checked below.
             static const Gm14Field kFields[] = {
                 {"b", Gm14FieldKind::Byte, 0x40, 0},
                 {"w", Gm14FieldKind::Word, 0x41, 0},
                 {"split", Gm14FieldKind::SplitWord, 0x50, 0x60},
                 {"far", Gm14FieldKind::Byte, 0x20000, 0},
             };
             CpuTraceWatchDefaults table = {};
             table.gm14_target = "target_fn";
             table.gm14_fields = kFields;
             table.gm14_field_count = 4;
             cpu_trace_set_watch_defaults(&table);
             g_ram[0x40] = 0x11;
             g_ram[0x41] = 0x22;
             g_ram[0x42] = 0x33;
             g_ram[0x50] = 0x44;
             g_ram[0x60] = 0x55;
             // copy holds the target text at another address, so it tests matching by pointer.
             std::string copy = "target_fn"; // same text, another pointer
             static const char kTarget[] = "target_fn";
             // "other" is ignored. The first kTarget entry matches the configured name, caches
             // that pointer and opens tick 1. Its exit is recorded as kind 1 under the same tick.
             // The entry through copy is ignored. The last kTarget entry opens tick 2, which gives
             // three records.
             boundary_audit_record_entry("other");
             boundary_audit_record_entry(kTarget);
             boundary_audit_record_exit(kTarget);
             boundary_audit_record_entry(copy.c_str());
             boundary_audit_record_entry(kTarget);
             EXPECT_EQ(cpu_trace_gm14_write_index(), 3u) << "only the cached pointer once cached";
             EXPECT_EQ(cpu_trace_gm14_tick_ordinal(), 2u);
             uint64_t capacity = 0;
             const Gm14TraceRecord *r = cpu_trace_gm14_records(&capacity);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r[0].tick, 1u);
             EXPECT_EQ(r[1].tick, 1u) << "an exit keeps the tick";
             EXPECT_EQ(r[1].kind, 1);
             EXPECT_EQ(r[2].tick, 2u);
             const uint8_t expect[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x00};
             EXPECT_EQ(std::memcmp(r[0].fields, expect, sizeof(expect)), 0);
             // Clearing empties the records but keeps the cached target, so kTarget still records.
             cpu_trace_gm14_clear();
             EXPECT_EQ(cpu_trace_gm14_write_index(), 0u);
             boundary_audit_record_entry(kTarget);
             EXPECT_EQ(cpu_trace_gm14_write_index(), 1u) << "the cached target stays";
             for (uint32_t a : {0x40u, 0x41u, 0x42u, 0x50u, 0x60u})
                 g_ram[a] = 0;
         }},
    };
    // SCOPED_TRACE puts the case name on any failure inside it. A fresh WatchState resets the
    // tables around each case.
    for (const WatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        WatchState state;
        c.run();
    }
}

TEST(CpuTraceWatches, DefaultArmingPrintsItsLinesAndReusesItsEntries)
{
    WatchState state;
    static const uint32_t kFirst[] = {0x0010, 0x0012};
    static const uint32_t kSecond[] = {0x00D9};
    // The goto list repeats 0xC04000, so the phantom registry ends with 3 distinct sites, not 4.
    static const PhantomSite kSmc[] = {{0xC04000, "smc one"}, {0xC04010, "smc two"}};
    static const PhantomSite kGoto[] = {{0xC05000, "goto"}, {0xC04000, "smc one again"}};
    CpuTraceWatchDefaults table = {};
    table.func_watch_name = "bank_C0_39EB_M1X1";
    table.wram_first = kFirst;
    table.wram_first_count = 2;
    table.wram_second = kSecond;
    table.wram_second_count = 1;
    table.smc_sites = kSmc;
    table.smc_count = 2;
    table.goto_sites = kGoto;
    table.goto_count = 2;
    table.scoped_addr = 0x0042;
    table.scoped_value = 0x99;
    cpu_trace_set_watch_defaults(&table);
    // These switches enable the DB tripwire and set its target, 0x7F, which cpu_trace_db_tripwire
    // reports below.
    state.trace.switches.set("CORVANE_DB_POISON_WATCH", "1");
    state.trace.switches.set("CORVANE_DB_TRIP_TARGET", "7f");
    testing::internal::CaptureStderr();
    cpu_trace_arm_default_watches();
    std::string err = testing::internal::GetCapturedStderr();
    // The lines must appear in this order. The summary line is checked only up to its colon. The
    // first work-RAM list is armed before the summary, and the second is armed after every other
    // line.
    const char *const lines[] = {
        "[cpu_trace] WRAM-watch ARMED slot=0 $7E:0010 off=00010 any00 width=1\n",
        "[cpu_trace] WRAM-watch ARMED slot=1 $7E:0012 off=00012 any00 width=1\n",
        "[cpu_trace] default watches armed: ",
        "[cpu_trace] P.X tripwire armed (first 1\xE2\x86\x92"
        "0 transition caught)\n",
        "[cpu_trace] DB tripwire armed (first transition to $7F)\n",
        "[cpu_trace] phantom-PC trap armed for 2 SMC-phantom sites\n",
        "[cpu_trace] phantom-PC trap now covers 3 total sites (SMC + unresolvable-goto)\n",
        "[cpu_trace] static M/X claim verifier armed\n",
        "[cpu_trace] async M/X flag-write tripwire armed\n",
        "[cpu_trace] scoped tripwire armed on $7E:0042 == $99\n",
        "[cpu_trace] reg_trace + dma_tripwire + wram_trace armed at boot\n",
        "[cpu_trace] WRAM-watch ARMED slot=2 $7E:00D9 off=000D9 any00 width=1\n",
    };
    size_t at = 0;
    for (const char *line : lines) {
        size_t found = err.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << err;
        // The next search starts at this match rather than past it, so the order is checked but
        // the lines may share a start.
        at = found;
    }
    // After default arming, DB bits 0x80 and 0x10 are watched, while 0x0F, 0x7E and the tripwire
    // target 0x7F are not. PB bit 0x01 is watched and 0x00 is not.
    EXPECT_TRUE(cpu_trace_db_watch_bit(0x80));
    EXPECT_TRUE(cpu_trace_db_watch_bit(0x10));
    EXPECT_FALSE(cpu_trace_db_watch_bit(0x0F));
    EXPECT_FALSE(cpu_trace_db_watch_bit(0x7E));
    EXPECT_FALSE(cpu_trace_db_watch_bit(0x7F));
    EXPECT_TRUE(cpu_trace_pb_watch_bit(0x01));
    EXPECT_FALSE(cpu_trace_pb_watch_bit(0x00));
    EXPECT_TRUE(cpu_trace_s_range_watch_on());
    // The function watch is stored as the FNV-1a hash of the configured name.
    EXPECT_EQ(cpu_trace_func_watch_hash(), fnv1a_extern("bank_C0_39EB_M1X1"));
    EXPECT_EQ(cpu_trace_db_tripwire()->target_db, 0x7F);
    EXPECT_TRUE(cpu_trace_scoped_tripwire()->armed.load());

    testing::internal::CaptureStderr();
    // Arming a second time gives $00D9 slot 2 again and leaves slot 3 disarmed. The phantom count
    // stays at 3, so existing entries are reused rather than added.
    cpu_trace_arm_default_watches();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("slot=2 $7E:00D9"), std::string::npos) << "the same entries again";
    EXPECT_EQ(cpu_trace_wram_watch_entry(3)->armed, 0);
    EXPECT_EQ(cpu_trace_phantom_armed_count(), 3);
}

} // namespace
