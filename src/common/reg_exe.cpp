/*
 * Reaches the registry by running `reg.exe` children and parsing their text. Query, add and delete
 * each build an argument list and hand it to one shared helper that applies the time limit.
 * `reg_query_output` reduces a query to decoded text, which `find_reg_value` can then search for a
 * value's line.
 */
#include "common/reg_exe.hpp"

#include "common/text.hpp"

namespace norvel {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view skip_space(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    return text;
}

std::expected<ProcessOutput, ProcessError> run_reg_exe(std::vector<std::string> args) {
    ProcessCommand command = strip_ps_module_path("reg.exe");
    command.args = std::move(args);
    return run_process(command, reg_exe_timeout);
}

}  // namespace

std::optional<RegValue> find_reg_value(std::string_view output, std::string_view name) {
    while (!output.empty()) {
        const auto newline = output.find('\n');
        std::string_view line = output.substr(0, newline);
        // Without a final LF the remainder becomes empty, so the loop ends after this line.
        output = newline == std::string_view::npos ? std::string_view{} : output.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        line = trim_white_space(line);
        if (!line.starts_with(name)) continue;
        const std::string_view rest = skip_space(line.substr(name.size()));
        std::size_t type_end = 0;
        while (type_end < rest.size() && !is_ascii_space(rest[type_end])) ++type_end;
        const std::string_view type = rest.substr(0, type_end);
        // The name matched only as a prefix, so this also rejects longer names: "Foo" against
        // "FooBar REG_SZ x" leaves "Bar" as the type, and the scan goes on.
        if (type.size() < 4 || !type.starts_with("REG_")) continue;
        return RegValue{std::string(type), std::string(trim_white_space(rest.substr(type_end)))};
    }
    return std::nullopt;
}

std::expected<ProcessOutput, ProcessError> reg_query(std::string_view key, std::string_view value_name) {
    return run_reg_exe({"query", std::string(key), "/v", std::string(value_name)});
}

std::expected<ProcessOutput, ProcessError> reg_add(std::string_view key, std::string_view value_name,
                                                   std::string_view type, std::string_view data) {
    // `/f` overwrites without asking; stdin is /dev/null, so no prompt could be answered.
    return run_reg_exe(
        {"add", std::string(key), "/v", std::string(value_name), "/t", std::string(type), "/d", std::string(data), "/f"});
}

std::expected<ProcessOutput, ProcessError> reg_delete(std::string_view key, std::string_view value_name) {
    return run_reg_exe({"delete", std::string(key), "/v", std::string(value_name), "/f"});
}

std::optional<std::string> reg_query_output(std::string_view key, std::string_view value_name) {
    auto output = reg_query(key, value_name);
    if (!output || !output->success()) return std::nullopt;
    return decode_utf8_lossy(output->stdout_bytes);
}

}  // namespace norvel
