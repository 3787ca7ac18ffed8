// An in-process debug server on a free loopback port with a stand-in emulation thread: the thread passes
// the same safe point and park point as the host loop, serves the queued slot requests (remembering the
// last of each) and, while frames_on is set, runs "frames" that only count snes_frame_counter and call the
// frame hook as RtlRunFrame does. A test class whose frame counter is its own says so through the
// constructor: frames are then off before the thread starts, so the counter never moves under the test.
#pragma once

#include <gtest/gtest.h>

#include "console/snes.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server_internal.h"
#include "support/debug_client.h"
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

class DebugServerTest : public ::testing::Test {
protected:
    explicit DebugServerTest(bool frames_on = true) : frames_on_(frames_on) {}

    void SetUp() override
    {
        // Commands that write files (fingerprint, stackbal, ...) write into a folder of the test's own.
        debug_output_set_root_for_test((output_dir_.path() / "debug").c_str());
        snes_frame_counter = 0;
        for (int attempt = 0; attempt < 20 && port_ == 0; attempt++) {
            uint16_t candidate = testsupport::free_loopback_port();
            if (candidate != 0 && debug_server_init(candidate) == 0)
                port_ = candidate;
        }
        ASSERT_NE(port_, 0) << "no free loopback port for the server";
        emulation_ = std::thread([this] { emulate(); });
    }

    void TearDown() override
    {
        stop_ = true;
        debug_server_shutdown();
        if (emulation_.joinable())
            emulation_.join();
        debug_server_set_game_command_handler(nullptr);
        debug_output_set_root_for_test(nullptr);
    }

    void emulate()
    {
        while (!stop_) {
            debug_server_safe_point();
            int32_t slot = debug_server_consume_loadstate();
            if (slot >= 0)
                last_load_ = slot;
            slot = debug_server_consume_savestate();
            if (slot >= 0)
                last_save_ = slot;
            debug_server_wait_if_paused();
            if (frames_on_ && !stop_) {
                debug_server_record_frame((uint64_t)snes_frame_counter);
                snes_frame_counter += 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    bool connect(testsupport::DebugClient &client) { return client.connect_to(port_); }

    testsupport::TempDir output_dir_;
    uint16_t port_ = 0;
    std::thread emulation_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> frames_on_;
    std::atomic<int32_t> last_load_{-1};
    std::atomic<int32_t> last_save_{-1};
};
