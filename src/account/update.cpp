/*
 * Fetches an update manifest, and downloads an installer, checks it and starts it. Both transfers
 * accept only certain https addresses to begin with, then use TrustedHops to limit redirects and
 * to check where the answer finally came from. The installer passes through fixed stages: a
 * partial file, a digest comparison, a rename to its final name, and a detached PowerShell process
 * that runs the generated script. A failure at one stage ends the update before the next begins.
 */
#include "account/update.hpp"

#include "account/account_api.hpp"
#include "common/crypto.hpp"
#include "common/http.hpp"
#include "common/path_lookup.hpp"
#include "common/private_file.hpp"
#include "common/process.hpp"
#include "common/text.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

namespace norvel {
namespace {

// Upper-case digits are refused, so normalise_update_sha256 must lower the text before it applies
// this test.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A redirect policy that follows https hops to `hosts` only and remembers a refusal.
struct TrustedHops {
    // Compared whole, so a subdomain of a listed host does not match.
    std::vector<std::string> hosts;
    // Shared, because policy() hands out a callable with its own copy of the members. With a plain
    // flag the refusal would be noted in that copy and the caller would not see it. It is never
    // reset, so each transfer needs its own TrustedHops.
    std::shared_ptr<std::atomic<bool>> refused = std::make_shared<std::atomic<bool>>(false);

