// voltaris: program entry. Until the desktop host and the translated game module are built, the entry
// says plainly what exists and exits with a failure status: it never pretends to run the game.
#include <cstdio>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    std::fprintf(stderr,
                 "voltaris: the console runtime, the demo cartridge and the desktop host are not built yet.\n"
                 "voltaris: this build holds the foundation only (build, dependencies, tests); nothing to run.\n");
    return 1;
}
