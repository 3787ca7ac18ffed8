// The demo cartridge on the real runtime in this process under a real debug server: an emulation thread
// runs real frames and passes the host loop's safe and park points (the guest starts held at frame 0, as
// with --paused), a loopback client sends the commands, and the debug folder is a temporary one. Shared by
// the command tests that need a running guest.
#pragma once

#include <gtest/gtest.h>

#include "console/snes.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"
#include "game/demo_fixture.h"
#include "platform/platform_files.h"
#include "runtime/common_rtl.h"
#include "support/debug_client.h"
#include "support/test_support.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The demo held by --paused-like start at frame 0; the test thread steps it.
class DemoDebugTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        debug_folder_ = dir_.path() / "debug";
        debug_output_set_root_for_test(debug_folder_.c_str());
        ASSERT_TRUE(demofix::boot(demofix::demo_image()));
        for (int attempt = 0; attempt < 20 && port_ == 0; attempt++) {
            uint16_t candidate = testsupport::free_loopback_port();
            if (candidate != 0 && debug_server_init(candidate) == 0)
                port_ = candidate;
        }
        ASSERT_NE(port_, 0);
        debug_server_set_ram(g_ram, kSnesWramSize);
        debug_server_start_paused();
        emulation_ = std::thread([this] { emulate(); });
        ASSERT_TRUE(client_.connect_to(port_));
    }

    void TearDown() override
    {
        client_.disconnect();
        stop_ = true;
        debug_server_shutdown();
        if (emulation_.joinable())
            emulation_.join();
        platform_files_set_faults(nullptr);
        debug_output_set_root_for_test(nullptr);
        SnesFree();
    }

    // The host loop's order: safe point, park point, one frame and its picture.
    void emulate()
    {
        std::vector<uint32_t> pixels;
        while (!stop_) {
            debug_server_safe_point();
            debug_server_consume_loadstate();
            debug_server_consume_savestate();
            debug_server_wait_if_paused();
            if (stop_)
                break;
            demofix::run_frame(0, &pixels);
        }
    }

    nlohmann::json request(const std::string &line)
    {
        nlohmann::json reply = client_.request(line, 30000);
        EXPECT_TRUE(client_.parse_error.empty()) << line << ": " << client_.parse_error;
        return reply;
    }

    void step(int frames)
    {
        nlohmann::json reply = request("step " + std::to_string(frames));
        ASSERT_TRUE(reply.value("ok", false)) << reply;
        ASSERT_FALSE(reply.contains("timeout")) << reply;
    }

    // Takes the server's hold from the test thread, so that the test may touch the machine as a command
    // would; dbg_hold_release() ends it. The hold's bookkeeping belongs to the server thread, which may
    // still be finishing the last command after its reply has arrived (a reply made under a hold is sent
    // before the hold's buffer is cleared, and a release from here would send it a second time). So a
    // request that the server answers at once, without a hold, is read back first: from then on the
    // server thread waits for the next request and touches none of it.
    bool hold_guest()
    {
        nlohmann::json idle = request("test_sync");
        EXPECT_EQ(idle.value("error", std::string()), "unknown command") << idle;
        return dbg_hold_acquire();
    }

    // Forgets what the demo's own frames put into the execution hooks' records, under a hold.
    void reset_exec_records()
    {
        ASSERT_TRUE(hold_guest());
        exec_trace_reset_for_test();
        dbg_hold_release();
    }

    std::vector<uint8_t> file_bytes(const std::string &name) { return testsupport::read_file(debug_folder_ / name); }

    void write_bytes(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::ofstream out(debug_folder_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    }

    testsupport::TempDir dir_;
    std::filesystem::path debug_folder_;
    uint16_t port_ = 0;
    std::thread emulation_;
    std::atomic<bool> stop_{false};
    testsupport::DebugClient client_;
};
