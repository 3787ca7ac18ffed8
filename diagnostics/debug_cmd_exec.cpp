// Debug commands that steer the guest: ping and frame, continue, step and run_to_frame (the frame hook
// parks at their end), the reverse-debug park query, the save-slot requests that the host serves at its
// frame boundary, the controller override, the game's own command handler, and three fixed refusals; and
// osd, the texts the on-screen display shows the player over the game.
// Threading: server thread. The frame counter and the last-entered routine are read under a hold; the
// park, slot and controller words are atomics that the emulation thread reads between frames.
#include "console/snes.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/rdb_watch.h"
#include "overlays/snes_osd.h"
#include "runtime/battery_save.h"
#include "runtime/guest_call_stack.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

// Limits of this file's commands. The slot bound is checked by slot_argument. The controller and
// game-word bounds size the fixed buffers in set_controller and game, so each accepted argument
// fits with its terminator. kParkedStackStop caps the stack text of `parked`.
enum : int32_t {
    kStepWaitsMax = 5000,  // 1 ms waits of `step` for its frames
    kSlotMax = 11,
    kControllerArgsMax = 255,
    kGameWordMax = 63,
    kParkedStackStop = 879,  // the stack list of `parked` ends once its text passes this length
};

// Player 1's buttons are the low 12 bits of the packed inputs word and player 2's the next 12. Bit
// 0 of the active word says whether player 1's override is in force, bit 1 the same for player 2.
// Both words are atomics, so no hold is taken to read them.
void reply_controller()
{
    uint32_t inputs = g_dbg_run.controller_inputs.load();
    uint32_t active = g_dbg_run.controller_active.load();
    send_fmt("{\"ok\":true,\"p1\":\"0x%03x\",\"p2\":\"0x%03x\",\"p1_active\":%s,\"p2_active\":%s}", inputs & 0xFFFu,
             (inputs >> 12) & 0xFFFu, (active & 1) ? "true" : "false", (active & 2) ? "true" : "false");
}

// A slot argument: empty means 0; anything but a number from 0 to 11 is refused. -1 when refused.
int32_t slot_argument(const char *args)
{
    int32_t slot = 0;
    // The unsigned cast also covers negative numbers: -1 becomes 0xFFFFFFFF, which is above 11, so
    // one comparison refuses both too small and too large.
    if (dbg_scan_int(args, &slot) < 0 || (uint32_t)slot > (uint32_t)kSlotMax) {
        send_fmt("{\"error\":\"slot must be 0-11\"}");
        return -1;
    }
    return slot;
}

// Blanks that separate controller tokens; the tokenizer overwrites them with terminators.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void dbg_cmd_ping(const char *)
{
    // The hold is taken only so the frame counter is read at a consistent moment; without it this
    // function returns with no reply of its own.
    DbgHold hold("ping");
    if (!hold)
        return;
    send_fmt("{\"ok\":true,\"frame\":%d}", snes_frame_counter);
}

void dbg_cmd_frame(const char *)
{
    DbgHold hold("frame");
    if (!hold)
        return;
    std::string func;
    // A null last-entered routine reads as "?".
    dbg_json_escape(g_last_tirvo_func ? g_last_tirvo_func : "?", func);
    send_fmt("{\"frame\":%d,\"func\":\"%s\"}", snes_frame_counter, func.c_str());
}

// The display's state belongs to the emulation thread: it is read under the hold.
void dbg_cmd_osd(const char *)
{
    DbgHold hold("osd");
    if (!hold)
        return;
    OsdTexts texts = snes_osd_texts();
    std::string status, toast;
    dbg_json_escape(texts.status, status);
    dbg_json_escape(texts.toast, toast);
    send_fmt("{\"status\":\"%s\",\"toast\":\"%s\",\"toast_ms_left\":%d}", status.c_str(), toast.c_str(),
             texts.toast_ms_left);
}

void dbg_cmd_continue(const char *)
{
    // Clearing the target first keeps an earlier run_to_frame from parking the guest again once it
    // resumes. No hold is needed, since these words are atomics that the emulation thread reads
    // between frames.
    g_dbg_run.run_to_frame_target = -1;
    g_dbg_run.paused = 0;
    dbg_wake_park_points();
    send_fmt("{\"ok\":true,\"paused\":false}");
}

