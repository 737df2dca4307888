#pragma once

// Registry values are read and written only through `reg.exe` children, never through a registry
// interface: a missing tool (as on Linux) or a non-zero exit reads as "not there".

#include "common/process.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// The per-user key of programs started at log-on.
inline constexpr std::string_view hkcu_run_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Time limit of one reg.exe child.
inline constexpr std::chrono::milliseconds reg_exe_timeout = k_probe_timeout;

// One value as a `reg.exe query` prints it.
struct RegValue {
    std::string type;  // "REG_SZ", "REG_DWORD", ...
    std::string data;  // the rest of the line, trimmed

    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// The first line of `output` (split at LF, a CR before it removed) that, after leading white
// space, begins with `name` (compared exactly), then, after any white space, a type of at least four
// bytes beginning "REG_"; its data is the rest of the line trimmed. None when no line qualifies.
[[nodiscard]] std::optional<RegValue> find_reg_value(std::string_view output, std::string_view name);

// Any thread; blocking. `reg.exe query <key> /v <value_name>`.
[[nodiscard]] std::expected<ProcessOutput, ProcessError> reg_query(std::string_view key, std::string_view value_name);

// Any thread; blocking. `reg.exe add <key> /v <value_name> /t <type> /d <data> /f`.
[[nodiscard]] std::expected<ProcessOutput, ProcessError> reg_add(std::string_view key, std::string_view value_name,
                                                                 std::string_view type, std::string_view data);

// Any thread; blocking. `reg.exe delete <key> /v <value_name> /f`.
[[nodiscard]] std::expected<ProcessOutput, ProcessError> reg_delete(std::string_view key,
                                                                    std::string_view value_name);

// Any thread; blocking. The standard output of a reg_query that started and exited with 0, read
// as UTF-8 with invalid sequences replaced; none otherwise (the value is not there).
[[nodiscard]] std::optional<std::string> reg_query_output(std::string_view key, std::string_view value_name);

}  // namespace norvel
