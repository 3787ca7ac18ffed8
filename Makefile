# The commands of the README:
#   make run   - set-up, optimised build of the program alone, start voltaris
#   make bench - set-up, optimised build with the benchmarks, run every benchmark
#   make test  - set-up, sanitizer build, every test
# DEPS_DIR may point outside the checkout so that later runs on the same machine reuse SDL3 and ImGui.
DEPS_DIR ?= $(CURDIR)/.deps
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -DCORVANE_DEPS_DIR=$(DEPS_DIR)

.PHONY: setup release-config release bench-build run test bench clean

setup:
	@DEPS_DIR=$(DEPS_DIR) JOBS=$(JOBS) scripts/setup-deps.sh

# One optimised tree serves both: `run` builds only the program and the demo cartridge in it, `bench`
# builds the whole tree with its benchmark programs.
release-config: setup
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=ON

release: release-config
	cmake --build build/release -j $(JOBS) --target voltaris cart_demo

bench-build: release-config
	cmake --build build/release -j $(JOBS)

# ARGS go to the program as they stand. Without ARGS, a game image put beside the program
# (build/release/game/*.sfc or *.smc) is started, else the demo cartridge.
DEMO_ROM = $(CURDIR)/build/release/cartridges/demo.sfc
run: release
	@if [ -n "$(ARGS)" ]; then \
	  build/release/game/voltaris $(ARGS); \
	else \
	  image=$$(ls build/release/game/*.sfc build/release/game/*.smc 2>/dev/null | head -n 1); \
	  if [ -n "$$image" ]; then \
	    echo "[run] starting $$image"; \
	    build/release/game/voltaris "$$image"; \
	  else \
	    echo "[run] no game image beside build/release/game/voltaris: starting the demo cartridge"; \
	    build/release/game/voltaris "$(DEMO_ROM)"; \
	  fi; \
	fi

test: setup
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON -DCORVANE_TESTS=ON \
	  -DCORVANE_LINE_TABLES=ON -DCORVANE_SHARED_TESTS=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every benchmark program runs even after one fails; any failure fails the target.
BENCH_DIR ?= build/release/bench
bench: bench-build
	@failed=""; \
	for b in $(BENCH_DIR)/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  "$$b" || failed="$$failed $$(basename "$$b")"; \
	done; \
	if [ -n "$$failed" ]; then echo "[bench] failed:$$failed" >&2; exit 1; fi

clean:
	rm -rf build
