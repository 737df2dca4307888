// Asset path resolution: the asset scheme's request path (still percent-encoded, with query and
// fragment) looked up in a small table. The first byte picks a table with or without the main
// page; the rest is the path.

#include "fuzz_target.hpp"
#include "shell/assets.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace norvel;

// Both tables are filled from the same seven sources and differ only in whether "/index.html" is
// among them.
struct Fixture {
    std::vector<std::string> compressed;
    std::vector<AssetEntry> with_index;
    std::vector<AssetEntry> without_index;
};

// The buffer starts at the encoder's upper bound plus 16 bytes. `size` goes in as that capacity
// and comes back as the bytes written, which is what the string is then cut to.
std::string compress(std::string_view text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        fuzz::fail("could not build the fixture");
    }
    out.resize(size);
    return out;
}

const Fixture& fixture() {
    // Built on the first call and kept for the life of the process, so later inputs don't pay for
    // the compression again.
    static const Fixture built = [] {
        struct Source {
            std::string_view key;
            std::string_view type;
            std::string_view text;
        };
        // In key order, as the generated table is.
        constexpr std::array<Source, 7> sources{{
            {"/a b.txt", "text/plain", "space"},
            {"/assets/main-1a2b.js", "text/javascript", "export {};"},
            {"/broken.bin", "application/octet-stream", ""},
            {"/docs/index.html", "text/html", "<p>docs</p>"},
            {"/index.html", "text/html",
             "<script nonce=\"__NORVEL_SCRIPT_NONCE__\"></script><style nonce=\"__NORVEL_STYLE_NONCE__\"></style>"},
            {"/overlay.html", "text/html", "<main>overlay</main>"},
            {"/%41.txt", "text/plain", "encoded key"},
        }};
        Fixture f;
        f.compressed.reserve(sources.size());
        // Every body is stored before the loop below builds an entry from one, so no later
        // push_back can move a string already handed to an entry.
        for (const auto& source : sources) {
            f.compressed.push_back(source.key == "/broken.bin" ? std::string("not brotli") : compress(source.text));
        }
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // The last value is the length of the uncompressed text, 5 for "space".
            AssetEntry entry{sources[i].key, sources[i].type, f.compressed[i], sources[i].text.size()};
            // The source text is empty and would give 0; the body that cannot be decompressed gets
            // a non-zero declared size instead.
            if (sources[i].key == "/broken.bin") entry.size = 4;
            f.with_index.push_back(entry);
            if (sources[i].key != "/index.html") f.without_index.push_back(entry);
        }
        // '%' sorts before every letter, so "/%41.txt", listed last above, moves to the front of
        // both tables.
        auto by_key = [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; };
        std::sort(f.with_index.begin(), f.with_index.end(), by_key);
        std::sort(f.without_index.begin(), f.without_index.end(), by_key);
        return f;
    }();
    return built;
}

constexpr std::array<CspHash, 1> k_hashes{{{CspHashKind::script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"}}};
// Hashes are listed for the overlay page alone, and both tables carry them.
constexpr std::array<PageHashes, 1> k_page_hashes{{{"/overlay.html", k_hashes}}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Fixture& f = fixture();
    // An even first byte picks the table with the main page, an odd one the table without it.
    const bool has_index = (data[0] & 1) == 0;
    AssetTable table;
    table.entries = has_index ? std::span<const AssetEntry>(f.with_index) : std::span<const AssetEntry>(f.without_index);
    table.page_hashes = k_page_hashes;

    const auto response = serve_asset(table, "default-src 'self'; script-src 'self'", fuzz::as_text(data + 1, size - 1));
    switch (response.status) {
        case 200:
            if (response.content_type.empty()) fuzz::fail("served without a content type");
            // The main page's text holds a script and a style placeholder, and neither may survive
            // into a served body.
            if (response.body.find("__NORVEL_") != std::string::npos) fuzz::fail("a nonce placeholder was served");
            break;
        case 404:
            // With a main page in the table, a path that matches nothing must still not end in
            // 404.
            if (has_index) fuzz::fail("not found although the main page exists");
            break;
        case 500:
            // Only the entry whose body is not brotli may fail, and the message names its key
            // however the request spelled the path.
            if (response.body != "could not decompress asset: /broken.bin") fuzz::fail("unexpected server error");
            break;
        default: fuzz::fail("unexpected status");
    }
    return 0;
}
