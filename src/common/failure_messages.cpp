/*
 * Turns raw bytes from a server or a child process into one error text, decoding before trimming
 * so that the trim sees valid UTF-8.
 */
#include "common/failure_messages.hpp"

#include "common/text.hpp"

namespace norvel {

std::string http_error_message(std::string_view label, long status, std::string_view body) {
    std::string message(label);
    message += ": http ";
    message += std::to_string(status);
    // Held in a named local because `trimmed` is a view into it.
    const std::string decoded = decode_utf8_lossy(body);
    const std::string_view trimmed = trim_white_space(decoded);
    if (!trimmed.empty()) {
        message += ": ";
        message += utf8_prefix(trimmed, http_error_body_limit);
    }
    return message;
}

std::string child_failure_message(std::string_view label, const ProcessOutput& output) {
    for (const std::string* stream : {&output.stderr_bytes, &output.stdout_bytes}) {
        const std::string decoded = decode_utf8_lossy(*stream);
        const std::string_view trimmed = trim_white_space(decoded);
        // Copied out, since `trimmed` views a local that ends with this pass of the loop.
        if (!trimmed.empty()) return std::string(label) + ": " + std::string(trimmed);
    }
    return std::string(label) + " failed";
}

}  // namespace norvel
