#pragma once

// The device's identity for the maker's services: a stable device id, a keyed hash of the computer
// name, and fixed facts about the program and the system. Nothing of it fails: a missing piece
// falls back to a default.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

inline constexpr std::string_view device_id_file_name = "device-id";
inline constexpr std::string_view hostname_salt_file_name = "hostname-salt";

struct DeviceIdentity {
    std::string device_id;
    std::string platform;
    std::string role = "controller";
    std::string app_version;
    std::string os_version;
    std::string arch;
    std::optional<std::string> hostname_hash;
    std::optional<std::string> storage_path;
    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// What the identity is made from; the command fills it from the settings and the system.
struct DeviceIdentitySources {
    // The profile folder; its ".norvel" folder is the first place of the identity files.
    std::optional<std::filesystem::path> profile;
    // Roaming application data; its "Norvel" folder is the second place.
    std::optional<std::filesystem::path> roaming_app_data;
    // The computer's name (hashed, never sent); none gives no hash.
    std::optional<std::string> computer_name;
    // The user's name, part of the fallback seed.
    std::optional<std::string> user_name;
    // The system's machine identifier, used when reg.exe is not there.
    std::filesystem::path machine_id_file;
    // The system's version line, used when cmd.exe is not there.
    std::optional<std::string> system_version;
};

// Blocking: files, and the reg.exe and cmd.exe children where they exist. Never fails.
[[nodiscard]] DeviceIdentity device_identity(const DeviceIdentitySources& sources);

// The trimmed content of an identity file; none when it is missing, unreadable, not UTF-8 or
// blank.
[[nodiscard]] std::optional<std::string> read_identity_file(const std::filesystem::path& file);

// Writes "<value>\n" (mode 0600), creating the folders; the OS error text on failure.
[[nodiscard]] std::expected<void, std::string> write_identity_file(const std::filesystem::path& file,
                                                                   std::string_view value);

// The folders the identity files may live in, in order of preference.
[[nodiscard]] std::vector<std::filesystem::path> identity_folders(const DeviceIdentitySources& sources);

// The machine GUID in reg.exe's answer to `query HKLM\SOFTWARE\Microsoft\Cryptography /v
// MachineGuid`: the last token of the first line naming MachineGuid (any letter case).
[[nodiscard]] std::optional<std::string> machine_guid_from_reg_output(std::string_view output);

// A random version-4 UUID in lower-case text form from 16 bytes.
[[nodiscard]] std::string uuid_v4_text(std::string_view sixteen_bytes);

// The device id for a machine identifier (or fallback seed) on `platform`:
// lower-case hex SHA-256 of "norvel.device.<platform>.<seed>".
[[nodiscard]] std::string derive_device_id(std::string_view platform, std::string_view seed);

// Lower-case hex HMAC-SHA256 of the trimmed computer name under the salt.
[[nodiscard]] std::string hostname_hash(std::string_view salt, std::string_view computer_name);

// The record as JSON, keys in the order of the reply.
void write_json_value(std::string& out, const DeviceIdentity& identity);

}  // namespace norvel
