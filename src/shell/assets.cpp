/*
 * Answers page requests from a table of Brotli-compressed assets. A request path is cleaned, tried
 * against several keys by binary search, and the entry found is decompressed. For an HTML page,
 * nonces are written into the body and the same nonces, with the page's hashes, into the policy
 * header; the two have to match, or the browser refuses the blocks concerned. Failures come back
 * as plain-text responses with status 404 or 500.
 */
#include "shell/assets.hpp"

#include "common/crypto.hpp"
#include "common/memory.hpp"
#include "common/text.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace norvel {
namespace {

// Compares `key` with the concatenation `head` + `tail` without building it.
int compare_joined(std::string_view key, std::string_view head, std::string_view tail) {
    // Only the part both texts have is compared first. For key "/index.html", head "/" and tail
    // "index.html", one character matches here and the remaining ten are compared with the tail.
    const std::size_t in_head = std::min(key.size(), head.size());
    if (int order = key.substr(0, in_head).compare(head.substr(0, in_head)); order != 0) {
        return order;
    }
    // The key ended inside the head, so it sorts first. Without this, "/a" against head "/about"
    // and an empty tail would compare empty with empty and count as equal.
    if (key.size() < head.size()) {
        return -1;
    }
    return key.substr(in_head).compare(tail);
}

const AssetEntry* find_joined(const AssetTable& table, std::string_view head, std::string_view tail) {
    const auto entries = table.entries;
    // The binary search needs the entries sorted by key in plain character order; in an unsorted
    // table it can miss a key that is there.
    const auto found = std::partition_point(entries.begin(), entries.end(), [&](const AssetEntry& entry) {
        return compare_joined(entry.key, head, tail) < 0;
    });
    // The search yields the first key not below the wanted one, which may be a different key, so
    // equality is tested separately.
    if (found == entries.end() || compare_joined(found->key, head, tail) != 0) {
        return nullptr;
    }
    return &*found;
}

AssetResponse failure(int status, std::string message) {
    AssetResponse response;
    response.status = status;
    response.content_type = "text/plain";
    response.body = std::move(message);
    return response;
}

// A fresh nonce: a secure random unsigned 64-bit number in decimal.
std::optional<std::string> draw_nonce() {
    auto value = random_u64();
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    auto words = [](std::string_view text) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            std::size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
            if (end > i) out.emplace_back(text.substr(i, end - i));
            i = end;
        }
        return out;
    };
    while (!policy.empty()) {
        const std::size_t semicolon = policy.find(';');
        // Without a semicolon, npos makes substr take the whole rest, and the next line then
        // empties `policy` to end the loop.
        auto tokens = words(policy.substr(0, semicolon));
        policy = semicolon == std::string_view::npos ? std::string_view{} : policy.substr(semicolon + 1);
        // Empty pieces, as after a closing ";" or between two, would have no name to take.
        if (tokens.empty()) continue;
        Directive directive{std::move(tokens.front()), {}};
        directive.sources.assign(std::make_move_iterator(tokens.begin() + 1), std::make_move_iterator(tokens.end()));
        directives.push_back(std::move(directive));
    }
    return directives;
}

