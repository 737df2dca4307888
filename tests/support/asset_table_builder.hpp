#pragma once

// A small hand-made asset table, Brotli-compressed as the build's generator does; its storage
// lives as long as the builder.

#include "shell/assets.hpp"

#include <deque>
#include <string>
#include <vector>

namespace norvel::test {

class AssetTableBuilder {
public:
    void add(std::string key, std::string type, std::string content);
    // An entry whose bytes do not decompress.
    void add_broken(std::string key);
    void add_global_hash(CspHashKind kind, std::string source);
    void add_page_hash(std::string page, CspHashKind kind, std::string source);

    // The table, entries sorted by key; valid until the next add.
    const AssetTable& table();

private:
    std::deque<std::string> m_keys;
    std::deque<std::string> m_types;
    std::deque<std::string> m_blobs;
    std::deque<std::string> m_sources;
    std::deque<std::vector<CspHash>> m_page_lists;
    std::vector<AssetEntry> m_entries;
    std::vector<CspHash> m_global;
    std::vector<PageHashes> m_pages;
    AssetTable m_table;
};

// `bytes` compressed with Brotli at the default quality.
[[nodiscard]] std::string brotli_compress(std::string_view bytes);

}  // namespace norvel::test
