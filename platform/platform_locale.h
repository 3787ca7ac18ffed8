// The character-type locale for text handed to the windowing system. The program runs in the C locale,
// where X11's text conversions take every byte of a window title for a Latin-1 character: a UTF-8 title
// such as "Voltaris — Launcher" then reaches the window manager encoded twice, and its UTF-8 form
// (_NET_WM_NAME) not at all. A scope of this type switches LC_CTYPE to a UTF-8 locale while a window is
// created or titled, and back when it ends.
// Threading: the thread that creates windows, while no other thread converts text through the locale.
#pragma once

class PlatformUtf8TextScope {
public:
    PlatformUtf8TextScope();
    ~PlatformUtf8TextScope();
    PlatformUtf8TextScope(const PlatformUtf8TextScope &) = delete;
    PlatformUtf8TextScope &operator=(const PlatformUtf8TextScope &) = delete;

private:
    char previous_[64];
    bool switched_;
};
