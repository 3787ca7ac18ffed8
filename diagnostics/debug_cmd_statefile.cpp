// The debug server's own state files and the replies every file-writing command shares. A state file is
// "NS3L", the format version 1 (both 32-bit little-endian), the machine stream at the stream version now
// set, and the runtime guest-state block that snapshots carry (so a loaded file resumes the guest where
// it was saved). Both commands run only while the guest is held between frames; a load reads and checks
// the whole file first and then takes it all or not at all.
// Threading: server thread; the machine is touched only under a hold.
#include "diagnostics/debug_cmd_state.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server_internal.h"

#include "console/snes.h"
#include "platform/platform_saveload_stream.h"
#include "runtime/common_rtl.h"
#include "runtime/snapshot.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : uint32_t {
    kStateMagic = 0x4C33534E,  // "NS3L" as little-endian bytes
    kStateVersion = 1,
    kStateHeaderSize = 8,
};

// The file name: the first blank-separated word, at most 500 characters; false when there is none.
bool scan_file_name(const char *args, char name[kDebugOutputNameMax + 1])
{
    name[0] = '\0';
    return args && std::sscanf(args, "%500s", name) == 1 && name[0];
}

// The hold both commands need: between frames only.
bool held_between_frames(const char *command)
{
    if (!RtlInsideFrame())
        return true;
    std::string escaped;
    send_fmt("{\"error\":\"the guest is held inside a frame; state files need it between frames\",\"cmd\":\"%s\"}",
             dbg_json_escape(command, escaped));
    return false;
}

}  // namespace

bool dbg_resolve_output(const char *name, DebugOutputFile *out)
{
    const char *why = "bad file name";
    if (debug_output_resolve(name, out, &why))
        return true;
    std::string reason, shown;
    send_fmt("{\"error\":\"bad file name: %s\",\"file\":\"%s\"}", dbg_json_escape(why, reason),
             dbg_json_escape(name ? name : "", shown));
    return false;
}

void dbg_reply_cannot_write(const DebugOutputFile &file)
{
    std::string shown;
    if (const char *refusal = debug_output_refusal()) {
        send_fmt("{\"error\":\"cannot write %s: %s\"}", dbg_json_escape(file.shown.c_str(), shown), refusal);
        return;
    }
    send_fmt("{\"error\":\"cannot write %s\"}", dbg_json_escape(file.shown.c_str(), shown));
}

void dbg_cmd_save_state(const char *args)
{
    char name[kDebugOutputNameMax + 1];
    if (!scan_file_name(args, name)) {
        send_fmt("{\"error\":\"usage: save_state <filename>\"}");
        return;
    }
    DebugOutputFile file;
    if (!dbg_resolve_output(name, &file))
        return;
    std::vector<uint8_t> bytes(kStateHeaderSize);
    rtl_put32(bytes.data(), kStateMagic);
    rtl_put32(bytes.data() + 4, kStateVersion);
    {
        DbgHold hold("save_state");
        if (!hold)
            return;
        if (!g_snes) {
            send_fmt("{\"error\":\"snes not available\"}");
            return;
        }
        if (!held_between_frames("save_state"))
            return;
        uint64_t stream_bytes = 0;
        if (!rtl_machine_stream_save(&bytes, &stream_bytes)) {
            send_fmt("{\"error\":\"write failed after %zu bytes\"}", (size_t)0);
            return;
        }
    }
    std::string shown;
    if (!debug_output_write(file, bytes.data(), bytes.size())) {
        dbg_json_escape(file.shown.c_str(), shown);
        if (const char *refusal = debug_output_refusal())
            send_fmt("{\"error\":\"write failed: %s: %s\"}", shown.c_str(), refusal);
        else
            send_fmt("{\"error\":\"write failed: %s\"}", shown.c_str());
        return;
    }
    send_fmt("{\"ok\":true,\"bytes\":%zu,\"file\":\"%s\"}", bytes.size(), dbg_json_escape(file.shown.c_str(), shown));
}

void dbg_cmd_load_state(const char *args)
{
    char name[kDebugOutputNameMax + 1];
    if (!scan_file_name(args, name)) {
        send_fmt("{\"error\":\"usage: load_state <filename>\"}");
        return;
    }
    DebugOutputFile file;
    if (!dbg_resolve_output(name, &file))
        return;
    std::string shown;
    dbg_json_escape(file.shown.c_str(), shown);
    std::vector<uint8_t> bytes;
    if (!debug_output_read(file, &bytes)) {
        send_fmt("{\"error\":\"fopen failed: %s\"}", shown.c_str());
        return;
    }
    if (bytes.size() < 4 || rtl_get32(bytes.data()) != kStateMagic) {
        send_fmt("{\"error\":\"bad magic: expected L3 snapshot\"}");
        return;
    }
    if (bytes.size() < kStateHeaderSize || rtl_get32(bytes.data() + 4) != kStateVersion) {
        uint32_t got = bytes.size() >= kStateHeaderSize ? rtl_get32(bytes.data() + 4) : 0;
        send_fmt("{\"error\":\"bad version: got %u want %u\"}", got, (unsigned)kStateVersion);
        return;
    }
    const uint8_t *payload = bytes.data() + kStateHeaderSize;
    uint64_t payload_length = bytes.size() - kStateHeaderSize;
    DbgHold hold("load_state");
    if (!hold)
        return;
    if (!g_snes) {
        send_fmt("{\"error\":\"snes not available\"}");
        return;
    }
    if (!held_between_frames("load_state"))
        return;
    uint64_t stream_bytes = 0;
    bool guest = false;
    switch (rtl_machine_stream_load(payload, payload_length, &stream_bytes, &guest)) {
    case kMachineStreamLoaded:
        send_fmt("{\"ok\":true,\"bytes\":%zu,\"file\":\"%s\"}", bytes.size(), shown.c_str());
        return;
    case kMachineStreamNoMachine:
        send_fmt("{\"error\":\"snes not available\"}");
        return;
    case kMachineStreamShort:
        send_fmt("{\"error\":\"read failed after %zu bytes\",\"expected\":%zu}", (size_t)payload_length,
                 (size_t)stream_bytes);
        return;
    case kMachineStreamBadGuest:
        send_fmt("{\"error\":\"bad guest state after the machine stream\"}");
        return;
    case kMachineStreamFailed:
        send_fmt("{\"error\":\"read failed: the machine stream was refused\"}");
        return;
    }
}
