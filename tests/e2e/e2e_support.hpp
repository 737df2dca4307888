#pragma once

// Small helpers the end-to-end tests of the desktop backend share.

#include "common/process.hpp"
#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace norvel::test {

// A report a test page sends over the bridge: what happened, with its data.
struct PageReport {
    std::string what;
    nlohmann::json data;
};

// What a command printed on both streams, or "error: ..." when it could not run (within a minute).
inline std::string output_of(std::string program, std::vector<std::string> args) {
    auto result = run_process(ProcessCommand{std::move(program), std::move(args), {}, {}}, std::chrono::seconds(60));
    if (!result) return "error: " + result.error().message;
    return result->stdout_bytes + result->stderr_bytes;
}

// Where a test leaves screenshots for a person to look at: e2e-artefacts in the build tree.
inline std::filesystem::path artefact_dir() {
    const char* binary = std::getenv("NORVEL_BINARY_DIR");
    return std::filesystem::path(binary ? binary : ".") / "e2e-artefacts";
}

}  // namespace norvel::test