void dbg_cmd_step(const char *args)
{
    // count stays 1 when the argument gives no number, so a bare `step` advances one frame.
    int32_t count = 1;
    if (dbg_scan_int(args, &count) < 0) {
        send_fmt("{\"error\":\"usage: step [frames], frames a number from %d to %d\"}", INT32_MIN, INT32_MAX);
        return;
    }
    int32_t before = 0;
    {
        DbgHold hold("step");
        if (!hold)
            return;
        before = snes_frame_counter;
        g_dbg_run.run_to_frame_target = -1;
        g_dbg_run.step_remaining = count;
        g_dbg_run.paused = 0;
    }
    dbg_wake_park_points();
    // Polls every millisecond for at most 5000 waits, about five seconds. It stops early when
    // step_remaining has been counted down to zero or the server is shutting down.
    for (int32_t i = 0; i < kStepWaitsMax && g_dbg_run.step_remaining.load() > 0 && !dbg_shutting_down(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Frames still pending mean the wait ran out or shutdown came. The reply then carries
    // "timeout", and frame_after shows how far the guest got.
    bool timed_out = g_dbg_run.step_remaining.load() > 0;
    DbgHold hold("step");
    if (!hold)
        return;
    send_fmt("{\"ok\":true,\"stepped\":%d,\"frame_before\":%d,\"frame_after\":%d%s}", count, before, snes_frame_counter,
             timed_out ? ",\"timeout\":true" : "");
}

void dbg_cmd_run_to_frame(const char *args)
{
    int32_t target = 0;
    // Unlike step and the slot commands, a scan result of 0 is refused here as well as a negative
    // one, so a target frame must be given.
    if (dbg_scan_int(args, &target) <= 0) {
        send_fmt("{\"error\":\"usage: run_to_frame <frame>\"}");
        return;
    }
    {
        DbgHold hold("run_to_frame");
        if (!hold)
            return;
        int32_t current = snes_frame_counter;
        // Only a frame still ahead is accepted: at current frame 500, a target of 500 or 499 is
        // refused and 501 parks the guest at frame 501.
        if (target <= current) {
            send_fmt("{\"error\":\"target frame %d <= current %d\"}", target, current);
            return;
        }
        g_dbg_run.run_to_frame_target = target;
        g_dbg_run.paused = 0;
        // The reply goes out while the hold is still taken, so "current" is the frame at which the
        // target was set. The park points are woken only after the hold is released.
        send_fmt("{\"ok\":true,\"running_to\":%d,\"current\":%d}", target, current);
    }
    dbg_wake_park_points();
}

void dbg_cmd_parked(const char *)
{
    DbgHold hold("parked");
    if (!hold)
        return;
    // A write watch holding the guest first, then a breakpoint or block step. A park between frames
    // (step, run_to_frame, --paused) is not a reverse-debug park and reads as none.
    const RdbParkedWatch &w = g_rdb_parked;
    // The acquire load keeps the watch record's fields from being read ahead of the index that
    // says a watch is parked.
    int32_t watch_index = w.index.load(std::memory_order_acquire);
    uint32_t pc = g_break.parked_pc.load();
    const char *reason = "none";
    std::string detail, stack;
    if (watch_index >= 0) {
        reason = "watch";
        std::string writer;
        char head[160];
        std::snprintf(head, sizeof(head),
                      ",\"watch_idx\":%d,\"watch_addr\":\"0x%05x\",\"watch_val\":\"0x%04x\",\"watch_width\":%u,"
                      "\"writer\":\"",
                      watch_index, w.offset, w.value, w.width);
        detail = head;
        detail += dbg_json_escape(w.writer, writer);
        detail += "\"";
        if (w.depth > 0) {
            std::snprintf(head, sizeof(head), ",\"stack_depth\":%d,\"stack\":[", w.depth);
            stack = head;
            std::string name;
            size_t list_start = stack.size();
            // At most kRdbStackNames names are listed even when stack_count is larger, while
            // stack_depth still reports the full depth.
            int32_t n = w.stack_count < (int32_t)kRdbStackNames ? w.stack_count : (int32_t)kRdbStackNames;
            // The length is checked before each name. The list therefore ends after the first name
            // that carries its text past 879 characters, and the closing bracket is always added.
            for (int32_t i = 0; i < n && stack.size() - list_start <= (size_t)kParkedStackStop; i++) {
                if (i)
                    stack += ",";
                stack += "\"";
                stack += dbg_json_escape(w.stack[i], name);
                stack += "\"";
            }
            stack += "]";
        }
    } else if (pc != 0) {
        reason = "break";
    }
    // "parked" is true exactly when a reason other than "none" was found.
    send_fmt("{\"parked\":%s,\"reason\":\"%s\",\"pc\":\"0x%06x\",\"break_armed\":%d,\"step_pending\":%d,"
             "\"watch_armed\":%d,\"watch_count\":%d%s%s}",
             std::strcmp(reason, "none") ? "true" : "false", reason, pc, (int)g_break.armed.load(),
             (int)g_break.step_pending.load(), (int)g_rdb_watch_armed.load(), (int)g_rdb_watches.count.load(),
             detail.c_str(), stack.c_str());
}

void dbg_cmd_loadstate(const char *args)
{
    int32_t slot = slot_argument(args);
    if (slot < 0)
        return;
    // The load happens later, at the host's frame boundary; a slot without a file is refused now, while
    // the client can still be told.
    char path[kSavePathSize];
    int n = RtlSaveSlotPath(slot, path, sizeof(path));
    struct stat info;
    // Refused when the path could not be formed, was cut off by the buffer, or does not name a
    // regular file; a directory at the slot path is refused like a missing file.
    if (n < 0 || (size_t)n >= sizeof(path) || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "[debug_server] loadstate %d refused: no saved state at %s\n", slot, path);
        std::string shown;
        send_fmt("{\"error\":\"slot %d has no saved state\",\"path\":\"%s\"}", slot, dbg_json_escape(path, shown));
        return;
    }
    // Only the slot is recorded. The host reads pending_loadstate at its frame boundary and loads
    // there, so this reply means the load is queued, not done.
    g_dbg_run.pending_loadstate = slot;
    send_fmt("{\"ok\":true,\"loading_slot\":%d}", slot);
}

void dbg_cmd_savestate(const char *args)
{
    int32_t slot = slot_argument(args);
    if (slot < 0)
        return;
    // The save is only queued as well; the host acts on pending_savestate at its frame boundary.
    g_dbg_run.pending_savestate = slot;
    send_fmt("{\"ok\":true,\"saving_slot\":%d}", slot);
}

void dbg_cmd_set_controller(const char *args)
{
    // An empty argument gets the usage text, naming both the button and the mask forms.
    if (!args[0]) {
        send_fmt("{\"ok\":false,\"error\":\"usage: set_controller <p1_buttons|0xmask> [p2_buttons|0xmask]\"}");
        return;
    }
    // Arguments longer than 255 characters are refused, so the copy and its terminator fit the
    // 256-byte buffer. The copy is needed because tokenizing writes terminators into the text.
    size_t length = std::strlen(args);
    if (length > (size_t)kControllerArgsMax) {
        send_fmt("{\"ok\":false,\"error\":\"controller arguments longer than %d characters\"}", kControllerArgsMax);
        return;
    }
    char text[kControllerArgsMax + 1];
    std::memcpy(text, args, length + 1);

    uint32_t masks[2] = {0, 0};
    bool given[2] = {false, false};
    int32_t positional = 0, tokens = 0;
    char *p = text;
    // Splits the copy in place: each run of blanks is overwritten with zeros, leaving every token
    // a terminated string.
    while (*p) {
        while (is_blank(*p))
            *p++ = 0;
        if (!*p)
            break;
        char *token = p;
        while (*p && !is_blank(*p))
            p++;
        if (*p)
            *p++ = 0;
        tokens += 1;
        int32_t player = 0;
        const char *mask_text = token;
        // "p1=" or "p2=" (either case) names its player. Any other token is positional and fills
        // player 1, then player 2, whatever named tokens came before. So "p2=0x10 0x20" gives p2
        // 0x10 and p1 0x20, and a third positional token is refused.
        if ((token[0] == 'p' || token[0] == 'P') && (token[1] == '1' || token[1] == '2') && token[2] == '=') {
            player = token[1] - '1';
            mask_text = token + 3;
            if (!mask_text[0]) {
                send_fmt("{\"ok\":false,\"error\":\"empty controller mask\"}");
                return;
            }
        } else {
            if (positional >= 2) {
                send_fmt("{\"ok\":false,\"error\":\"too many controller args\"}");
                return;
            }
            player = positional++;
        }
        char error[kDbgMaskErrorSize];
        uint32_t bits = 0;
        if (!parse_controller_mask(mask_text, &bits, error)) {
            std::string escaped;
            send_fmt("{\"ok\":false,\"error\":\"%s\"}", dbg_json_escape(error, escaped));
            return;
        }
        // Masks keep 12 bits, the width each player has in the packed word. A later token for the
        // same player replaces an earlier one.
        masks[player] = bits & 0xFFFu;
        given[player] = true;
    }
    // Input made only of blanks reaches here with no tokens.
    if (tokens == 0) {
        send_fmt("{\"ok\":false,\"error\":\"no controller mask supplied\"}");
        return;
    }
    // For p1 0x20 and p2 0x10 the packed word is 0x10 << 12 | 0x20 = 0x10020 and active is 3. A
    // player not given keeps mask 0 with its active bit clear.
    g_dbg_run.controller_inputs = (masks[1] << 12) | masks[0];
    g_dbg_run.controller_active = (given[0] ? 1u : 0u) | (given[1] ? 2u : 0u);
    reply_controller();
}

void dbg_cmd_get_controller(const char *)
{
    reply_controller();
}

void dbg_cmd_clear_controller(const char *)
{
    // Both words at zero: no player's override is active.
    g_dbg_run.controller_inputs = 0;
    g_dbg_run.controller_active = 0;
    reply_controller();
}

void dbg_cmd_game(const char *args)
{
    // Leading blanks are skipped. The first word is the command, copied out so it ends in a
    // terminator, and rest is what follows with its leading blanks skipped.
    while (*args == ' ' || *args == '\t')
        args++;
    if (!*args) {
        send_fmt("{\"error\":\"missing game command\"}");
        return;
    }
    size_t word_length = 0;
    while (args[word_length] && args[word_length] != ' ' && args[word_length] != '\t')
        word_length++;
    // A word over 63 characters is refused, so it always fits `word` with its terminator.
    if (word_length > (size_t)kGameWordMax) {
        send_fmt("{\"error\":\"game command word longer than %d characters\"}", kGameWordMax);
        return;
    }
    char word[kGameWordMax + 1];
    std::memcpy(word, args, word_length);
    word[word_length] = 0;
    const char *rest = args + word_length;
    while (*rest == ' ' || *rest == '\t')
        rest++;
    if (DebugGameCommandHandler handler = dbg_game_command_handler()) {
        // The game's handler reads game state: it runs while the guest is held.
        DbgHold hold("game");
        if (!hold)
            return;
        // A handler that returns true has sent its own reply. A false return, or no handler at
        // all, ends in the unknown-command error, sent after the hold is released.
        if (handler(word, rest, send_line))
            return;
    }
    std::string escaped;
    send_fmt("{\"error\":\"unknown game command\",\"cmd\":\"%s\"}", dbg_json_escape(word, escaped));
}

void dbg_cmd_pause(const char *)
{
    // The hold serves only to report the current frame along with the refusal.
    DbgHold hold("pause");
    if (!hold)
        return;
    send_fmt("{\"ok\":false,\"error\":\"pause is disabled by policy; query the always-on rings for the window of "
             "interest. If the ring is too small, enlarge it.\",\"frame\":%d}",
             snes_frame_counter);
}

void dbg_cmd_invoke_tirvo(const char *)
{
    send_fmt("{\"error\":\"invoke_tirvo disabled in v2 build\"}");
}

void dbg_cmd_xlate_stats(const char *)
{
    send_fmt("{\"ok\":false,\"error\":\"CORVANE_ENABLE_MODS not enabled\"}");
}
