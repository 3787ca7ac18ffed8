// The report sink and its formatter. Both only touch their own buffers and write(2).
#include "diagnostics/report_sink.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Where formatted characters go: a fixed buffer (for report_format) or a sink.
struct FormatTarget {
    // len counts every character put, including those not stored, so it ends as the full output
    // length. Buffer mode keeps one byte for the terminator.
    char *out = nullptr;
    size_t size = 0;
    size_t len = 0;
    ReportSink *sink = nullptr;

    void put(char c)
    {
        if (sink) {
            sink->write(&c, 1);
        } else if (len + 1 < size) {
            out[len] = c;
        }
        len++;
    }
};

// fill is the width left after the sign and the body. Space padding goes before the sign, zero
// padding after it, and left alignment pads with spaces at the end. For example, %05d with -42
// gives sign "-", body "42" and fill 2, which writes "-0042". A width of 0, or one not above the
// total, adds nothing.
void emit_padded(FormatTarget &t, const char *body, size_t body_len, int width, bool left, char pad,
                 const char *sign)
{
    size_t sign_len = sign ? std::strlen(sign) : 0;
    size_t total = body_len + sign_len;
    size_t fill = width > 0 && (size_t)width > total ? (size_t)width - total : 0;
    if (!left && pad == ' ')
        for (size_t i = 0; i < fill; i++)
            t.put(' ');
    for (size_t i = 0; i < sign_len; i++)
        t.put(sign[i]);
    if (!left && pad == '0')
        for (size_t i = 0; i < fill; i++)
            t.put('0');
    for (size_t i = 0; i < body_len; i++)
        t.put(body[i]);
    if (left)
        for (size_t i = 0; i < fill; i++)
            t.put(' ');
}

size_t to_digits(char *buf, unsigned long long value, unsigned base, bool upper)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[32];
    size_t n = 0;
    // The digits come out least significant first into tmp and are then reversed. The do-while
    // makes 0 produce "0".
    do {
        tmp[n++] = digits[value % base];
        value /= base;
    } while (value);
    for (size_t i = 0; i < n; i++)
        buf[i] = tmp[n - 1 - i];
    return n;
}

void format_into(FormatTarget &t, const char *format, va_list args)
{
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            t.put(*p);
            continue;
        }
        p++;
        bool left = false;
        char pad = ' ';
        for (;; p++) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                pad = '0';
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        // Each 'l' counts toward long or long long. A 'z' takes precedence and reads a size-sized
        // argument.
        int longs = 0;
        bool size_mod = false;
        while (*p == 'l' || *p == 'z') {
            if (*p == 'z')
                size_mod = true;
            else
                longs++;
            p++;
        }
        // '-' overrides '0', as in printf.
        if (left)
            pad = ' ';
        char body[32];
        switch (*p) {
        // A format ending in '%' or in flags stops output there.
        case 0:
            return;
        case '%':
            t.put('%');
            break;
        case 'c': {
            char c = (char)va_arg(args, int);
            emit_padded(t, &c, 1, width, left, ' ', nullptr);
            break;
        }
        case 's': {
            const char *s = va_arg(args, const char *);
            if (!s)
                s = "(null)";
            emit_padded(t, s, std::strlen(s), width, left, ' ', nullptr);
            break;
        }
        case 'd':
        case 'i': {
            long long v = size_mod ? (long long)va_arg(args, ssize_t)
                          : longs >= 2 ? va_arg(args, long long)
                          : longs == 1 ? (long long)va_arg(args, long)
                                       : (long long)va_arg(args, int);
            // Negation is done in unsigned arithmetic, so the most negative long long still gives
            // its magnitude.
            unsigned long long magnitude = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
            size_t n = to_digits(body, magnitude, 10, false);
            emit_padded(t, body, n, width, left, pad, v < 0 ? "-" : nullptr);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = size_mod ? (unsigned long long)va_arg(args, size_t)
                                   : longs >= 2 ? va_arg(args, unsigned long long)
                                   : longs == 1 ? (unsigned long long)va_arg(args, unsigned long)
                                                : (unsigned long long)va_arg(args, unsigned);
            size_t n = to_digits(body, v, *p == 'u' ? 10 : 16, *p == 'X');
            emit_padded(t, body, n, width, left, pad, nullptr);
            break;
        }
        case 'p': {
            unsigned long long v = (unsigned long long)(uintptr_t)va_arg(args, void *);
            size_t n = to_digits(body, v, 16, false);
            emit_padded(t, body, n, width, left, ' ', "0x");
            break;
        }
        default:
            // Unknown conversions are written as they stand.
            t.put('%');
            t.put(*p);
            break;
        }
    }
}

}  // namespace

void ReportSink::put_char(char c)
{
    // The buffer is flushed when full, before the character is stored, so it never overruns. Even
    // when the flush fails, len_ is reset and output keeps flowing.
    if (len_ == sizeof(buf_))
        flush();
    buf_[len_++] = c;
}

void ReportSink::write(const char *data, size_t size)
{
    for (size_t i = 0; i < size; i++)
        put_char(data[i]);
}

void ReportSink::put(const char *text)
{
    if (text)
        write(text, std::strlen(text));
}

void ReportSink::printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void ReportSink::vprintf(const char *format, va_list args)
{
    FormatTarget t;
    t.sink = this;
    format_into(t, format, args);
}

bool ReportSink::flush()
{
    size_t done = 0;
    while (done < len_) {
        if (fd_ < 0) {
            failed_ = true;
            break;
        }
        // A short write loops for the rest, and EINTR retries. A negative fd, an error or a
        // zero-byte write sets failed_ for good. The buffer is emptied in every case.
        ssize_t n = ::write(fd_, buf_ + done, len_ - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        done += (size_t)n;
    }
    len_ = 0;
    return !failed_;
}

size_t report_vformat(char *out, size_t size, const char *format, va_list args)
{
    FormatTarget t;
    t.out = out;
    t.size = size;
    format_into(t, format, args);
    if (size > 0)
        out[t.len < size ? t.len : size - 1] = 0;
    return t.len < size ? t.len : (size ? size - 1 : 0);
}

size_t report_format(char *out, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = report_vformat(out, size, format, args);
    va_end(args);
    return n;
}
