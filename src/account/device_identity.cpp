/*
 * Builds the record that identifies this device, preferring a stored id and salt to new ones.
 * device_identity searches the candidate folders in order; if no id is found, it hashes a machine
 * identifier, or a one-off seed when there is none, and tries to store the result. The salt for
 * the computer name's hash follows the same find-then-store path. Child processes supply the
 * machine GUID and the version text, with other system sources used when a program cannot be
 * started.
 */
#include "account/device_identity.hpp"

#include "common/crypto.hpp"
#include "common/json.hpp"
#include "common/private_file.hpp"
#include "common/process.hpp"
#include "common/reg_exe.hpp"
#include "common/text.hpp"
#include "platform/system_facts.hpp"
#include "shell/app_context.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace norvel {
namespace {

// 65,536 bytes, far more than an id or a salt needs; it bounds the read when the file holds
// something else.
constexpr std::size_t max_identity_file_bytes = 64 * 1024;

// Returns a copy because the trimmed view points into the local text, which ends with the call.
std::string lossy_trimmed(std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    return std::string(trim_white_space(text));
}

// reg.exe's answer, or none when there is no GUID. Where reg.exe does not exist (this system has
// no registry) the system's own machine identifier stands in.
std::optional<std::string> machine_guid(const DeviceIdentitySources& sources) {
    auto output = reg_query("HKLM\\SOFTWARE\\Microsoft\\Cryptography", "MachineGuid");
    if (!output) {
        // Only a failure to start leads to the machine identifier file. Another process error
        // gives none, and device_identity then uses the fallback seed.
        if (output.error().kind == ProcessErrorKind::start) return read_machine_id(sources.machine_id_file);
        return std::nullopt;
    }
    if (!output->success()) return std::nullopt;
    return machine_guid_from_reg_output(output->stdout_bytes);
}

std::string os_version(const DeviceIdentitySources& sources) {
    ProcessCommand command = strip_ps_module_path("cmd.exe");
    // ver is built into cmd.exe and is no program of its own, hence /C.
    command.args = {"/C", "ver"};
    auto output = run_process(command, k_probe_timeout);
    if (!output) {
        // The system's version line counts only when cmd.exe could not be started. If that line is
        // blank, or the process failed in another way, the platform name is the answer.
        if (output.error().kind == ProcessErrorKind::start && sources.system_version) {
            std::string line = lossy_trimmed(*sources.system_version);
            if (!line.empty()) return line;
        }
        return std::string(system_platform_name());
    }
    std::string line = lossy_trimmed(output->stdout_bytes);
    return line.empty() ? std::string(system_platform_name()) : line;
}

// With both names missing this gives, for example,
// unknown-computer.unknown-user.1700000000000000000.4242. The clock and the process id make it
// vary between calls, so an id hashed from it stays the same only once it is stored.
std::string fallback_seed(const DeviceIdentitySources& sources) {
    const auto valid = [](const std::optional<std::string>& text, std::string_view fallback) {
        return text && is_valid_utf8(*text) ? *text : std::string(fallback);
    };
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return valid(sources.computer_name, "unknown-computer") + "." + valid(sources.user_name, "unknown-user") + "." +
           std::to_string(nanoseconds < 0 ? 0 : nanoseconds) + "." + std::to_string(::getpid());
}

// The first file of `name` that holds a value, with its path.
std::optional<std::pair<std::string, std::filesystem::path>> find_value(const std::vector<std::filesystem::path>& folders,
                                                                        std::string_view name) {
    for (const auto& folder : folders) {
        const auto path = folder / name;
        if (auto value = read_identity_file(path)) return std::pair{std::move(*value), path};
    }
    return std::nullopt;
}

// Writes the value to the first folder that takes it; that file's path, or none.
std::optional<std::filesystem::path> store_value(const std::vector<std::filesystem::path>& folders,
                                                 std::string_view name, std::string_view value) {
    for (const auto& folder : folders) {
        const auto path = folder / name;
        // Stops at the first success, so one folder gets the value. A failed write moves on to the
        // next folder and its error text is dropped.
        if (write_identity_file(path, value)) return path;
    }
    return std::nullopt;
}

}  // namespace

// The order decides which copy wins when both folders hold one. With neither source set the list
// is empty: nothing is found or stored, and the id is derived anew on each call.
std::vector<std::filesystem::path> identity_folders(const DeviceIdentitySources& sources) {
    std::vector<std::filesystem::path> folders;
    if (sources.profile) folders.push_back(*sources.profile / ".norvel");
    if (sources.roaming_app_data) folders.push_back(*sources.roaming_app_data / "Norvel");
    return folders;
}

