/*
 * Builds an asset table in memory for tests. Each add stores its strings in deques and appends a
 * record that refers to them; appending to a deque leaves its existing elements in place, so
 * earlier records stay valid. table() then sorts the entries and joins the lists into one table.
 */
#include "support/asset_table_builder.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace norvel::test {

std::string brotli_compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    // Holds the buffer's capacity going in and the compressed length coming out, to which the
    // string is then cut.
    std::size_t size = out.size();
    const bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                          reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (!ok) throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

void AssetTableBuilder::add(std::string key, std::string type, std::string content) {
    m_keys.push_back(std::move(key));
    m_types.push_back(std::move(type));
    m_blobs.push_back(brotli_compress(content));
    // The last field is the length of the uncompressed content, not of the blob.
    m_entries.push_back(AssetEntry{m_keys.back(), m_types.back(), m_blobs.back(), content.size()});
}

void AssetTableBuilder::add_broken(std::string key) {
    m_keys.push_back(std::move(key));
    m_blobs.emplace_back("not brotli at all");
    m_entries.push_back(AssetEntry{m_keys.back(), "text/javascript", m_blobs.back(), 100});
}

void AssetTableBuilder::add_global_hash(CspHashKind kind, std::string source) {
    m_sources.push_back(std::move(source));
    m_global.push_back(CspHash{kind, m_sources.back()});
}

void AssetTableBuilder::add_page_hash(std::string page, CspHashKind kind, std::string source) {
    m_sources.push_back(std::move(source));
    // Makes a list of one hash, so two calls for the same page give two separate page records.
    m_page_lists.emplace_back(1, CspHash{kind, m_sources.back()});
    m_keys.push_back(std::move(page));
    m_pages.push_back(PageHashes{m_keys.back(), m_page_lists.back()});
}

const AssetTable& AssetTableBuilder::table() {
    // Sorting moves only the records; the strings they refer to stay where they are.
    std::sort(m_entries.begin(), m_entries.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
    m_table = AssetTable{m_entries, m_global, m_pages, {}};
    return m_table;
}

}  // namespace norvel::test
