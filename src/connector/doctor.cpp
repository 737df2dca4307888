/*
 * Runs the connector's doctor through its command shim and looks after the support bundles it
 * writes. create_support_bundle_file ties the steps together: it makes the per-user folder
 * private, reserves an unused name in it, passes that path to the doctor, and checks that
 * something appeared there before it releases the name. BundleReservations is the state shared
 * between calls, guarded by its own mutex. Revealing a bundle is a separate entry point that takes
 * a path as text, so it resolves and checks that path again.
 */
#include "connector/doctor.hpp"

#include "common/fd.hpp"
#include "common/json.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "connector/connector_paths.hpp"
#include "connector/daemon_launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace norvel {
namespace {

std::string error_text(const std::error_code& error) { return os_error_text(error.value()); }

}  // namespace

std::string write_support_bundle(const SupportBundle& bundle) {
    std::string out;
    JsonObjectWriter object(out);
    object.field("path", bundle.path);
    object.field("report", bundle.report);
    object.close();
    return out;
}

std::expected<nlohmann::json, std::string> run_connector_doctor_cli(
    const Settings& settings, bool network, const std::optional<std::filesystem::path>& bundle_path) {
    const auto shim = connector_cli_shim_path(settings);
    if (!shim || !path_exists(*shim)) return std::unexpected("Nor Vel connector CLI is not installed.");

    ProcessCommand command = strip_ps_module_path("cmd.exe");
    command.args = {"/D", "/S", "/C", path_text(*shim), "doctor", "--json"};
    if (network) command.args.emplace_back("--network");
    if (bundle_path) {
        command.args.emplace_back("--bundle");
        command.args.push_back(path_text(*bundle_path));
    }
    auto output = run_process(command, connector_doctor_timeout);
    if (!output) return std::unexpected(output.error().message);

    // Standard output is tried first, so a run that complains on standard error but still prints a
    // report counts as a success. Standard error is read only when there is no JSON to return.
    if (auto report = parse_json(output->stdout_bytes)) return std::move(*report);
    const std::string errors = decode_utf8_lossy(output->stderr_bytes);
    const std::string_view trimmed = trim_white_space(errors);
    if (!trimmed.empty()) return std::unexpected("Connector doctor failed: " + std::string(trimmed));
    return std::unexpected("Connector doctor did not return a valid report.");
}

std::filesystem::path support_bundle_folder(const Settings& settings) {
    return settings.temp_folder / ("Norvel-" + std::to_string(::geteuid()));
}

std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) {
        // Missing parents get the default mode; only the last folder is made with 0700 below.
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error) return std::unexpected(error_text(error));
    }
    // An existing entry is accepted here because the checks below decide whether it is a folder of
    // ours.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
    // Opened without following a link, so that a link planted under our name leads nowhere.
    Fd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(path_text(folder) + " is not a folder");
        return std::unexpected(os_error_text(errno));
    }
    struct stat status {};
    // Owner and mode are read, and the mode changed, through the open handle rather than the path,
    // so all three concern the same folder even if the name is replaced meanwhile.
    if (::fstat(handle.get(), &status) != 0) return std::unexpected(os_error_text(errno));
    if (status.st_uid != ::geteuid()) return std::unexpected(path_text(folder) + " belongs to another user");
    // Mode 0755 gives 0755 & 077 = 055 and is narrowed; 0700 gives 0 and is left alone.
    if ((status.st_mode & 077) != 0 && ::fchmod(handle.get(), 0700) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

std::string support_bundle_file_name(std::chrono::system_clock::time_point now, unsigned duplicate) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    std::string name = "norvel-support-" + std::to_string(std::max<decltype(seconds)>(seconds, 0));
    if (duplicate > 1) name += "-" + std::to_string(duplicate);
    return name + ".json";
}

std::filesystem::path BundleReservations::reserve(const std::filesystem::path& folder,
                                                  std::chrono::system_clock::time_point now) {
    // The lock spans both the search and the insert, otherwise two threads could settle on the
    // same name.
    std::lock_guard lock(m_mutex);
    for (unsigned duplicate = 1;; ++duplicate) {
        auto path = folder / support_bundle_file_name(now, duplicate);
        std::error_code error;
        // symlink_status does not follow links, so a dangling link also makes the name taken.
        const bool on_disk = std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
        if (!on_disk && !m_reserved.contains(path)) {
            m_reserved.insert(path);
            return path;
        }
    }
}

void BundleReservations::release(const std::filesystem::path& path) {
    std::lock_guard lock(m_mutex);
    m_reserved.erase(path);
}

std::expected<SupportBundle, std::string> create_support_bundle_file(const Settings& settings,
                                                                     BundleReservations& reservations,
                                                                     std::chrono::system_clock::time_point now) {
    const auto folder = support_bundle_folder(settings);
    if (auto ready = ensure_private_folder(folder); !ready) return std::unexpected(ready.error());

    // A fresh name: a file left from an earlier run can never stand in for the one asked for now.
    const auto path = reservations.reserve(folder, now);
    auto report = run_connector_doctor_cli(settings, true, path);
    std::error_code error;
    const bool created = std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
    // Released before the error returns, so a failed run does not keep its name. A bundle that was
    // created now blocks the name by being on disk.
    reservations.release(path);
    if (!report) return std::unexpected(report.error());
    if (!created) return std::unexpected("Connector support bundle was not created.");
    return SupportBundle{path_text(path), std::move(*report)};
}

bool is_support_bundle_path(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto inside = path.begin();
    // Whole components are compared, so a folder named Norvel-1000 does not match Norvel-10005, as
    // a plain text prefix would.
    for (auto part = folder.begin(); part != folder.end(); ++part, ++inside) {
        if (inside == path.end() || *inside != *part) return false;
    }
    return path.extension() == ".json";
}

std::expected<void, std::string> reveal_connector_support_bundle(const Settings& settings, std::string_view path) {
    std::error_code error;
    // canonical needs an existing path and resolves links and dot-dot parts, without which the
    // component comparison could be misled.
    const auto canonical = std::filesystem::canonical(std::filesystem::path(path), error);
    if (error) return std::unexpected(error_text(error));
    const auto folder = std::filesystem::canonical(support_bundle_folder(settings), error);
    if (error) return std::unexpected(error_text(error));
    if (!is_support_bundle_path(canonical, folder)) return std::unexpected("unsupported support bundle path");

    ProcessCommand command = strip_ps_module_path("explorer.exe");
    command.args = {"/select," + path_text(canonical)};
    if (auto started = spawn_detached(command); !started) return std::unexpected(started.error().message);
    return {};
}

}  // namespace norvel
