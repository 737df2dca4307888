#pragma once

// GPU load from the NVIDIA command-line tool.

#include "common/process.hpp"

#include <chrono>
#include <optional>
#include <string_view>

namespace norvel {

// Blocking: run it on the blocking pool. Runs "nvidia-smi --query-gpu=utilization.gpu
// --format=csv,noheader,nounits", found on PATH, for at most `timeout`. The first GPU's load in
// percent, clamped to 0..100; none when the tool is missing, fails, exits non-zero, hangs or
// prints no number.
[[nodiscard]] std::optional<double> gpu_utilisation(std::chrono::milliseconds timeout = k_nvidia_smi_timeout);

// The reading in the tool's standard output: the first line, trimmed, as a decimal number
// clamped to 0..100; none for empty output or text that is not a number ("[N/A]").
[[nodiscard]] std::optional<double> parse_gpu_utilisation(std::string_view output);

}  // namespace norvel
