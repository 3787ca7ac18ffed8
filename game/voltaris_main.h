// Program entry of Voltaris: describes the game to the desktop host (the game descriptor with its
// texts, expected ROM identity, frame size and the generic frame driver's game info) and hands the
// descriptor and the command line to the host. The C `main` (game/main.cpp) only calls voltaris_main.
// Threading: main thread only, once per process.
#pragma once

struct DesktopGameDescriptor;

// Clears the descriptor and fills it for Voltaris; every field it does not name stays 0 or null so the
// host applies its defaults. The game info is the generic frame driver's record for "voltaris".
void voltaris_fill_descriptor(DesktopGameDescriptor *desc);

// The whole program: turns on the interpreter's PEA $C2AE rule, fills the descriptor (which lives
// until the host returns) and returns the host's exit status unchanged.
int voltaris_main(int argc, char **argv);
