// Fake job callbacks for the launcher's background jobs. Each callback records its call and then blocks
// on a latch that only the test opens: the test asks it to report progress (and waits until it did) or
// to return a result. No sleeps: every wait is for a condition, with a generous deadline.
#pragma once

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakejobs {

namespace fs = std::filesystem;

constexpr auto kDeadline = std::chrono::seconds(60);

struct Call {
    int32_t kind;           // the job kind the callback serves
    std::string input;      // input path (the BIOS path for kind 5, "" for kind 2)
    int32_t mode;           // kind 2 only
    bool zip_given;         // kind 2 only: the zip path was not null
    std::string zip;
    std::thread::id thread;
};

class Fake {
public:
    static Fake &get()
    {
        static Fake fake;
        return fake;
    }

    void reset()
    {
        std::lock_guard<std::mutex> lock(mu_);
        steps_.clear();
        calls_.clear();
        acked_ = 0;
        drain_ = false;
    }

    // Waits until the n-th call (counting from 1) has started.
    bool wait_calls(size_t n)
    {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, kDeadline, [&] { return calls_.size() >= n; });
    }

    // The running callback reports (fraction, text) through the progress callback; returns once it has.
    bool report(float fraction, const char *text)
    {
        std::unique_lock<std::mutex> lock(mu_);
        const size_t target = acked_ + 1;
        steps_.push_back({false, fraction, text ? text : "", text == nullptr, 0, "", ""});
        cv_.notify_all();
        return cv_.wait_for(lock, kDeadline, [&] { return acked_ >= target; });
    }

    // Lets the running (or next) callback return result with the given output path and message.
    void finish(int32_t result, const std::string &output, const std::string &message = "")
    {
        std::lock_guard<std::mutex> lock(mu_);
        steps_.push_back({true, 0.0f, "", false, result, output, message});
        cv_.notify_all();
    }

    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> lock(mu_);
        return calls_;
    }

    // Ends every blocked or later callback with a failure and waits until the job record is free again,
    // so that a failed test leaves no worker behind for the next one.
    void drain()
    {
        {
            std::lock_guard<std::mutex> lock(mu_);
            drain_ = true;
            cv_.notify_all();
        }
        wait_worker_done();
        std::lock_guard<std::mutex> lock(mu_);
        drain_ = false;
    }

    static bool wait_worker_done()
    {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (g_prep_job.worker_started && !g_prep_job.done.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    static int32_t disc(const char *in, char *out, int32_t out_cap, char *msg, int32_t msg_cap,
                        TirvoLauncherCProgressFn progress, void *job)
    {
        return get().serve(call_of(kPrepJobDiscPrepare, in), out, out_cap, msg, msg_cap, progress, job);
    }
    static int32_t disc_plain(const char *in, char *out, int32_t out_cap, char *msg, int32_t msg_cap)
    {
        return get().serve(call_of(kPrepJobDiscPrepare, in), out, out_cap, msg, msg_cap, nullptr, nullptr);
    }
    static int32_t rebuild(const char *in, char *out, int32_t out_cap, char *msg, int32_t msg_cap,
                           TirvoLauncherCProgressFn progress, void *job)
    {
        return get().serve(call_of(kPrepJobRebuild, in), out, out_cap, msg, msg_cap, progress, job);
    }
    static int32_t fmv_optimize(const char *in, char *out, int32_t out_cap, char *msg, int32_t msg_cap,
                                TirvoLauncherCProgressFn progress, void *job)
    {
        return get().serve(call_of(kPrepJobFmvOptimize, in), out, out_cap, msg, msg_cap, progress, job);
    }
    static int32_t fmv_timing(const char *in, char *out, int32_t out_cap, char *msg, int32_t msg_cap,
                              TirvoLauncherCProgressFn progress, void *job)
    {
        return get().serve(call_of(kPrepJobFmvTiming, in), out, out_cap, msg, msg_cap, progress, job);
    }
    static int32_t toolchain(int32_t mode, const char *zip, char *msg, int32_t msg_cap,
                             TirvoLauncherCProgressFn progress, void *job)
    {
        Call call = call_of(kPrepJobToolchain, "");
        call.mode = mode;
        call.zip_given = zip != nullptr;
        call.zip = zip ? zip : "";
        return get().serve(call, nullptr, 0, msg, msg_cap, progress, job);
    }
    static int32_t bios(const char *in, char *msg, int32_t msg_cap, TirvoLauncherCProgressFn progress, void *job)
    {
        return get().serve(call_of(kPrepJobBiosPrepare, in), nullptr, 0, msg, msg_cap, progress, job);
    }

private:
    static Call call_of(int32_t kind, const char *input)
    {
        Call call;
        call.kind = kind;
        call.input = input ? input : "";
        call.mode = 0;
        call.zip_given = false;
        return call;
    }

    struct Step {
        bool finish;
        float fraction;
        std::string text;
        bool null_text;
        int32_t result;
        std::string output;
        std::string message;
    };

    int32_t serve(Call call, char *out, int32_t out_cap, char *msg, int32_t msg_cap,
                  TirvoLauncherCProgressFn progress, void *job)
    {
        call.thread = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mu_);
        calls_.push_back(call);
        cv_.notify_all();
        for (;;) {
            cv_.wait(lock, [&] { return drain_ || !steps_.empty(); });
            if (drain_)
                return 0;
            Step step = steps_.front();
            steps_.pop_front();
            if (step.finish) {
                if (out && out_cap > 0)
                    std::snprintf(out, static_cast<size_t>(out_cap), "%s", step.output.c_str());
                if (msg && msg_cap > 0)
                    std::snprintf(msg, static_cast<size_t>(msg_cap), "%s", step.message.c_str());
                return step.result;
            }
            lock.unlock();
            if (progress)
                progress(job, step.fraction, step.null_text ? nullptr : step.text.c_str());
            lock.lock();
            acked_++;
            cv_.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Step> steps_;
    std::vector<Call> calls_;
    size_t acked_ = 0;
    bool drain_ = false;
};

// Polls until the model's job has ended (or the deadline passed); true when it ended.
inline bool poll_until_idle(LauncherModel *model)
{
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (model->job_running) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        launcher_model_poll_prepare_disc(model);
        std::this_thread::yield();
    }
    return true;
}

// A model test whose jobs are served by the fake; no worker outlives a test.
class JobsInTempDirs : public lmtest::ModelInTempDirs {
public:
    void SetUp() override
    {
        lmtest::ModelInTempDirs::SetUp();
        ASSERT_TRUE(Fake::wait_worker_done());
        Fake::get().reset();
    }
    void TearDown() override
    {
        Fake::get().drain();
        launcher_jobs_set_thread_fault(false);
        lmtest::ModelInTempDirs::TearDown();
    }

    // A file of a few bytes in the temporary folder; its full path.
    std::string make_file(const char *name, const std::string &text = "data")
    {
        const fs::path path = root_ / name;
        lmtest::write_text(path, text);
        return path.string();
    }
};

}  // namespace fakejobs
