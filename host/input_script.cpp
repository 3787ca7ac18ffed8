// Input script: the loader (one command per line into the entry list) and the per-frame stepper with its
// two phases, the wait before an entry and the entry's own frames. Every line the loader cannot use is
// reported and fails the run at its first frame, so an unattended check that never ran cannot pass.
// Threading: main thread only.
#include "host/input_script.h"

#include "console/snes.h"
#include "diagnostics/host_report.h"
#include "diagnostics/state_dump.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "host/present.h"
#include "platform/platform_switches.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"

#include <climits>
#include <cstdio>
#include <cstring>

// Points into s_script.force_pokes, so it is set again after every push_back there (the vector may
// move its storage) and cleared by LoadScript.
ScriptForcePoke *g_script_force_pokes;
int32_t g_script_force_poke_count;
bool g_script_quit;
bool g_script_failed;
// Filled by load_press from the pad bits of each press line, so it is known as soon as the script
// is loaded, before any frame runs.
uint32_t g_script_controllers;

namespace {

// Every address the script writes or reads is checked against this size, together with its length
// or width.
constexpr uint32_t kWorkRamSize = 0x20000;
constexpr int32_t kUntilDefaultTimeout = 36000;  // ten minutes of frames
constexpr size_t kLineMax = 255;                 // characters of a line that are read
constexpr size_t kButtonPartMax = 31;            // characters of one name in a button list
// Pad 1 buttons sit in bits 0..11 and pad 2 buttons in bits 12..23; a pad-2 name is its pad-1 bit
// shifted left by 12.
constexpr uint32_t kPad1Bits = 0x000FFFu;
constexpr uint32_t kPad2Bits = 0xFFF000u;

// In kPhaseWait the counter holds the entry's wait frames. In kPhaseRun it holds the entry's
// count.
enum ScriptPhase : int32_t { kPhaseRun = 0, kPhaseWait = 1 };

// Why a failed script ended the run (the exit reason the loop reports); null while it has not failed.
const char *s_failure;

// Setting g_script_quit makes every later TickScript return 0 at once, so the first reason given
// is normally the one reported.
void fail(const char *reason)
{
    g_script_quit = true;
    g_script_failed = true;
    s_failure = reason;
}

// index equal to entries.size() means the script has finished; TickScript then returns 0 on every
// frame.
struct InputScript {
    std::vector<ScriptEntry> entries;
    size_t index;
    int32_t phase;
    int32_t counter;  // frames left in the phase
    // Each element points at the bytes of a forcepoke entry; the entries are never resized after
    // loading, so those pointers keep pointing at live data.
    std::vector<ScriptForcePoke> force_pokes;
};
InputScript s_script;

// ---- Button lists -----------------------------------------------------------------------------------

// Pad-1 bit of each button name, in the frame-input order from bit 0.
struct ButtonName {
    const char *name;
    uint32_t bit;
};
constexpr ButtonName kButtonNames[] = {
    {"b", 0x1},     {"y", 0x2},     {"select", 0x4}, {"start", 0x8}, {"up", 0x10},  {"down", 0x20},
    {"left", 0x40}, {"right", 0x80}, {"a", 0x100},   {"x", 0x200},   {"l", 0x400},  {"r", 0x800},
};

// One name, with an optional "p1:" or "p2:" prefix. *reported is set when an unknown name was printed.
uint32_t parse_one_button(const char *text, bool *reported)
{
    const char *name = text;
    int pad = 1;
    // "p2:start" takes pad 2 and the name "start"; any other text, "p3:a" included, is looked up
    // whole as a pad-1 name.
    if (text[0] == 'p' && (text[1] == '1' || text[1] == '2') && text[2] == ':') {
        pad = text[1] - '0';
        name = text + 3;
    }
    for (const ButtonName &b : kButtonNames)
        if (std::strcmp(name, b.name) == 0)
            return pad == 2 ? (b.bit & kPad1Bits) << 12 : b.bit & kPad1Bits;
    // The message shows the text as written, prefix included.
    std::fprintf(stderr, "script: unknown button '%s'\n", text);
    *reported = true;
    return 0;
}

bool is_button_separator(char c)
{
    return c == '+' || c == ',' || c == '|';
}

uint32_t parse_button_list(const char *text, bool *reported)
{
    // A text with no separator is a single name, so "start" takes the short path and "a+b" gives
    // 0x100 | 0x1 = 0x101.
    if (!std::strpbrk(text, "+,|"))
        return parse_one_button(text, reported);
    uint32_t mask = 0;
    const char *p = text;
    while (*p) {
        size_t length = 0;
        while (p[length] && !is_button_separator(p[length]))
            length++;
        // An empty name (a leading or doubled separator) or an overlong one spoils the whole list.
        if (length == 0 || length > kButtonPartMax)
            return 0;
        char part[kButtonPartMax + 1];
        std::memcpy(part, p, length);
        part[length] = 0;
        // An unknown name adds no bits but sets *reported, and the names after it are still read.
        mask |= parse_one_button(part, reported);
        p += length;
        if (*p)
            p++;  // the separator; one at the very end is allowed
    }
    return mask;
}

// ---- Loading ------------------------------------------------------------------------------------------

struct Loader {
    const char *line;     // the line as read, for messages
    // Kept in 64 bits so that many large wait lines can add up without overflow; add_entry clamps
    // the sum when it stores it.
    int64_t pending_wait; // wait lines since the last entry
    bool failed;          // a line was dropped
};

void bad_line(Loader *load, const char *command)
{
    std::fprintf(stderr, "script: bad %s line: %s\n", command, load->line);
    load->failed = true;
}

void add_entry(Loader *load, ScriptEntry entry)
{
    int64_t wait = load->pending_wait;
    // A sum above INT32_MAX is stored as INT32_MAX. A negative sum becomes a counter that
    // TickScript never counts down, so the entry starts on the next tick.
    entry.wait = wait > INT32_MAX ? INT32_MAX : wait < INT32_MIN ? INT32_MIN : (int32_t)wait;
    load->pending_wait = 0;
    s_script.entries.push_back(std::move(entry));
}

ScriptEntry new_entry(uint32_t kind, int32_t count)
{
    // Zero-initialised, so fields a command does not set (width, timeout, waited) start at 0.
    ScriptEntry entry{};
    entry.kind = kind;
    entry.count = count;
    return entry;
}

void load_press(Loader *load, const char *args)
{
    char list[64];
    // The frame count defaults to 1 when the line gives only the button list. A count of 0 or less
    // gives no button frames, only the one empty frame after the entry.
    int frames = 1;
    if (std::sscanf(args, "%63s %d", list, &frames) < 1) {
        bad_line(load, "press");
        return;
    }
    bool reported = false;
    // The mask drops any flag bits, so a press entry's kind never carries a flag.
    uint32_t buttons = parse_button_list(list, &reported) & kScriptButtonsMask;
    if (buttons == 0) {
        // When parse_one_button has already printed an unknown name, no second message is printed,
        // but the line is still marked failed.
        if (!reported)
            bad_line(load, "press");
        load->failed = true;
        return;
    }
    if (buttons & kPad1Bits)
        g_script_controllers |= 1;
    if (buttons & kPad2Bits)
        g_script_controllers |= 2;
    add_entry(load, new_entry(buttons, frames));
}

void load_turbo(Loader *load, const char *args)
{
    char word[64] = {};
    std::sscanf(args, "%63s", word);
    // A missing word matches neither "on" nor "off" and is rejected like any other word.
    bool on = std::strcmp(word, "on") == 0;
    if (!on && std::strcmp(word, "off") != 0) {
        std::fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", load->line);
        load->failed = true;
        return;
    }
    add_entry(load, new_entry(kScriptTurbo | (on ? 1u : 0u), 0));
}

// poke, pokefor and forcepoke: an address and the bytes, and for pokefor a frame count.
void load_poke(Loader *load, const char *command, const char *args)
{
    unsigned address = 0;
    // The buffer holds 255 characters plus the terminator, which matches %255s and the longest
    // line read_line keeps.
    char hex[kLineMax + 1];
    int frames = 1;
    int got = std::sscanf(args, "%x %255s %d", &address, hex, &frames);
    // sscanf's count says whether the hex field was read. ParseHexBytes then rejects odd-length or
    // non-hex text and bytes that would run past work RAM.
    std::vector<uint8_t> bytes = got >= 2 ? ParseHexBytes(address, hex) : std::vector<uint8_t>();
    if (bytes.empty()) {
        bad_line(load, command);
        return;
    }
    bool force = std::strcmp(command, "forcepoke") == 0;
    bool repeated = std::strcmp(command, "pokefor") == 0;
    // Only pokefor uses the frame count, so "pokefor 100 ff 5" writes each of 5 frames. Poke and
    // forcepoke always run one frame, even if a count is given.
    ScriptEntry entry = new_entry(force ? kScriptForcePoke : kScriptPoke, repeated && frames > 1 ? frames : 1);
    entry.address = address;
    entry.bytes = std::move(bytes);
    add_entry(load, std::move(entry));
}

void load_until(Loader *load, const char *command, uint8_t width, const char *args)
{
    unsigned address = 0;
    char op[64];
    unsigned value = 0;
    int timeout = kUntilDefaultTimeout;
    // The address and the value are read as hex and the timeout as decimal; the timeout defaults
    // to kUntilDefaultTimeout.
    int got = std::sscanf(args, "%x %63s %x %d", &address, op, &value, &timeout);
    bool equal = got >= 3 && std::strcmp(op, "==") == 0;
    bool not_equal = got >= 3 && std::strcmp(op, "!=") == 0;
    // The width is part of the bound: until16 at 0x1FFFF would read one byte past work RAM and is
    // rejected.
    if (got < 3 || (uint64_t)address + width > kWorkRamSize || (!equal && !not_equal)) {
        bad_line(load, command);
        return;
    }
    ScriptEntry entry = new_entry(kScriptUntil, 0);
    entry.address = address;
    entry.width = width;
    entry.not_equal = not_equal ? 1 : 0;
    // The value is cut to 16 bits; for until the comparison uses the single byte widened to 16
    // bits.
    entry.value = (uint16_t)value;
    entry.timeout = timeout;
    add_entry(load, std::move(entry));
}

void load_line(Loader *load, const char *text)
{
    char command[64];
    int consumed = 0;
    // A line that is empty once its comment and trailing blanks are gone has no command and is
    // skipped without a message.
    if (std::sscanf(text, "%63s%n", command, &consumed) < 1)
        return;
    const char *args = text + consumed;
    int number = 0;
    if (std::strcmp(command, "wait") == 0) {
        // Wait lines in a row add up into the next entry, so "wait 10" followed by "wait 5" gives
        // the next entry a wait of 15.
        if (std::sscanf(args, "%d", &number) == 1)
            load->pending_wait += number;
    } else if (std::strcmp(command, "press") == 0) {
        load_press(load, args);
    } else if (std::strcmp(command, "turbo") == 0) {
        load_turbo(load, args);
    } else if (std::strcmp(command, "loadstate") == 0) {
        // The slot defaults to 0 when no number follows. It is kept in the low four bits, so
        // "loadstate 17" loads slot 1.
        std::sscanf(args, "%d", &number);
        add_entry(load, new_entry(kScriptLoadState | ((uint32_t)number & 15u), 1));
    } else if (std::strcmp(command, "reset") == 0) {
        add_entry(load, new_entry(kScriptReset, 1));
    } else if (std::strcmp(command, "poke") == 0 || std::strcmp(command, "pokefor") == 0 ||
               std::strcmp(command, "forcepoke") == 0) {
        load_poke(load, command, args);
    } else if (std::strcmp(command, "until") == 0) {
        load_until(load, command, 1, args);
    } else if (std::strcmp(command, "until16") == 0) {
        load_until(load, command, 2, args);
    } else if (std::strcmp(command, "dump") == 0) {
        char prefix[64];
        if (std::sscanf(args, "%63s", prefix) < 1) {
            bad_line(load, command);
            return;
        }
        ScriptEntry entry = new_entry(kScriptDump, 0);
        entry.prefix = prefix;
        add_entry(load, std::move(entry));
    } else if (std::strcmp(command, "quit") == 0) {
        add_entry(load, new_entry(kScriptQuit, 0));
    } else {
        std::fprintf(stderr, "script: unknown command '%s'\n", command);
        load->failed = true;
    }
}

// Reads one line into buf (at most kLineMax characters kept, the rest of a longer line dropped), without
// its line end and without a comment. False at the end of the file.
bool read_line(FILE *file, char (&buf)[kLineMax + 1])
{
    size_t n = 0;
    int c = std::fgetc(file);
    // False only when nothing at all is left, so a last line without a line end is still returned.
    if (c == EOF)
        return false;
    // Characters past kLineMax are read and thrown away, so the next call starts at the next line.
    for (; c != EOF && c != '\n'; c = std::fgetc(file))
        if (n < kLineMax)
            buf[n++] = (char)c;
    buf[n] = 0;
    // A '#' anywhere cuts the line, even inside an argument.
    if (char *comment = std::strchr(buf, '#'))
        *comment = 0;
    n = std::strlen(buf);
    // Trailing '\r' is removed, so files with CRLF line ends read the same as LF files.
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '\t'))
        buf[--n] = 0;
    return true;
}

