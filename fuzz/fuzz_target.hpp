#pragma once

// The entry point every fuzz target defines. libFuzzer calls it in the fuzzing build; in the
// normal build replay_main.cpp calls it once for every committed input.

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace norvel::fuzz {

[[nodiscard]] inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A broken invariant: ends the process in a way both libFuzzer and the replay report.
[[noreturn]] void fail(std::string_view what);

}  // namespace norvel::fuzz