std::optional<std::string> read_identity_file(const std::filesystem::path& file) {
    auto content = read_small_file(file, max_identity_file_bytes);
    // The outer test must come first, since the inner optional exists only after a successful
    // read.
    if (!content || !*content || !is_valid_utf8(**content)) return std::nullopt;
    const std::string_view trimmed = trim_white_space(**content);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::expected<void, std::string> write_identity_file(const std::filesystem::path& file, std::string_view value) {
    std::string content(value);
    // read_identity_file trims this line feed off again, so a value without outer white space
    // reads back unchanged.
    content += '\n';
    return write_private_file(file, content);
}

std::optional<std::string> machine_guid_from_reg_output(std::string_view output) {
    const std::string text = decode_utf8_lossy(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a line feed. npos + 1 would wrap to 0 and repeat that line
        // forever, so rest is emptied instead.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string lower(line);
        // Only the copy used for the search is lower-cased. The token is cut from the original
        // line, as a change of case would change the id hashed from it.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
        if (lower.find("machineguid") == std::string::npos) continue;
        // The last run of characters that are not white space.
        const auto pieces = split_white_space(line);
        // "    MachineGuid    REG_SZ    12ab-34cd" gives 12ab-34cd.
        std::string_view token = pieces.empty() ? std::string_view{} : pieces.back();
        token = trim_white_space(token);
        if (token.empty()) return std::nullopt;
        return std::string(token);
    }
    return std::nullopt;
}

std::string uuid_v4_text(std::string_view sixteen_bytes) {
    std::string bytes(sixteen_bytes.substr(0, 16));
    // Shorter input is padded with zero bytes so that indexes 6 and 8 exist.
    bytes.resize(16, '\0');
    // The high four bits become the version and, in byte 8, the top two bits the variant: 0xff
    // turns into 0x4f here and into 0xbf there.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < 16; ++i) {
        push_hex(text, std::string_view(bytes).substr(i, 1));
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
    }
    return text;
}

// The platform is part of the hashed text, so one seed gives different ids on two platforms.
// Changing the prefix or the dots changes the id of a device that has none stored.
std::string derive_device_id(std::string_view platform, std::string_view seed) {
    return sha256_hex("norvel.device." + std::string(platform) + "." + std::string(seed));
}

std::string hostname_hash(std::string_view salt, std::string_view computer_name) {
    std::string text;
    push_hex(text, hmac_sha256(salt, trim_white_space(computer_name)));
    return text;
}

DeviceIdentity device_identity(const DeviceIdentitySources& sources) {
    const auto folders = identity_folders(sources);
    DeviceIdentity identity;
    identity.platform = std::string(system_platform_name());

    // A stored id is used as it stands, so it outlives a change of the machine GUID.
    if (auto found = find_value(folders, device_id_file_name)) {
        identity.device_id = std::move(found->first);
        identity.storage_path = decode_utf8_lossy(found->second.string());
    } else {
        const auto guid = machine_guid(sources);
        identity.device_id = derive_device_id(identity.platform, guid ? *guid : fallback_seed(sources));
        // The id is kept even if no folder takes it; storage_path then stays none.
        if (auto path = store_value(folders, device_id_file_name, identity.device_id))
            identity.storage_path = decode_utf8_lossy(path->string());
    }

    identity.app_version = std::string(app_version);
    identity.os_version = os_version(sources);
    identity.arch = std::string(build_architecture());

    // Tested before the salt is looked up, so that no salt file is made when there is no name to
    // hash.
    const bool has_name = sources.computer_name && is_valid_utf8(*sources.computer_name) &&
                          !trim_white_space(*sources.computer_name).empty();
    if (has_name) {
        std::optional<std::string> salt;
        if (auto found = find_value(folders, hostname_salt_file_name)) {
            salt = std::move(found->first);
        } else if (auto random = random_bytes(16)) {
            salt = uuid_v4_text(*random);
            // A failed store is ignored: the new salt still serves this call, but the next one
            // makes another and the hash differs.
            static_cast<void>(store_value(folders, hostname_salt_file_name, *salt));
        }
        if (salt) identity.hostname_hash = hostname_hash(*salt, *sources.computer_name);
    }
    return identity;
}

void write_json_value(std::string& out, const DeviceIdentity& identity) {
    JsonObjectWriter writer(out);
    writer.field("deviceId", identity.device_id);
    writer.field("platform", identity.platform);
    writer.field("role", identity.role);
    writer.field("appVersion", identity.app_version);
    writer.field("osVersion", identity.os_version);
    writer.field("arch", identity.arch);
    writer.field("hostnameHash", identity.hostname_hash);
    writer.field("storagePath", identity.storage_path);
    writer.close();
}

}  // namespace norvel