// ---- Stepping -----------------------------------------------------------------------------------------

void write_force_pokes()
{
    // The bound is checked again at each write, although ParseHexBytes already limited the length.
    for (const ScriptForcePoke &poke : s_script.force_pokes)
        if ((uint64_t)poke.address + (uint64_t)poke.length <= kWorkRamSize)
            std::memcpy(g_ram + poke.address, poke.bytes, (size_t)poke.length);
}

void advance()
{
    s_script.index++;
    // Past the last entry the phase is left as it is; TickScript's loop condition alone ends the
    // script.
    if (s_script.index < s_script.entries.size()) {
        s_script.phase = kPhaseWait;
        // The next entry waits first; with a wait of 0 TickScript starts it in the same tick.
        s_script.counter = s_script.entries[s_script.index].wait;
    }
}

uint32_t frame_number()
{
    return (uint32_t)snes_frame_counter;
}

// An until entry: true once its condition holds (the entry is done), false while it waits.
bool step_until(ScriptEntry &entry)
{
    // until16 reads little-endian: the byte at address is the low byte and the next byte the high
    // byte.
    uint16_t now = g_ram[entry.address];
    if (entry.width == 2)
        now = (uint16_t)(now | g_ram[entry.address + 1] << 8);
    bool holds = entry.not_equal ? now != entry.value : now == entry.value;
    if (holds) {
        std::fprintf(stderr, "script f=%u until %05X ok after %d frames\n", frame_number(), entry.address,
                     entry.waited);
        return true;
    }
    // waited counts the frames on which the check failed. With a timeout of 3, the fourth failing
    // frame ends the run.
    entry.waited++;
    if (entry.waited > entry.timeout) {
        std::fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", frame_number(), entry.address,
                     entry.timeout);
        fail("script until timed out");
    }
    return false;
}

