/*
 * Turns environment variables into one Settings record. read_settings does the lookups, in part
 * through user_folders_for, and hands the raw values to small functions that depend on their
 * arguments alone, so each rule can be tested without an environment. Bad input is never reported:
 * a value that breaks its rule gives way to the next variable, a default or an empty result. Most
 * folder rules insist on absolute paths, so that nothing lands in the working directory by
 * accident.
 */
#include "app/settings.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace norvel {

Settings read_settings(const EnvironmentLookup& lookup) {
    const auto value = [&](std::string_view name) { return lookup(name); };
    // The result points into the string it was given. In view(value(...)) that string is a
    // temporary which lives until the end of the full statement, so the view may be passed to a
    // parser there but must not be stored.
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    Settings settings;
    settings.connector_url = parse_connector_url(view(value(connector_url_variable)));
    settings.start_view = parse_start_view(view(value(start_view_variable)));
    settings.traced_replies = parse_reply_trace(view(value(trace_replies_variable)));
    settings.log_folder = log_folder_for(view(value("XDG_STATE_HOME")), view(value("HOME")));
    settings.profile_folder = profile_folder_for(view(value("USERPROFILE")), view(value("HOME")));
    // The CLIs treat an empty variable as unset; so do we, which also keeps the working
    // directory out of every path built from them.
    const auto folder = [&](std::string_view name) -> std::optional<std::filesystem::path> {
        auto text = value(name);
        if (!text || text->empty()) return std::nullopt;
        return std::filesystem::path(*text);
    };
    // Only an empty value is dropped for these two. A relative path is kept as given, unlike in
    // the XDG folders.
    settings.claude_config_dir = folder("CLAUDE_CONFIG_DIR");
    settings.codex_home = folder("CODEX_HOME");
    if (auto program_files = value("ProgramFiles"); program_files && !program_files->empty())
        settings.program_files_folder = std::move(*program_files);
    settings.autostart_folder = autostart_folder_for(view(value("XDG_CONFIG_HOME")), view(value("HOME")));
    settings.folders = user_folders_for(lookup);
    // Only an unset variable gives way to the fallback. COMPUTERNAME set to empty text still wins
    // over HOSTNAME and yields an empty name.
    const auto first_set = [&](std::string_view name, std::string_view fallback) {
        auto text = value(name);
        return text ? text : value(fallback);
    };
    settings.computer_name = first_set("COMPUTERNAME", "HOSTNAME");
    settings.user_name = first_set("USERNAME", "USER");
    // Both are taken over unparsed, so a variable set to nothing arrives as an empty string and
    // not as none.
    settings.google_client_secret = value(google_client_secret_variable);
    settings.telemetry_ingest_key = value(telemetry_key_variable);
    settings.windows_folder = windows_folder_for(view(value("SystemRoot")), view(value("WINDIR")));
    settings.temp_folder = temp_folder_for(view(value("TMPDIR")));
    ConnectorReleaseSettings& release = settings.connector_release;
    // The field's present value, the built-in host, serves as the fallback. The parser returns a
    // new string, so assigning it to the same field is fine.
    release.release_download_host =
        parse_download_host(view(value("NORVEL_RELEASE_DOWNLOAD_HOST")), release.release_download_host);
    release.raw_file_host = parse_download_host(view(value("NORVEL_RAW_FILE_HOST")), release.raw_file_host);
    release.python_download_host =
        parse_download_host(view(value("NORVEL_PYTHON_DOWNLOAD_HOST")), release.python_download_host);
    // The build's digests stay unless a variable replaces them.
    const auto digest = [&](std::string_view name, std::string& field) {
        // The test for a set variable matters, because parse_sha256_setting would return empty
        // text for an unset one and wipe the build's digest. A variable that is set but malformed
        // or empty does clear it.
        if (auto text = value(name)) field = parse_sha256_setting(*text);
    };
    digest("NORVEL_CONNECTORS_ARCHIVE_DIGEST", release.archive_sha256);
    digest("NORVEL_CONNECTOR_BOOTSTRAP_DIGEST", release.bootstrap_sha256);
    digest("NORVEL_EMBEDDED_PYTHON_AMD64_DIGEST", release.python_amd64_sha256);
    digest("NORVEL_EMBEDDED_PYTHON_ARM64_DIGEST", release.python_arm64_sha256);
    settings.instance_folder =
        instance_folder_for(view(value("XDG_RUNTIME_DIR")), view(value("XDG_STATE_HOME")), view(value("HOME")));
    settings.developer_tools = parse_switch(view(value(developer_tools_variable)));
    // A relative path is ignored and leaves the probe off.
    if (auto probe = value(page_probe_variable); probe && std::filesystem::path(*probe).is_absolute())
        settings.page_probe = std::move(*probe);
    return settings;
}

