// Run-ahead: speculative frames ahead of the presented one to hide input latency.
// Stand-in until the overlays are built: run-ahead is never active.
// Threading: emulation thread only.
#pragma once

// True when the run-ahead depth is at least 1 and the machine exists.
bool snes_runahead_active();
