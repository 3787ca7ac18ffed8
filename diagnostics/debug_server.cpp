// Debug server, stand-in form: each hook takes its arguments and records nothing, so the machine and the
// runtime run unchanged. The lifecycle binds a loopback TCP listener that queues connections and answers
// nothing; no command can arrive, so no park, slot request or controller bit is ever pending.
// Threading: hooks on the emulation thread; lifecycle on the main thread.
#include "diagnostics/debug_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FramedumpCallback g_framedump_callback = nullptr;

static int s_listen_fd = -1;
static uint8_t *s_wram;

void debug_server_record_frame(uint64_t) {}
void debug_server_profile_push(const char *) {}
void debug_server_profile_latch(uint64_t) {}
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
void debug_server_on_reg_write(uint16_t, uint8_t) {}
void debug_server_on_vram_write(uint32_t, uint8_t) {}
void debug_server_on_oam_write(uint32_t, uint32_t, uint16_t) {}
void debug_on_block_enter(uint32_t, uint16_t, uint16_t, uint16_t) {}
void debug_server_on_ppu_line(uint32_t) {}
void debug_server_on_oam_render() {}
void debug_server_on_ppu_line_drawn(uint32_t, uint32_t, uint8_t) {}
void debug_server_on_ppu_window(uint32_t, uint32_t, const int16_t *, uint32_t, uint32_t) {}

bool debug_server_start(int32_t port)
{
    debug_server_stop();
    if (port < 1 || port > 65535)
        return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (const sockaddr *)&addr, sizeof(addr)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    s_listen_fd = fd;
    return true;
}

void debug_server_stop()
{
    if (s_listen_fd >= 0)
        close(s_listen_fd);
    s_listen_fd = -1;
}

void debug_server_set_wram(uint8_t *wram)
{
    s_wram = wram;
}

bool debug_server_park()
{
    // Without a command channel nobody could send "continue": holding the guest would hang the run.
    return false;
}

double debug_server_wait_while_parked()
{
    return 0.0;
}

bool debug_server_take_load_slot_request(int32_t *)
{
    return false;
}

bool debug_server_take_save_slot_request(int32_t *)
{
    return false;
}

uint32_t debug_server_controller_bits()
{
    (void)s_wram;
    return 0;
}

uint32_t debug_server_controller_presence()
{
    return 0;
}

bool debug_server_note_composed_frame(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height)
{
    (void)pixels;
    (void)pitch;
    (void)width;
    (void)height;
    return false;
}