std::string parse_connector_url(std::optional<std::string_view> value) {
    std::string url = value && !value->empty() ? std::string(*value) : std::string(default_connector_base_url);
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    return url;
}

std::string connector_endpoint_text(std::string_view base_url) {
    if (const auto scheme = base_url.find("://"); scheme != std::string_view::npos) base_url.remove_prefix(scheme + 3);
    return std::string(base_url);
}

std::optional<std::string> parse_start_view(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    // The lowered text is also what is returned, so "Setup" gives "setup", while " setup" with its
    // space gives none.
    const std::string view = ascii_lower(*value);
    if (view == "setup" || view == "popover" || view == "settings" || view == "dashboard") return view;
    return std::nullopt;
}

std::set<std::string, std::less<>> parse_reply_trace(std::optional<std::string_view> value) {
    std::set<std::string, std::less<>> names;
    if (!value) return names;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // Without a comma the length is npos and the name is all the remaining text. Spaces are
        // not trimmed, so in "get_snapshot, get_live_usage" the second name is ignored. Empty
        // items match nothing, and the set absorbs repeats.
        const std::string_view name = rest.substr(0, comma);
        if (std::find(std::begin(traceable_commands), std::end(traceable_commands), name) !=
            std::end(traceable_commands))
            names.emplace(name);
        // This exit is needed before the step below: npos + 1 wraps to 0, which would remove
        // nothing and repeat the last name forever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

std::filesystem::path log_folder_for(std::optional<std::string_view> state_home, std::optional<std::string_view> home) {
    // XDG base directories must be absolute; a relative value counts as unset.
    if (state_home && state_home->starts_with('/')) return std::filesystem::path(*state_home) / "norvel";
    if (home && home->starts_with('/')) return std::filesystem::path(*home) / ".local" / "state" / "norvel";
    return {};
}

std::filesystem::path autostart_folder_for(std::optional<std::string_view> config_home,
                                           std::optional<std::string_view> home) {
    // XDG base directories must be absolute; a relative value counts as unset.
    if (config_home && config_home->starts_with('/')) return std::filesystem::path(*config_home) / "autostart";
    if (home && home->starts_with('/')) return std::filesystem::path(*home) / ".config" / "autostart";
    return {};
}

UserFolders user_folders_for(const EnvironmentLookup& lookup) {
    const auto absolute = [&](std::string_view name) -> std::optional<std::filesystem::path> {
        // An empty name means that there is no such variable to ask for; private_downloads uses
        // this to start at its XDG variable.
        if (name.empty()) return std::nullopt;
        auto text = lookup(name);
        if (!text || !text->starts_with('/')) return std::nullopt;
        return std::filesystem::path(*text);
    };
    // Tries the Windows variable, then the XDG one, then a folder under HOME. With LOCALAPPDATA
    // unset, XDG_DATA_HOME "data" and HOME "/home/u", the relative value is passed over and the
    // result is "/home/u/.local/share". The last argument must be relative, since joining an
    // absolute path would discard HOME.
    const auto first = [&](std::string_view name, std::string_view xdg_name,
                           std::string_view under_home) -> std::optional<std::filesystem::path> {
        if (auto folder = absolute(name)) return folder;
        if (auto folder = absolute(xdg_name)) return folder;
        if (auto home = absolute("HOME")) return *home / under_home;
        return std::nullopt;
    };
    // The first two are shared base folders without the program's name; just the downloads folder
    // gets "norvel" appended.
    UserFolders folders;
    folders.local_app_data = first("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share");
    folders.roaming_app_data = first("APPDATA", "XDG_CONFIG_HOME", ".config");
    // Windows keeps downloads in the user's own temporary folder; the shared /tmp is no counterpart.
    if (auto cache = first({}, "XDG_CACHE_HOME", ".cache")) folders.private_downloads = *cache / "norvel";
    return folders;
}

std::optional<std::filesystem::path> profile_folder_for(std::optional<std::string_view> user_profile,
                                                        std::optional<std::string_view> home) {
    // The order sets the priority. A relative USERPROFILE does not end the search, so HOME still
    // gets its turn.
    for (const auto& value : {user_profile, home}) {
        if (!value || value->empty()) continue;
        std::filesystem::path folder(*value);
        if (folder.is_absolute()) return folder;
    }
    return std::nullopt;
}

std::string windows_folder_for(std::optional<std::string_view> system_root, std::optional<std::string_view> windir) {
    for (const auto& value : {system_root, windir}) {
        // Any text that is not empty is accepted here, with no test for an absolute path.
        if (value && !value->empty()) return std::string(*value);
    }
    return "C:\\Windows";
}

std::filesystem::path temp_folder_for(std::optional<std::string_view> tmpdir) {
    if (tmpdir && !tmpdir->empty() && std::filesystem::path(*tmpdir).is_absolute()) return std::filesystem::path(*tmpdir);
    return "/tmp";
}

std::string parse_download_host(std::optional<std::string_view> value, std::string_view fallback) {
    if (!value || value->empty()) return std::string(fallback);
    const std::string_view text = *value;
    const auto colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    const auto is_host_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    };
    // all_of is true for an empty range, so the host here and the port below each need their own
    // test for empty text.
    bool valid = !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), is_host_char);
    if (colon != std::string_view::npos) {
        const std::string_view port = text.substr(colon + 1);
        valid = valid && !port.empty() && port.size() <= 5 &&
                std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    // The text is kept or rejected as a whole: a bad port also discards a good host. The fallback
    // is returned unchecked.
    return valid ? std::string(text) : std::string(fallback);
}

std::string parse_sha256_setting(std::optional<std::string_view> value) {
    if (!value || value->size() != 64) return {};
    // Upper-case digits are rejected, not lowered, so the value must already be in lower case.
    const bool hex = std::all_of(value->begin(), value->end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? std::string(*value) : std::string();
}

std::filesystem::path instance_folder_for(std::optional<std::string_view> runtime_dir,
                                          std::optional<std::string_view> state_home,
                                          std::optional<std::string_view> home) {
    if (runtime_dir && runtime_dir->starts_with('/')) return std::filesystem::path(*runtime_dir) / "norvel";
    // The fallback follows the log folder's own rules: with HOME "/home/u" alone it gives
    // "/home/u/.local/state/norvel/run".
    auto state = log_folder_for(state_home, home);
    // Without this test an unknown log folder would give the relative path "run", inside the
    // working directory.
    if (state.empty()) return {};
    return state / "run";
}

bool parse_switch(std::optional<std::string_view> value) {
    if (!value) return false;
    // Nothing is trimmed, so "ON" switches on but "on " with a trailing space does not.
    const std::string text = ascii_lower(*value);
    return text == "1" || text == "true" || text == "yes" || text == "on";
}

}  // namespace norvel
