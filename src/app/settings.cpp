#include "app/settings.hpp"

#include <algorithm>

namespace norvel {

Settings read_settings(const EnvironmentLookup& lookup) {
    const auto value = [&](std::string_view name) { return lookup(name); };
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    Settings settings;
    settings.connector_url = parse_connector_url(view(value(connector_url_variable)));
    settings.start_view = parse_start_view(view(value(start_view_variable)));
    settings.traced_replies = parse_reply_trace(view(value(trace_replies_variable)));
    settings.log_folder = log_folder_for(view(value("XDG_STATE_HOME")), view(value("HOME")));
    settings.instance_folder =
        instance_folder_for(view(value("XDG_RUNTIME_DIR")), view(value("XDG_STATE_HOME")), view(value("HOME")));
    settings.developer_tools = parse_switch(view(value(developer_tools_variable)));
    return settings;
}

std::string parse_connector_url(std::optional<std::string_view> value) {
    std::string url = value && !value->empty() ? std::string(*value) : std::string(default_connector_base_url);
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    return url;
}

namespace {

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

}  // namespace

std::optional<std::string> parse_start_view(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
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
        const std::string_view name = rest.substr(0, comma);
        if (std::find(std::begin(traceable_commands), std::end(traceable_commands), name) !=
            std::end(traceable_commands))
            names.emplace(name);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

std::filesystem::path log_folder_for(std::optional<std::string_view> state_home, std::optional<std::string_view> home) {
    // The base directory specification ignores relative paths.
    if (state_home && state_home->starts_with('/')) return std::filesystem::path(*state_home) / "norvel";
    if (home && home->starts_with('/')) return std::filesystem::path(*home) / ".local" / "state" / "norvel";
    return {};
}

std::filesystem::path instance_folder_for(std::optional<std::string_view> runtime_dir,
                                          std::optional<std::string_view> state_home,
                                          std::optional<std::string_view> home) {
    if (runtime_dir && runtime_dir->starts_with('/')) return std::filesystem::path(*runtime_dir) / "norvel";
    auto state = log_folder_for(state_home, home);
    if (state.empty()) return {};
    return state / "run";
}

bool parse_switch(std::optional<std::string_view> value) {
    if (!value) return false;
    const std::string text = ascii_lower(*value);
    return text == "1" || text == "true" || text == "yes" || text == "on";
}

}  // namespace norvel
