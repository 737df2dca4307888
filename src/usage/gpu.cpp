/*
 * Asks the NVIDIA tool for the GPU load and turns its text into a percentage. gpu_utilisation()
 * finds and runs the tool; parse_gpu_utilisation() does the reading without any process, so it can
 * be used on plain text.
 */
#include "usage/gpu.hpp"

#include "common/path_lookup.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace norvel {

std::optional<double> gpu_utilisation(std::chrono::milliseconds timeout) {
    auto program = find_executable("nvidia-smi");
    if (!program) return std::nullopt;
    ProcessCommand command = strip_ps_module_path(*program);
    command.args = {"--query-gpu=utilization.gpu", "--format=csv,noheader,nounits"};
    auto output = run_process(command, timeout);
    if (!output || !output->success()) return std::nullopt;
    return parse_gpu_utilisation(decode_utf8_lossy(output->stdout_bytes));
}

std::optional<double> parse_gpu_utilisation(std::string_view output) {
    // "37\r\n52\r\n" gives "37". Without a newline, find() answers npos and the whole text is the
    // line.
    std::string_view line = output.substr(0, output.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus sign.
    if (line.starts_with('+')) line.remove_prefix(1);

    double value = 0.0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // The end test also rejects a number followed by other text, such as "37 %".
    if (error == std::errc::invalid_argument || end != line.data() + line.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Beyond a double: a negative exponent means a value next to 0, else the sign decides.
        bool tiny = line.find("e-") != std::string_view::npos || line.find("E-") != std::string_view::npos;
        // from_chars leaves `value` unset here, so the text decides: "1e999" gives 100, "1e-999"
        // and "-1e999" give 0.
        return tiny || line.starts_with('-') ? 0.0 : 100.0;
    }
    // from_chars accepts "nan", and std::clamp would pass it through.
    if (std::isnan(value)) return std::nullopt;
    return std::clamp(value, 0.0, 100.0);
}

}  // namespace norvel