    [[nodiscard]] bool trusts(std::string_view host) const {
        return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    }
    [[nodiscard]] RedirectPolicy policy() const {
        // Captures copies and not `this`, so the callable stays valid even if the client holding
        // it outlives this object.
        return [hosts = hosts, refused = refused](const RedirectTarget& target) {
            const bool allowed =
                target.scheme == "https" && std::find(hosts.begin(), hosts.end(), target.host) != hosts.end();
            if (!allowed) *refused = true;
            return allowed;
        };
    }
    // Whether the answer came from a trusted host.
    [[nodiscard]] bool answered_by_trusted(const HttpResponse& response) const {
        // A final address that cannot be parsed counts as not coming from a listed host.
        const auto final_url = parse_http_url(response.url);
        return final_url && trusts(final_url->host);
    }
};

}  // namespace

std::expected<std::string, std::string> fetch_update_manifest(const std::string& url, const RemoteServices& services,
                                                              const PeerOverrides& peers) {
    const auto parsed = parse_url(url);
    if (!parsed) return std::unexpected(std::string("invalid manifest url"));
    const bool https = parsed->scheme == "https";
    // Each starting host is paired with its own path prefix: release downloads on the web host,
    // release assets on the API host. An https address on either host with another path is refused
    // before a client is built.
    const bool download = https && parsed->host == services.code_host_web && parsed->path.starts_with(release_download_prefix);
    const bool asset = https && parsed->host == services.code_host_api && parsed->path.starts_with(release_asset_api_prefix);
    if (!download && !asset) return std::unexpected(std::string("unsupported manifest url"));

    // Wider than the two hosts a manifest address may name, because a redirect may lead on to the
    // hosts that serve the files.
    const TrustedHops hops{{services.code_host_web, services.code_host_api, services.code_host_download,
                            services.code_host_release_assets}};
    auto client = remote_http_client(manifest_timeout, peers, hops.policy());
    if (!client) return std::unexpected(std::move(client.error()));
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", "Norvel"}};
    request.max_body_bytes = manifest_max_bytes;
    auto response = client->send(request);
    if (!response) {
        // A refused hop can surface as a failed request, so the flag is asked first; otherwise the
        // caller would get the transport's message instead of the real reason.
        if (*hops.refused) return std::unexpected(std::string("manifest redirected to an untrusted host"));
        return std::unexpected(std::move(response.error()));
    }
    if (!response->is_success()) return std::unexpected("manifest http " + status_with_reason(response->status));
    if (!hops.answered_by_trusted(*response))
        return std::unexpected(std::string("manifest redirected to an untrusted host"));
    return decode_utf8_lossy(response->body);
}

// Inside single quotes PowerShell leaves '$' and backticks as they are, and a quote is written
// twice: it's becomes 'it''s'. Paths put into the script must go through here, or a quote in a
// folder name would end the string early.
std::string quote_powershell_literal(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    quoted += '\'';
    return quoted;
}

std::string update_install_script(const std::filesystem::path& installer,
                                  const std::optional<std::filesystem::path>& relaunch) {
    // The statements run one after the other. -Wait holds the script until the installer has
    // exited, so the relaunch added below does not start the program while its files are still
    // being replaced.
    std::string script = "Start-Sleep -Seconds 2; Start-Process -FilePath " +
                         quote_powershell_literal(decode_utf8_lossy(installer.string())) +
                         " -ArgumentList '/S' -Wait -WindowStyle Hidden";
    if (relaunch) {
        script += "; Start-Process -FilePath " + quote_powershell_literal(decode_utf8_lossy(relaunch->string())) +
                  " -WindowStyle Hidden";
    }
    return script;
}

std::expected<std::string, std::string> normalise_update_sha256(const std::optional<std::string>& digest) {
    // An absent digest is treated as an empty one, so both end in the "required" error, as does a
    // text of white space.
    std::string normalised(trim_white_space(digest.value_or("")));
    // The digest is later compared as plain text, so its case has to be settled here. Only A to Z
    // are mapped, independent of the locale.
    std::transform(normalised.begin(), normalised.end(), normalised.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (normalised.empty()) return std::unexpected(std::string("update sha256 is required"));
    // SHA-256 has 32 bytes, hence 64 hex digits. The length test is needed too, since all_of would
    // accept a shorter text.
    if (normalised.size() != 64 || !std::all_of(normalised.begin(), normalised.end(), is_lower_hex))
        return std::unexpected(std::string("invalid update sha256"));
    return normalised;
}

// The checks that need no network come first: package kind, address, digest, PowerShell and
// folder. A refusal by one of them leaves nothing on disk to clean up.
std::expected<void, std::string> download_and_start_update(const std::string& url,
                                                           const std::optional<std::string>& expected_sha256,
                                                           const UpdateInstall& install) {
    if (install.packaged_app)
        return std::unexpected(std::string("updates for the Microsoft Store version come from the Microsoft Store"));
    const auto parsed = parse_url(url);
    if (!parsed) return std::unexpected(std::string("invalid update url"));
    // Narrower than for the manifest: only release downloads on the web host are accepted, not the
    // API's asset addresses.
    if (parsed->scheme != "https" || parsed->host != install.services.code_host_web ||
        !parsed->path.starts_with(release_download_prefix))
        return std::unexpected(std::string("unsupported update url"));
    auto digest = normalise_update_sha256(expected_sha256);
    if (!digest) return std::unexpected(std::move(digest.error()));
    // The installer runs only under PowerShell; where there is none, nothing is fetched for it.
    if (!find_executable("powershell.exe")) return std::unexpected(std::string(update_installer_cannot_run));
    if (!install.download_folder) return std::unexpected(std::string("no private folder for the update download"));

    // The installer waits in a folder of this user's alone until its digest has been checked.
    const std::filesystem::path& folder = *install.download_folder;
    if (auto ready = ensure_private_folder(folder); !ready) return std::unexpected(std::move(ready.error()));
    std::string suffix;
    // The suffix keeps two downloads running at once from writing to the same partial file.
    // Without random bytes the process id takes over, which still differs between running
    // processes.
    push_hex(suffix, random_bytes(8).value_or(std::to_string(::getpid())));
    const std::filesystem::path partial = folder / ("." + std::string(installer_file_name) + "." + suffix + ".part");
    // In the same folder as the partial file, so the rename stays within one file system and swaps
    // the name in a single step.
    const std::filesystem::path installer = folder / installer_file_name;

    const TrustedHops hops{{install.services.code_host_web, install.services.code_host_download,
                            install.services.code_host_release_assets}};
    auto client = remote_http_client(installer_timeout, install.peers, hops.policy());
    if (!client) return std::unexpected(std::move(client.error()));
    HttpRequest request;
    request.url = url;
    request.max_body_bytes = install.max_installer_bytes;
    auto response = client->download(request, partial);
    // Every failure between the download and the rename must leave through here, or the partial
    // file stays behind. An error while removing it is ignored, so the caller hears the first
    // cause.
    const auto discard = [&](std::string message) -> std::expected<void, std::string> {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return std::unexpected(std::move(message));
    };
    if (!response) {
        if (*hops.refused) return discard("update download redirected to an untrusted host");
        return discard(std::move(response.error()));
    }
    if (!response->is_success()) return discard("download http " + status_with_reason(response->status));
    if (!hops.answered_by_trusted(*response)) return discard("update download redirected to an untrusted host");
    // The digest is taken from the file on disk, the one that is then renamed and run, and not
    // from the bytes as they arrive.
    auto actual = sha256_file_hex(partial);
    if (!actual) return discard(std::move(actual.error()));
    if (*actual != *digest) return discard("update sha256 mismatch");
    // Replaces an installer left by an earlier run. errno is turned into text before discard is
    // entered, so the removal inside cannot overwrite it. After this point the partial name is
    // gone and discard has no more use.
    if (::rename(partial.c_str(), installer.c_str()) != 0) return discard(os_error_text(errno));

    std::optional<std::filesystem::path> relaunch;
    // Without a local app data folder the update is still installed, but the script does not start
    // the program again.
    if (install.local_app_data) relaunch = *install.local_app_data / "Nor Vel" / installed_program_name;
    ProcessCommand command = strip_ps_module_path("powershell.exe");
    // The whole script is a single argument after -Command, so the quoting in it is PowerShell's.
    // The execution policy given here holds for this process only.
    command.args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", update_install_script(installer, relaunch)};
    // Success means that PowerShell was started, not that the update was installed; the script
    // goes on by itself and its outcome is not seen here. If the start fails, the checked
    // installer stays in the folder until a later download replaces it.
    if (auto started = spawn_detached(command); !started) return std::unexpected(std::move(started.error().message));
    return {};
}

}  // namespace norvel
