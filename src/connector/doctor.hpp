#pragma once

// The connector's own diagnosis, through its command shim: the doctor's JSON report, a support
// bundle written by the doctor into the program's folder in the temporary directory, and showing
// such a bundle in the file explorer. The report and the bundle's content are the connector's,
// passed through unchanged.

#include "app/settings.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace norvel {

// Time limit of one doctor run; its network checks and the bundle take a while, a hung one must
// not hold the command forever.
inline constexpr std::chrono::milliseconds connector_doctor_timeout{300'000};

// The reply of create_connector_support_bundle.
struct SupportBundle {
    std::string path;  // the bundle file's full path
    nlohmann::json report;

    friend bool operator==(const SupportBundle&, const SupportBundle&) = default;
};

// {"path": ..., "report": ...}, in that order.
[[nodiscard]] std::string write_support_bundle(const SupportBundle& bundle);

// Blocking. Runs `cmd.exe /D /S /C <shim> doctor --json [--network] [--bundle <path>]` and returns
// the JSON value its standard output holds (the exit code is not looked at). Fails with
// "Nor Vel connector CLI is not installed." without a shim, the process error's text when cmd.exe
// cannot be started or runs too long, else "Connector doctor failed: <standard error>" or
// "Connector doctor did not return a valid report.".
[[nodiscard]] std::expected<nlohmann::json, std::string> run_connector_doctor_cli(
    const Settings& settings, bool network, const std::optional<std::filesystem::path>& bundle_path);

// The folder of the support bundles: "Norvel-<uid>" in the temporary folder. /tmp is shared by all
// users, so the folder is per user.
[[nodiscard]] std::filesystem::path support_bundle_folder(const Settings& settings);

// Creates `folder` (and missing parents) as a folder only we can use: not a link, owned by us,
// mode 0700 (narrowed when it was wider). Fails with the system's error text, or
// "<folder> belongs to another user" / "<folder> is not a folder".
[[nodiscard]] std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder);

// "norvel-support-<seconds since 1970>.json"; a time before 1970 gives 0 seconds. With
// `duplicate` > 1: "norvel-support-<seconds>-<duplicate>.json".
[[nodiscard]] std::string support_bundle_file_name(std::chrono::system_clock::time_point now, unsigned duplicate = 1);

// The bundle paths handed out and not yet finished, so that two bundles made in the same second
// never share a file. One per program run; shared by the calls of create_support_bundle_file.
class BundleReservations {
public:
    // A path in `folder` for a bundle made at `now` that exists neither on disk nor among the
    // reserved ones, reserved until release().
    [[nodiscard]] std::filesystem::path reserve(const std::filesystem::path& folder,
                                                std::chrono::system_clock::time_point now);
    void release(const std::filesystem::path& path);

private:
    std::mutex m_mutex;
    std::set<std::filesystem::path> m_reserved;
};

// Blocking. Has the doctor (with network checks) write a bundle to a fresh path in the bundle
// folder and returns it with the report. Fails with the folder's error, the doctor's error, or
// "Connector support bundle was not created." when nothing exists at the path afterwards.
[[nodiscard]] std::expected<SupportBundle, std::string> create_support_bundle_file(
    const Settings& settings, BundleReservations& reservations,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Whether the canonical `path` lies in the canonical `folder` (compared component by component, at
// any depth) and its extension is exactly "json".
[[nodiscard]] bool is_support_bundle_path(const std::filesystem::path& path, const std::filesystem::path& folder);

// Shows a bundle in the file explorer (explorer.exe "/select,<canonical path>", not waited for).
// Fails with the system's error text when the path or the folder cannot be made canonical or
// explorer.exe cannot be started, and with "unsupported support bundle path" for any path
// outside the bundle folder or not ending in .json.
[[nodiscard]] std::expected<void, std::string> reveal_connector_support_bundle(const Settings& settings,
                                                                             std::string_view path);

}  // namespace norvel
