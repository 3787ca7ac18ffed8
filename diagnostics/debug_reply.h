// A reply line built in a caller's static buffer: printf-style pieces, JSON text values bounded by a
// field width, a length that readers compare with their stop length, and one send with its line end.
// The buffer is never overrun: a piece that does not fit is dropped and the reply stays one line.
// Threading: server thread only.
#pragma once

#include "diagnostics/debug_server_internal.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

class DbgReply {
public:
    DbgReply(char *buffer, size_t capacity) : buf_(buffer), cap_(capacity) { buf_[0] = 0; }

    void add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        size_t room = cap_ - len_;
        int n = std::vsnprintf(buf_ + len_, room, format, args);
        va_end(args);
        if (n > 0 && (size_t)n < room)
            len_ += (size_t)n;
        else
            buf_[len_] = 0;
    }

    // text as a JSON string body (no quotes), at most max_chars characters of it; "" for null.
    void add_text(const char *text, size_t max_chars)
    {
        static const char kHex[] = "0123456789abcdef";
        if (!text)
            return;
        for (size_t i = 0; i < max_chars && text[i]; i++) {
            unsigned char c = (unsigned char)text[i];
            if (len_ + 7 >= cap_)
                break;
            if (c == '"' || c == '\\') {
                buf_[len_++] = '\\';
                buf_[len_++] = (char)c;
            } else if (c < 0x20 || c >= 0x7F) {
                buf_[len_++] = '\\';
                buf_[len_++] = 'u';
                buf_[len_++] = '0';
                buf_[len_++] = '0';
                buf_[len_++] = kHex[c >> 4];
                buf_[len_++] = kHex[c & 15];
            } else {
                buf_[len_++] = (char)c;
            }
        }
        buf_[len_] = 0;
    }

    size_t length() const { return len_; }

    // The reply and its line end.
    void send()
    {
        if (send_all_bounded(buf_, (long long)len_))
            send_all_bounded("\n", 1);
    }

private:
    char *buf_;
    size_t cap_;
    size_t len_ = 0;
};
