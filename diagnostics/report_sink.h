// Report sink: formatted text written to a file descriptor through a fixed buffer held in the object,
// with a printf-like formatter of our own. It allocates nothing and calls only write(2), so the crash
// handlers can write the post-mortem report with it.
// Formats: %% %c %s %d %i %u %x %X with flags '0' and '-', a width, and the length modifiers l, ll, z;
// %p writes 0x and lower-case hex. A null %s writes "(null)".
// Threading: one object per writer; async-signal-safe.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class ReportSink {
public:
    explicit ReportSink(int fd) : fd_(fd) {}
    ~ReportSink() { flush(); }
    ReportSink(const ReportSink &) = delete;
    ReportSink &operator=(const ReportSink &) = delete;

    void put(const char *text);
    void write(const char *data, size_t size);
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char *format, va_list args);
    // Writes the buffer out; false once any write failed.
    bool flush();
    bool failed() const { return failed_; }
    int fd() const { return fd_; }

private:
    void put_char(char c);
    int fd_;
    bool failed_ = false;
    size_t len_ = 0;
    char buf_[4096];
};

// Formats into out (always terminated when size > 0); returns the characters written without the NUL.
size_t report_format(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
size_t report_vformat(char *out, size_t size, const char *format, va_list args);
