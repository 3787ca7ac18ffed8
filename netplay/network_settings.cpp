// The network settings file: one reader and one writer.
#include "netplay/network_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "netplay/launcher_udp_port.h"
#include "platform/platform_files.h"

// The path is relative, so the file lives under whatever the working directory is when the
// launcher runs; the reader, the writer and the messages in refuse all use this one constant.
const char kNetworkSettingsPath[] = "saves/netplay/network settings";

namespace {

// The size cap (1 MiB) that both the reader and the writer's pre-check pass to
// platform_read_whole_file.
constexpr size_t kMaxFileBytes = 1u << 20;
// Lines are taken in pieces of at most this many bytes, each piece as a line of its own.
constexpr size_t kLinePiece = 319;

template <size_t N>
void copy_cut(char (&out)[N], std::string_view text)
{
    // At most N - 1 bytes are copied and the field is always terminated, so an over-long value is
    // cut: with N = 6, "123456789" becomes "12345". When n is 0 the memcpy is skipped, so an empty
    // view is never handed to memcpy.
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n > 0)
        std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A preferred port is a port number and nothing else: 1..65535 in one to five digits.
bool port_only(std::string_view text, char (&out)[6])
{
    // Text longer than five characters is refused before copying, because copy_cut would otherwise
    // cut "123456" to "12345" and accept a port the text never named.
    if (text.size() > 5)
        return false;
    copy_cut(out, text);
    // A colon is refused so that a "host:port" text does not pass; launcher_port_text_value
    // decides the number, and a result of 0 counts as a refusal.
    return std::strchr(out, ':') == nullptr && launcher_port_text_value(out) != 0;
}

void read_line(LauncherModel *model, std::string_view line)
{
    // Only the text before the first newline and before the first carriage return is kept, so
    // "lobby_url=x\r" yields "x".
    line = line.substr(0, line.find('\n'));
    line = line.substr(0, line.find('\r'));
    // The split is at the first '='. Any later '=' stays in the value, so "lobby_url=a=b" stores
    // "a=b". Keys are compared exactly, so "lobby_url =x" matches nothing.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    // An empty value leaves the field as it was instead of clearing it, so "preferred_ip=" keeps
    // the current host_address.
    if (value.empty())
        return;
    char port[6];
    if (key == "lobby_url") {
        copy_cut(model->lobby_url, value);
    } else if (key == "preferred_ip") {
        // Both fields are filled. host_address is the address shown now; preferred_address is the
        // one np_refresh_host_ip keeps for as long as the provider still offers it.
        copy_cut(model->host_address, value);
        copy_cut(model->preferred_address, value);
    } else if (key == "preferred_port" && port_only(value, port)) {
        copy_cut(model->host_port, port);
    }
}

// The value as written: without control characters, so that no value can start a line of its own.
std::string clean_value(const char *text)
{
    std::string out;
    // Bytes 0x00-0x1F and 0x7F are dropped and bytes of 0x80 and above are kept, so a newline
    // inside lobby_url cannot add a second key line when the file is read back.
    for (const char *p = text; *p; p++)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F)
            out += *p;
    return out;
}

std::string file_text(const LauncherModel *model)
{
    // A non-empty preferred_address wins. Otherwise host_address is written, and on the next run
    // read_line loads it into both fields.
    const char *ip = model->preferred_address[0] ? model->preferred_address : model->host_address;
    // strnlen bounds the length to the field, so an unterminated host_port is never read past its
    // end.
    const std::string_view port_text(model->host_port, strnlen(model->host_port, sizeof model->host_port));
    char port[6];
    const bool port_ok = port_only(port_text, port);
    // An invalid port is written as an empty value. The reader skips empty values, so the next
    // read leaves host_port untouched.
    return "lobby_url=" + clean_value(model->lobby_url) + "\npreferred_ip=" + clean_value(ip) +
           "\npreferred_port=" + (port_ok ? port : "") + "\n";
}

int32_t refuse(LauncherModel *model, const char *why)
{
    // The reason goes both to standard error and to netplay_status; -1 is the writer's failure
    // value.
    std::fprintf(stderr, "[netplay] network settings not saved to %s: %s\n", kNetworkSettingsPath, why);
    std::snprintf(model->netplay_status, sizeof model->netplay_status, "Could not save the network settings: %s.",
                  why);
    return -1;
}

}  // namespace

int32_t np_read_network_settings(LauncherModel *model)
{
    if (!model)
        return 0;
    uint8_t *data = nullptr;
    size_t length = 0;
    const int status = platform_read_whole_file(kNetworkSettingsPath, kMaxFileBytes, &data, &length);
    // A missing file is not an error: the model keeps its values and 0 is returned.
    if (status == kPlatformReadMissing)
        return 0;
    // Any other status leaves the model unchanged and returns -1 without touching the file.
    if (status != kPlatformReadOk) {
        std::fprintf(stderr, "[netplay] %s cannot be read (%s); the defaults are used and the file is kept\n",
                     kNetworkSettingsPath, std::strerror(errno));
        return -1;
    }
    // The buffer is viewed, not copied, and it is freed only after every line has been parsed.
    std::string_view text(reinterpret_cast<const char *>(data), length);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The line and its newline are dropped from the rest. A last line with no trailing newline
        // is taken whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A NUL byte ends the line, so any bytes after it on the same line are ignored.
        line = line.substr(0, line.find('\0'));
        // Long lines are fed in 319-byte pieces, and each piece is parsed as a line of its own. A
        // 700-byte line gives pieces of 319, 319 and 62 bytes, and only a piece holding '=' with a
        // non-empty value can set a field. An empty line runs once with an empty piece, which
        // read_line ignores.
        do {
            read_line(model, line.substr(0, kLinePiece));
            line.remove_prefix(line.size() < kLinePiece ? line.size() : kLinePiece);
        } while (!line.empty());
    }
    std::free(data);
    // The value 1 means the file was read, not that any key was found in it.
    return 1;
}

int32_t np_write_network_settings(LauncherModel *model)
{
    if (!model)
        return -1;
    uint8_t *data = nullptr;
    size_t length = 0;
    // Only a read failure blocks the write. A missing file passes, so the first save creates it;
    // the content read here is unused and freed at once.
    if (platform_read_whole_file(kNetworkSettingsPath, kMaxFileBytes, &data, &length) == kPlatformReadFailed)
        return refuse(model, "the file there cannot be read, so it is kept as it is");
    std::free(data);
    // An existing folder is fine; any other failure shows in the write below.
    platform_make_folder("saves", 0777);
    // The parent folder is created first so that this nested folder can be made.
    platform_make_folder("saves/netplay", 0777);
    const std::string text = file_text(model);
    // The whole file is replaced with the three lines; errno gives the reason shown when the
    // replace fails.
    if (!platform_replace_file(kNetworkSettingsPath, text.data(), text.size()))
        return refuse(model, std::strerror(errno));
    // netplay_status is left as it was on success.
    return 0;
}
