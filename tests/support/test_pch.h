// The headers that nearly every test program parses, compiled once and reused by all of them: GoogleTest
// alone took seconds of every test's compile. Only headers whose meaning no test changes with a macro of its
// own belong here; a test still includes what it uses.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