void step_dump(const ScriptEntry &entry)
{
    const char *directory = g_switches.dump_dir ? g_switches.dump_dir : "";
    int32_t width = corvane_desktop_frame_width();
    bool widescreen = g_game && g_game->widescreen;
    // The row pitch is in bytes, 4 per pixel. The widescreen frame is read at full width, starting
    // ws_extra columns in.
    int32_t pitch = widescreen ? width * 4 : kHostNarrowRow * 4;
    int32_t first_column = widescreen ? g_host.ws_extra : 0;
    int result = snes_state_dump(directory, entry.prefix.c_str(), g_my_pixels, pitch, first_column,
                                 corvane_desktop_frame_height(), frame_number());
    std::fprintf(stderr, "script f=%u dump %s %s\n", frame_number(), entry.prefix.c_str(),
                 result == 0 ? "ok" : "partial");
}

void register_force_poke(ScriptEntry &entry)
{
    // The pointer refers to the entry's own vector, which stays in place until the next LoadScript
    // replaces the entries.
    s_script.force_pokes.push_back({entry.address, entry.bytes.data(), (int32_t)entry.bytes.size()});
    g_script_force_pokes = s_script.force_pokes.data();
    g_script_force_poke_count = (int32_t)s_script.force_pokes.size();
}

// The one frame of a loadstate, reset, poke or force-poke entry.
void step_action(ScriptEntry &entry)
{
    // Each entry holds at most one flag, so the order of these tests does not change which action
    // runs.
    if (entry.kind & kScriptLoadState) {
        RtlSaveLoad(0, (int)(entry.kind & 15u));
        corvane_host_state_changed();
    } else if (entry.kind & kScriptReset) {
        host_report_breadcrumb("console reset");
        RtlReset(kRtlResetKeepSram);
        corvane_host_state_changed();
    } else if (entry.kind & kScriptPoke) {
        // pokefor reaches this once per frame of its count, so the same bytes are written on each
        // of those frames.
        if ((uint64_t)entry.address + entry.bytes.size() <= kWorkRamSize)
            std::memcpy(g_ram + entry.address, entry.bytes.data(), entry.bytes.size());
    } else if (entry.kind & kScriptForcePoke) {
        // A forcepoke is registered once, on its single frame. From the next tick on,
        // write_force_pokes writes it on every frame.
        register_force_poke(entry);
    }
}

}  // namespace