std::string write_policy(const std::vector<Directive>& directives) {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

// Replaces every `placeholder` in `page` with its own fresh nonce, then adds "'self'" (when
// missing), the nonces and `hashes` to the directive `name`, creating it when needed. Nothing
// changes when there are neither nonces nor hashes.
bool complete_directive(std::vector<Directive>& policy, std::string& page, std::string_view name,
                        std::string_view placeholder, const std::vector<std::string_view>& hashes) {
    std::vector<std::string> nonces;
    // The search goes on behind the inserted number, and each occurrence gets a nonce of its own.
    for (std::size_t at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
        auto nonce = draw_nonce();
        // The page may be partly rewritten at this point, so the caller has to discard it, as
        // serve_asset does by answering 500.
        if (!nonce) return false;
        page.replace(at, placeholder.size(), *nonce);
        at += nonce->size();
        nonces.push_back(std::move(*nonce));
    }
    if (nonces.empty() && hashes.empty()) return true;

    auto directive = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
    if (directive == policy.end()) {
        policy.push_back(Directive{std::string(name), {}});
        // push_back can move the elements and invalidate iterators, so the position is taken again
        // from the end.
        directive = policy.end() - 1;
    }
    auto& sources = directive->sources;
    // A script-src or style-src replaces default-src for its kind of content. A directive created
    // here therefore has to name 'self' itself, or the page's own files would be blocked.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
        sources.emplace_back("'self'");
    }
    // Once a directive lists a nonce or hash, browsers ignore 'unsafe-inline' in it, and an inline
    // block needs a matching nonce or hash to apply.
    for (const auto& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
    for (const auto hash : hashes) sources.emplace_back(hash);
    return true;
}

}  // namespace

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
    return find_joined(table, key, {});
}

std::optional<std::string> decode_asset(const AssetEntry& entry) {
    std::string bytes(entry.size, '\0');
    // Holds the buffer's capacity on the way in and the number of bytes written on the way out.
    std::size_t decoded = entry.size;
    const auto result = BrotliDecoderDecompress(entry.brotli.size(),
                                                reinterpret_cast<const std::uint8_t*>(entry.brotli.data()),
                                                &decoded, reinterpret_cast<std::uint8_t*>(bytes.data()));
    // Both tests are needed: content longer than the recorded size fails to decode, while shorter
    // content succeeds with a smaller count.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
    // The compressed bytes lie in the program's image; a page is loaded once, or again when its
    // window reloads, so their pages go back to the system until the next read.
    release_pages(entry.brotli.data(), entry.brotli.size());
    return bytes;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view base_policy, std::string_view request_path) {
    // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the path.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    // "/settings/" becomes "settings", which is then tried as "/settings", "/settings.html" and
    // "/settings/index.html". A lone "/" becomes empty and asks for the start page.
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    // Keys begin with "/"; `path` does not.
    const AssetEntry* entry = find_joined(table, "/", path);
    if (!entry) entry = find_joined(table, "/" + path, ".html");
    if (!entry) entry = find_joined(table, "/" + path, "/index.html");
    // An unknown path gets the start page, so the 404 below is left for a table without
    // "/index.html".
    if (!entry) entry = find_asset(table, "/index.html");
    if (!entry) return failure(404, "asset not found: " + path);

    auto body = decode_asset(*entry);
    if (!body) return failure(500, "could not decompress asset: " + std::string(entry->key));
    AssetResponse response;
    response.content_type = std::string(entry->content_type);
    response.body = std::move(*body);

    if (entry->key.ends_with(".html")) {
        std::vector<std::string_view> script_hashes;
        std::vector<std::string_view> style_hashes;
        auto collect = [&](std::span<const CspHash> hashes) {
            for (const auto& hash : hashes) {
                (hash.kind == CspHashKind::script ? script_hashes : style_hashes).push_back(hash.source);
            }
        };
        collect(table.global_hashes);
        for (const auto& page : table.page_hashes) {
            // Compared with the key that was found, not with the requested path: a request for
            // "/settings" may have led to "/settings.html".
            if (page.page == entry->key) collect(page.hashes);
        }
        auto policy = parse_policy(base_policy);
        // Both calls edit the same body and policy, so the header is written only after the second
        // one has added its nonces.
        if (!complete_directive(policy, response.body, "script-src", script_nonce_placeholder, script_hashes) ||
            !complete_directive(policy, response.body, "style-src", style_nonce_placeholder, style_hashes)) {
            return failure(500, "could not draw a nonce for " + std::string(entry->key));
        }
        response.headers.emplace_back(csp_header, write_policy(policy));
    }
    return response;
}

}  // namespace norvel
