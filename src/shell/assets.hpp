#pragma once

#include "platform/shell.hpp"  // AssetResponse, what the asset scheme answers

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norvel {

// One embedded file of the web front-end.
struct AssetEntry {
    std::string_view key;           // path from the site root, beginning with "/"
    std::string_view content_type;  // media type it is served with
    std::string_view brotli;        // its bytes compressed with Brotli
    std::size_t size = 0;           // its size once decompressed
};

enum class CspHashKind { script, style };

// A content-security hash source, e.g. "'sha256-<44 characters of Base64>'".
struct CspHash {
    CspHashKind kind = CspHashKind::script;
    std::string_view source;
};

// The hashes that one page adds to its policy.
struct PageHashes {
    std::string_view page;  // a key, e.g. "/overlay.html"
    std::span<const CspHash> hashes;
};

// The embedded files and their hash tables, fixed at build time. `entries` is sorted by key in
// byte order; `global_hashes` apply to every page.
struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const CspHash> global_hashes;
    std::span<const PageHashes> page_hashes;
    std::span<const std::uint8_t> window_icon_rgba;  // the default window icon, 32 x 32 RGBA, or empty
};

// Tokens in the pages that serving replaces with a fresh nonce on every load.
inline constexpr std::string_view style_nonce_placeholder = "__NORVEL_STYLE_NONCE__";
inline constexpr std::string_view script_nonce_placeholder = "__NORVEL_SCRIPT_NONCE__";

inline constexpr std::string_view csp_header = "Content-Security-Policy";

// The table that the build generates from the front-end; defined in the norvel_assets library.
[[nodiscard]] const AssetTable& embedded_asset_table();

// Any thread. The entry stored under `key` exactly, or null. Allocates nothing.
[[nodiscard]] const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

// Any thread. The bytes of `entry`, Brotli-decompressed, or none when they do not decode to
// exactly `entry.size` bytes. The resident pages of the compressed bytes are then given back to
// the system (release_pages): they are read again only when the asset is.
[[nodiscard]] std::optional<std::string> decode_asset(const AssetEntry& entry);

// Any thread. Serves `request_path` (the URI's path, still percent-encoded, e.g.
// "/assets/main-x.js"; a query or fragment is ignored) from `table`: a missing path falls back to
// path + ".html", path + "/index.html" and finally the main page. Pages carry `base_policy`
// completed with their hashes and fresh nonces as their Content-Security-Policy header. Status
// 404 ("asset not found: <path>") only when not even index.html exists; 500 for a broken entry.
[[nodiscard]] AssetResponse serve_asset(const AssetTable& table, std::string_view base_policy,
                                        std::string_view request_path);

}  // namespace norvel