uint32_t ParseButtonMask(const char *text)
{
    bool reported = false;
    // A null text is parsed as an empty name, which is an unknown button and gives 0 after a
    // message on stderr.
    return parse_button_list(text ? text : "", &reported);
}

std::vector<uint8_t> ParseHexBytes(uint32_t address, const char *hex)
{
    size_t length = hex ? std::strlen(hex) : 0;
    // For example "abc" (odd length) is rejected, and so is "1234" at 0x1FFFF, since its two bytes
    // would end past work RAM.
    if (length == 0 || length % 2 != 0 || (uint64_t)address + length / 2 > kWorkRamSize)
        return {};
    std::vector<uint8_t> bytes(length / 2);
    for (size_t i = 0; i < length; i++) {
        char c = hex[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return {};
        // Each byte takes two digits, high digit first, so "1F" gives 0x01 after the first digit
        // and 0x1F after the second.
        bytes[i / 2] = (uint8_t)(bytes[i / 2] << 4 | digit);
    }
    return bytes;
}

void LoadScript(const char *path)
{
    // Clears the entries, index, phase and force-pokes of any earlier script, so its byte pointers
    // are dropped together with it.
    s_script = InputScript{};
    g_script_force_pokes = nullptr;
    g_script_force_poke_count = 0;
    g_script_quit = false;
    g_script_failed = false;
    s_failure = nullptr;
    g_script_controllers = 0;

    FILE *file = path ? std::fopen(path, "r") : nullptr;
    if (!file) {
        std::fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
        // g_script_quit is already set, so TickScript returns 0 from the first frame on and the
        // run ends with this reason.
        fail("script file could not be opened");
        return;
    }
    s_script.entries.reserve(64);
    Loader load{};
    char line[kLineMax + 1];
    while (read_line(file, line)) {
        load.line = line;
        load_line(&load, line);
    }
    std::fclose(file);

    // An empty script keeps index 0 with no entries, so TickScript only writes force-pokes (there
    // are none) and returns 0.
    if (!s_script.entries.empty()) {
        s_script.index = 0;
        s_script.phase = kPhaseWait;
        s_script.counter = s_script.entries[0].wait;
        std::fprintf(stderr, "script: loaded %d entries from '%s'\n", (int)s_script.entries.size(), path);
    }
    // A script that cannot run as written ends the run at its first frame instead of letting it pass.
    if (load.failed)
        fail("script has lines that cannot be used");
}

const char *ScriptExitReason()
{
    // A failure with a stored reason gives that reason; a failure without one gives a generic
    // text; otherwise the script quit on its own.
    return g_script_failed && s_failure ? s_failure : g_script_failed ? "script failed" : "script quit";
}

uint32_t TickScript()
{
    if (g_script_quit)
        return 0;
    // Force-pokes are written before any entry is handled, so they also hold during waits and on
    // until frames.
    write_force_pokes();
    // Until (once met), dump, turbo and quit take no frame of their own: the loop goes straight on
    // to the next entry in the same tick.
    while (s_script.index < s_script.entries.size()) {
        ScriptEntry &entry = s_script.entries[s_script.index];
        if (s_script.phase == kPhaseWait) {
            // A wait of N consumes N ticks, each returning no buttons.
            if (s_script.counter > 0) {
                s_script.counter--;
                return 0;
            }
            s_script.phase = kPhaseRun;
            s_script.counter = entry.count;
        }
        if (entry.kind & (kScriptUntil | kScriptDump | kScriptTurbo | kScriptQuit)) {
            if (entry.kind & kScriptUntil) {
                // An until that is not yet met uses up this frame, and the same entry is checked
                // again on the next tick.
                if (!step_until(entry))
                    return 0;
            } else if (entry.kind & kScriptDump) {
                step_dump(entry);
            } else if (entry.kind & kScriptTurbo) {
                g_host.loop.turbo = (entry.kind & 1u) != 0;
                std::fprintf(stderr, "script f=%u turbo %s\n", frame_number(), g_host.loop.turbo ? "on" : "off");
            } else {
                std::fprintf(stderr, "script f=%u quit\n", frame_number());
                g_script_quit = true;
            }
            advance();
            if (g_script_quit)
                return 0;
            continue;
        }
        // A press, poke, force-poke, loadstate or reset: its frames, then one frame without script buttons.
        if (s_script.counter <= 0) {
            advance();
            return 0;
        }
        s_script.counter--;
        // Any flag bit marks an action; its frame runs the action and presses no script buttons.
        if (entry.kind & ~kScriptButtonsMask) {
            step_action(entry);
            return 0;
        }
        return entry.kind;
    }
    return 0;
}
