/*
 * Reads and changes the connector's configuration by fetching the whole JSON document, editing it
 * in memory and posting it back. The commands that change it check their arguments first, wrap the
 * edit in a ConfigChange and give it to run_cycle, which runs the blocking read, edit and post
 * through m_cycles. Plain reads and the file dialog need no such ordering and go straight to
 * run_blocking. Failures travel up as strings in std::expected.
 */
#include "connector/connector_config.hpp"

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace norvel {
namespace {

using nlohmann::json;

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// The connector's answer as the configuration commands read it, for the GET and the POST alike.
std::expected<json, std::string> config_answer(std::expected<HttpResponse, std::string> response) {
    if (!response) return failure(config_could_not_reach);
    // Tested before the general status check, which would otherwise report a 404 as
    // could_not_reach.
    if (response->status == 404) return failure(config_requires_update);
    if (!response->is_success()) return failure(config_could_not_reach);
    auto document = parse_json(response->body);
    if (!document) return failure(config_could_not_reach);
    return std::move(*document);
}

// Returns a pointer into the document, valid only while that member stays in place, or null for a
// wrong shape such as [] or {"providers": 3}. It looks up with find because operator[] would add a
// null member to a document that is about to be rejected.
json* providers_object(json& document) {
    if (!document.is_object()) return nullptr;
    auto found = document.find("providers");
    if (found == document.end() || !found->is_object()) return nullptr;
    return &*found;
}

// The member `key` of `parent`, made an empty object when it is missing or not an object.
json& object_member(json& parent, const std::string& key) {
    // operator[] adds a missing key with a null value, so the one test below covers missing, null
    // and wrongly typed members: {"x": 5} becomes {"x": {}}. The parent must be an object or null,
    // or operator[] throws.
    json& value = parent[key];
    if (!value.is_object()) value = json::object();
    return value;
}

// Judges only the character that starts at this byte, so the caller visits every index. C2 85
// (U+0085) is a control character, while C2 A0 (a no-break space) is not.
bool is_control_character(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    return byte == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

}  // namespace

std::expected<json, std::string> read_connector_config(HttpClient& client, const std::string& base_url) {
    HttpRequest request;
    request.url = base_url + std::string(connector_config_path);
    request.headers = {{"Accept", "application/json"}};
    request.max_body_bytes = max_config_bytes;
    return config_answer(client.send(request));
}

std::expected<void, std::string> apply_provider_enabled_changes(json& document,
                                                                 std::span<const std::pair<ProviderId, bool>> changes) {
    json* providers = providers_object(document);
    if (providers == nullptr) return failure(config_could_not_reach);
    // Sets one member and leaves the provider's others alone; an id listed twice ends with its
    // last flag.
    for (const auto& [id, enabled] : changes) object_member(*providers, id)["enabled"] = enabled;
    return {};
}

std::expected<void, std::string> apply_desktop_app_path(json& document, const ProviderId& provider,
                                                        const std::optional<std::string>& path) {
    // The providers object is required even though only desktopApps changes, so desktopApps is
    // never added to a document of another shape.
    if (providers_object(document) == nullptr) return failure(config_could_not_reach);
    json& apps = object_member(document, "desktopApps");
    // Assigns the provider's entry as a whole; a cleared path is stored as an explicit null rather
    // than by removing the entry.
    apps[provider] = json{{"path", path ? json(*path) : json(nullptr)}};
    return {};
}

std::expected<std::optional<std::string>, std::string> normalize_desktop_app_path(const std::optional<std::string>& path) {
    if (!path) return std::optional<std::string>{};
    const std::string_view trimmed = trim_white_space(*path);
    if (trimmed.empty()) return std::optional<std::string>{};
    // Measured after trimming, so 4096 bytes of path with spaces around them still pass.
    if (trimmed.size() > max_desktop_app_path_bytes) return failure("invalid path");
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (is_control_character(trimmed, i)) return failure("invalid path");
    }
    return std::optional<std::string>(trimmed);
}

std::expected<json, std::string> change_connector_config(const std::string& base_url, const ConfigChange& change) {
    auto client = HttpClient::loopback(config_change_timeout);
    if (!client) return std::unexpected(std::move(client.error()));
    auto document = read_connector_config(*client, base_url);
    if (!document) return document;
    if (auto changed = change(*document); !changed) return std::unexpected(std::move(changed.error()));

    HttpRequest request;
    request.method = "POST";
    request.url = base_url + std::string(connector_config_path);
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // The optional body must hold a string before append_json can write into it.
    request.body.emplace();
    append_json(*request.body, *document);
    request.max_body_bytes = max_config_bytes;
    // What the caller gets is the connector's reply to the post, not the document that was sent.
    return config_answer(client->send(request));
}

std::expected<std::optional<std::string>, std::string> pick_desktop_app_path(FileDialog& dialog,
                                                                             const std::optional<std::string>& start_folder) {
    FileDialogOptions options;
    options.title = std::string(desktop_app_dialog_title);
    options.filters = {{"Applications", {"exe", "lnk"}}};
    options.start_folder = start_folder;
    auto chosen = dialog.pick_file(options);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    // Cancelling is a success without a value, which keeps it apart from a dialog that failed.
    if (!*chosen) return std::optional<std::string>{};
    // Invalid UTF-8 in the chosen path becomes U+FFFD, so the result is valid text for JSON.
    return std::optional<std::string>(decode_utf8_lossy(**chosen));
}

asio::awaitable<std::expected<json, std::string>> ConnectorConfigCommands::get_provider_config(Runtime& runtime,
                                                                                              std::string base_url) {
    // The closure owns the address and makes its own client, so the blocking work shares nothing
    // with this coroutine's locals.
    auto read = [base_url = std::move(base_url)]() -> std::expected<json, std::string> {
        auto client = HttpClient::loopback(config_read_timeout);
        if (!client) return std::unexpected(std::move(client.error()));
        return read_connector_config(*client, base_url);
    };
    auto document = co_await runtime.run_blocking(std::move(read));
    if (!document) co_return std::unexpected(std::move(document.error()));
    co_return std::move(*document);
}

asio::awaitable<std::expected<json, std::string>> ConnectorConfigCommands::write_connector_config(
    Runtime& runtime, std::string base_url, std::vector<std::pair<std::string, bool>> changes) {
    // The whole list is checked at once, so one bad id stops the change before any pair is
    // applied.
    auto checked = check_provider_id_list(changes);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    ConfigChange change = [pairs = std::move(*checked)](json& document) {
        return apply_provider_enabled_changes(document, pairs);
    };
    auto answer = co_await run_cycle(runtime, std::move(base_url), std::move(change));
    co_return answer;
}

asio::awaitable<std::expected<json, std::string>> ConnectorConfigCommands::set_desktop_app_path(
    Runtime& runtime, std::string base_url, std::string provider, std::optional<std::string> path) {
    auto id = parse_provider_id(provider);
    if (!id) co_return std::unexpected(std::move(id.error()));
    auto normalized = normalize_desktop_app_path(path);
    if (!normalized) co_return std::unexpected(std::move(normalized.error()));
    // The change owns the checked id and path, because it runs later, after the document has been
    // read.
    ConfigChange change = [id = std::move(*id), path = std::move(*normalized)](json& document) {
        return apply_desktop_app_path(document, id, path);
    };
    auto answer = co_await run_cycle(runtime, std::move(base_url), std::move(change));
    co_return answer;
}

// Without the queue, two changes could both read the same document, and the second post would undo
// the first: one enables a provider, the other posts its older copy with that provider still off.
// The queue belongs to this object, so cycles of separate objects are not ordered against each
// other.
asio::awaitable<std::expected<json, std::string>> ConnectorConfigCommands::run_cycle(Runtime& runtime,
                                                                                    std::string base_url,
                                                                                    ConfigChange change) {
    auto cycle = [base_url = std::move(base_url), change = std::move(change)] {
        return change_connector_config(base_url, change);
    };
    auto answer = co_await m_cycles.run(runtime, std::move(cycle));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return std::move(*answer);
}

asio::awaitable<std::expected<std::optional<std::string>, std::string>> choose_desktop_app(
    Runtime& runtime, FileDialog& dialog, std::optional<std::string> start_folder, std::string provider) {
    // The id serves only as a gate here: neither the dialog nor its result depends on the
    // provider.
    if (auto id = parse_provider_id(provider); !id) co_return std::unexpected(std::move(id.error()));
    // The dialog is captured by reference and must outlive the blocking work; the folder is moved
    // in.
    auto pick = [&dialog, start_folder = std::move(start_folder)] { return pick_desktop_app_path(dialog, start_folder); };
    auto chosen = co_await runtime.run_blocking(std::move(pick));
    if (!chosen) co_return std::unexpected(std::move(chosen.error()));
    co_return std::move(*chosen);
}

}  // namespace norvel
