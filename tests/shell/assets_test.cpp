/*
 * Checks how a request path becomes a response: the path is resolved to a table entry, the body is
 * decompressed, and a page also gets its nonces and its completed content security policy. The
 * first group of tests builds small tables with AssetTableBuilder, so exact bodies and policies
 * can be written out. The second group, compiled only with NORVEL_HAVE_ASSET_TABLE, inspects the
 * table embedded in the program. The parts depend on each other: a nonce written into a page must
 * also stand in the policy sent with it, and the hash of a script must fit the bytes actually
 * served.
 */
#include "shell/app_context.hpp"
#include "shell/assets.hpp"
#include "common/crypto.hpp"
#include "support/asset_table_builder.hpp"
#include "support/fake_connector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvel {
namespace {

using test::AssetTableBuilder;

// Has a style-src but no script-src, so the tests see both an existing directive being extended
// and a missing one being added.
constexpr std::string_view base_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";

// Builds a policy source for a script text: the digest is taken over the exact bytes, so one
// changed space gives another source. The single quotes are part of the source.
std::string sha256_source(std::string_view text) {
    return "'sha256-" + base64_encode(sha256_digest(text)) + "'";
}

// Returns the first header whose name matches exactly, including case, or nothing. Tests that
// dereference the result directly rely on the response being a page.
std::optional<std::string> header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// Every "'nonce-...'" source of a policy, in order.
std::vector<std::string> nonces_in(const std::string& policy) {
    std::vector<std::string> found;
    const std::regex nonce("'nonce-([A-Za-z0-9+/=]+)'");
    // A default-constructed iterator marks the end of the matches; group 1 is the bare value
    // without the quotes and the prefix.
    for (auto it = std::sregex_iterator(policy.begin(), policy.end(), nonce); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// Holds no placeholder, so the policy for this page must name no nonce.
constexpr std::string_view index_page = "<!doctype html><title>main page</title>";
// The style element asks for a nonce, while the script carries none and is allowed by the page
// hash added in SetUp.
constexpr std::string_view overlay_page =
    "<style nonce=\"__NORVEL_STYLE_NONCE__\">body{}</style><script>run()</script>";

// A small site that is rebuilt for each test, with one entry for each case the tests need: pages,
// a script, an image, a font and a key with a space. Tests reach it through serve, which always
// applies base_policy, or look at the table directly.
class assets_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_small.add("/index.html", "text/html", std::string(index_page));
        m_small.add("/overlay.html", "text/html", std::string(overlay_page));
        m_small.add("/guide.html", "text/html", "guide page");
        m_small.add("/docs/index.html", "text/html", "docs index");
        m_small.add("/assets/main-AbCd_-12.js", "text/javascript", "main script");
        // The first eight bytes hold CR LF and a byte above 0x7f, which any treatment as text
        // would be likely to damage.
        m_small.add("/assets/logo-XyZ98765.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
        m_small.add("/fonts/PretendardVariable.woff2", "application/font-woff", "wOF2font");
        // The key holds a real space, whereas a request writes it as %20, so serving it needs the
        // path to be decoded first.
        m_small.add("/odd name.txt", "text/plain", "spaced");
        // A global hash goes into the policy of each page, while the next one belongs to the
        // overlay page alone.
        m_small.add_global_hash(CspHashKind::script, "'sha256-MAIN'");
        m_small.add_page_hash("/overlay.html", CspHashKind::script, "'sha256-OVERLAY'");
    }

    AssetResponse serve(std::string_view path) { return serve_asset(m_small.table(), base_policy, path); }

    AssetTableBuilder m_small;
};

// The resolution cases shared with the browser tests' server (tests/fixtures/asset-paths.json).
TEST(assets, request_paths_resolve_with_fallbacks) {
    const auto table_file = nlohmann::json::parse(test::read_text_file(test::fixture_path("asset-paths.json")));
    AssetTableBuilder site;
    std::map<std::string, std::string> types;
    for (const auto& entry : table_file.at("keys")) {
        const std::string key = entry.at("key");
        types[key] = entry.at("type");
        // Each body names its own key, so a response shows which entry was chosen, whatever path
        // was asked for.
        site.add(key, entry.at("type"), "content of " + key);
    }
    const AssetTable& table = site.table();
    // Guards against a fixture file that was emptied or cut short, with which the loop below would
    // pass without testing much.
    ASSERT_GE(table_file.at("cases").size(), 20u);
    for (const auto& c : table_file.at("cases")) {
        const std::string why = c.at("why");
        SCOPED_TRACE(why);
        const std::string key = c.at("key");
        const auto response = serve_asset(table, base_policy, c.at("path").get<std::string>());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "content of " + key);
        EXPECT_EQ(response.content_type, types[key]);
    }
}

TEST_F(assets_fixture, binary_bytes_survive) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    const auto response = serve("/assets/logo-XyZ98765.png");
    EXPECT_EQ(response.body, png);
    EXPECT_EQ(response.content_type, "image/png");
}

// The lookup itself has no fallbacks: a key cut short, a trailing slash, a missing leading slash
// and an empty key all give null. Turning a request such as "/" into a key is the work of
// serve_asset.
TEST_F(assets_fixture, find_asset_matches_whole_keys_only) {
    const auto& table = m_small.table();
    ASSERT_NE(find_asset(table, "/index.html"), nullptr);
    EXPECT_EQ(find_asset(table, "/index.html")->key, "/index.html");
    EXPECT_EQ(find_asset(table, "/index.htm"), nullptr);
    EXPECT_EQ(find_asset(table, "/index.html/"), nullptr);
    EXPECT_EQ(find_asset(table, "index.html"), nullptr);
    EXPECT_EQ(find_asset(table, ""), nullptr);
}

TEST_F(assets_fixture, pages_carry_the_completed_policy_and_other_files_none) {
    const auto index = serve("/");
    // The base has no script-src, so one is appended with 'self' first and the global hash after
    // it.
    EXPECT_EQ(header(index, csp_header),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-MAIN'");

    const auto overlay = serve("/overlay.html");
    const auto policy = header(overlay, csp_header);
    ASSERT_TRUE(policy);
    const auto nonces = nonces_in(*policy);
    ASSERT_EQ(nonces.size(), 1U);
    // The nonce joins the end of the existing style-src, and in script-src the page's own hash
    // follows the global one.
    EXPECT_EQ(*policy, "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-" + nonces[0] +
                           "'; script-src 'self' 'sha256-MAIN' 'sha256-OVERLAY'");
    // The body must carry the very nonce the policy names, or the browser would refuse the style
    // element. The rest of the page stays as it was.
    EXPECT_EQ(overlay.body, "<style nonce=\"" + nonces[0] + "\">body{}</style><script>run()</script>");

    for (const auto path : {"/assets/main-AbCd_-12.js", "/assets/logo-XyZ98765.png", "/odd%20name.txt"}) {
        SCOPED_TRACE(path);
        // Files that are not pages get no headers at all, not merely no policy.
        EXPECT_TRUE(serve(path).headers.empty());
    }
}

TEST_F(assets_fixture, each_load_draws_fresh_nonces) {
    std::set<std::string> seen;
    for (int load = 0; load < 20; ++load) {
        const auto response = serve("/overlay.html");
        // The policy is read back from the response, since the nonce is drawn while serving and
        // cannot be known beforehand.
        const auto nonces = nonces_in(*header(response, csp_header));
        ASSERT_EQ(nonces.size(), 1U);
        EXPECT_TRUE(std::all_of(nonces[0].begin(), nonces[0].end(), [](char c) { return c >= '0' && c <= '9'; }))
            << "an unsigned 64-bit number in decimal: " << nonces[0];
        // The largest unsigned 64-bit number, 18446744073709551615, has 20 digits.
        EXPECT_LE(nonces[0].size(), 20U);
        EXPECT_EQ(response.body.find(style_nonce_placeholder), std::string::npos);
        // Inserting into a set reports false for a value already present, which makes a repeated
        // nonce visible.
        EXPECT_TRUE(seen.insert(nonces[0]).second) << "nonce repeated on load " << load;
    }
}

TEST(assets, every_placeholder_gets_its_own_nonce_in_its_directive) {
    AssetTableBuilder small;
    small.add("/index.html", "text/html",
              "<style nonce=\"__NORVEL_STYLE_NONCE__\"></style><style nonce=\"__NORVEL_STYLE_NONCE__\"></style>"
              "<script nonce=\"__NORVEL_SCRIPT_NONCE__\"></script>");
    small.add_page_hash("/index.html", CspHashKind::style, "'sha256-STYLE'");
    // No style-src in the base: it is created with 'self' first.
    const auto response = serve_asset(small.table(), "default-src 'self'", "/");
    const auto policy = *header(response, csp_header);
    const auto nonces = nonces_in(policy);
    // The nonces are listed in policy order, not page order. script-src comes first in the policy,
    // so index 0 belongs to the script although it stands last in the page; 1 and 2 are the style
    // elements in page order.
    ASSERT_EQ(nonces.size(), 3U);
    // Both style elements hold the same placeholder text, so this fails if one value is put in for
    // all of its occurrences at once.
    EXPECT_NE(nonces[0], nonces[1]);
    // In style-src the nonces come before the page hash, and the hash is listed although the base
    // had no such directive.
    EXPECT_EQ(policy, "default-src 'self'; script-src 'self' 'nonce-" + nonces[0] + "'; style-src 'self' 'nonce-" +
                          nonces[1] + "' 'nonce-" + nonces[2] + "' 'sha256-STYLE'");
    EXPECT_EQ(response.body, "<style nonce=\"" + nonces[1] + "\"></style><style nonce=\"" + nonces[2] +
                                 "\"></style><script nonce=\"" + nonces[0] + "\"></script>");
}

TEST(assets, failures_are_reported_not_served) {
    AssetTableBuilder without_index;
    without_index.add("/overlay.html", "text/html", "overlay");
    // With no /index.html in the table there is no main page to fall back on, so the path really
    // fails.
    const auto missing = serve_asset(without_index.table(), base_policy, "/nothing/here%21");
    EXPECT_EQ(missing.status, 404);
    // The message shows the decoded path without its leading slash: "/nothing/here%21" becomes
    // "nothing/here!".
    EXPECT_EQ(missing.body, "asset not found: nothing/here!");
    EXPECT_TRUE(missing.headers.empty());

    AssetTableBuilder broken;
    broken.add("/index.html", "text/html", "main");
    broken.add_broken("/assets/broken.js");
    // The entry is found but cannot be unpacked. The main page exists in this table, yet it must
    // not be served in its place, and the message gives the full key, slash included.
    const auto corrupt = serve_asset(broken.table(), base_policy, "/assets/broken.js");
    EXPECT_EQ(corrupt.status, 500);
    EXPECT_EQ(corrupt.body, "could not decompress asset: /assets/broken.js");
}

TEST(assets, app_context_serves_under_its_policy) {
    AssetTableBuilder small;
    small.add("/index.html", "text/html", "main");
    small.add_global_hash(CspHashKind::script, "'sha256-MAIN'");
    // The context keeps a pointer to the table, so the builder has to stay alive until the
    // response has been served.
    const auto context = build_app_context(small.table());
    const auto response = serve_app_asset(context, "/");
    EXPECT_EQ(response.body, "main");
    // The base policy is taken from the context here, and the script-src is added behind its last
    // directive.
    EXPECT_EQ(header(response, csp_header), context.security.content_security_policy + "; script-src 'self' 'sha256-MAIN'");
}

#if NORVEL_HAVE_ASSET_TABLE

// The inline script texts of a page, between the opening and the closing tag.
std::vector<std::string> inline_scripts(const std::string& page) {
    std::vector<std::string> found;
    // Matches script tags without attributes. [\s\S] is used because a dot does not match line
    // breaks, and the lazy *? stops at the first closing tag, so two scripts are not joined into
    // one.
    const std::regex script("<script>([\\s\\S]*?)</script>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), script); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

TEST(embedded_assets, holds_the_pages_font_and_main_script) {
    const auto& table = embedded_asset_table();
    // Equal neighbours also pass is_sorted, so this proves the order of the keys but not that each
    // is unique.
    ASSERT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                               [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; }));
    for (const auto key : {"/index.html", "/overlay.html", "/newstoast.html", "/fonts/Pretendard-LICENSE.txt"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(find_asset(table, key), nullptr);
    }
    const auto* font = find_asset(table, "/fonts/PretendardVariable.woff2");
    ASSERT_NE(font, nullptr);
    // The exact unpacked size, so another build of the font has to change this number too.
    EXPECT_EQ(font->size, 2'057'688U);
    EXPECT_EQ(font->content_type, "application/font-woff");

    // A name, a dash, eight characters and an extension. The eight may include dashes themselves:
    // in main-AbCd_-12.js the name is main and the eight are AbCd_-12.
    const std::regex hashed("/assets/[A-Za-z0-9_.-]+-[A-Za-z0-9_-]{8}\\.[a-z0-9]+");
    const std::pair<std::string_view, std::string_view> types[] = {
        {".js", "text/javascript"}, {".css", "text/css"}, {".html", "text/html"}, {".png", "image/png"}};
    for (const auto& entry : table.entries) {
        SCOPED_TRACE(std::string(entry.key));
        // Files outside this folder, such as the pages and the fonts, keep plain names and are
        // exempt.
        if (entry.key.starts_with("/assets/")) {
            EXPECT_TRUE(std::regex_match(std::string(entry.key), hashed));
        }
        for (const auto& [extension, type] : types) {
            if (entry.key.ends_with(extension)) {
                EXPECT_EQ(entry.content_type, type);
            }
        }
        // Filling in nonces changes the length of a page, so the recorded size is compared with
        // the served body for the other files alone.
        if (!entry.key.ends_with(".html")) {
            EXPECT_EQ(serve_asset(table, "", entry.key).body.size(), entry.size);
        }
    }
}

TEST(embedded_assets, carries_every_image_family) {
    const auto& table = embedded_asset_table();
    // The pattern has to match the whole key, so a longer name that merely contains a family's
    // name is not counted.
    auto count = [&](const std::regex& pattern) {
        return std::count_if(table.entries.begin(), table.entries.end(),
                             [&](const AssetEntry& entry) { return std::regex_match(std::string(entry.key), pattern); });
    };
    // These counts are exact: adding or removing an image of a family means changing its number
    // here.
    EXPECT_EQ(count(std::regex("/assets/[a-z-]+-sprite-[A-Za-z0-9_-]{8}\\.png")), 36);
    EXPECT_EQ(count(std::regex("/assets/pin_[a-z_]+-[A-Za-z0-9_-]{8}\\.png")), 52);
    EXPECT_EQ(count(std::regex("/assets/[a-z-]+-art-[A-Za-z0-9_-]{8}\\.png")), 11);
    EXPECT_EQ(count(std::regex("/assets/logo-[A-Za-z0-9_-]{8}\\.png")), 1);
    EXPECT_NE(find_asset(table, "/overlay-cat.png"), nullptr);
}

TEST(embedded_assets, main_page_skeleton_and_main_script_hash) {
    const auto& table = embedded_asset_table();
    // The base policy is empty because this test looks at the body and not at the headers.
    const auto page = serve_asset(table, "", "/").body;
    EXPECT_TRUE(page.starts_with("<!doctype html>"));
    EXPECT_NE(page.find("<html lang=\"ko\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Nor Vel</title>"), std::string::npos);
    EXPECT_NE(page.find("<main id=\"app\" class=\"app-shell\"></main>"), std::string::npos);
    EXPECT_TRUE(inline_scripts(page).empty());

    std::smatch script;
    // The match results point into the page text, so page must stay a named variable that outlives
    // them.
    ASSERT_TRUE(std::regex_search(page, script,
                                  std::regex("<script type=\"module\" crossorigin src=\"\\./(assets/main-[^\"]+\\.js)\">")));
    std::smatch style;
    EXPECT_TRUE(std::regex_search(page, style,
                                  std::regex("<link rel=\"stylesheet\" crossorigin href=\"\\./assets/main-[^\"]+\\.css\">")));
    // The page links to "./assets/main-..." and the group leaves out the "./", so a slash in front
    // turns it into a table key.
    const auto main_script = serve_asset(table, "", "/" + script[1].str());
    EXPECT_EQ(main_script.content_type, "text/javascript");
    ASSERT_EQ(table.global_hashes.size(), 1U);
    // The hash is computed again from the served bytes. If the table held the hash of another
    // build of the script, the policy would name the wrong source.
    EXPECT_EQ(table.global_hashes[0].source, sha256_source(main_script.body));
}

// Script elements without a src attribute and style elements: code written into the page itself.
std::size_t inline_code_blocks(const std::string& page) {
    std::size_t count = 0;
    // The word boundary keeps longer tag names out, and the attributes are captured so the loop
    // can look for src=. A script with just a type attribute still counts as inline.
    const std::regex script("<script\\b([^>]*)>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), script); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].str().find("src=") == std::string::npos) ++count;
    }
    const std::regex style("<style\\b");
    // Each opening style tag adds one, whatever its attributes, because a style element has its
    // code inside the page.
    return count + static_cast<std::size_t>(
                       std::distance(std::sregex_iterator(page.begin(), page.end(), style), std::sregex_iterator()));
}

// The nonces of a page's style-sheet links, in order, and how many style-sheet links it has.
std::pair<std::vector<std::string>, std::size_t> style_link_nonces(const std::string& page) {
    std::vector<std::string> nonces;
    std::size_t links = 0;
    const std::regex link("<link\\b([^>]*)>");
    const std::regex nonce("\\bnonce=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[1];
        // Links of other kinds, such as icons, need no nonce and are left out of both results.
        if (attributes.find("rel=\"stylesheet\"") == std::string::npos) continue;
        ++links;
        std::smatch found;
        if (std::regex_search(attributes, found, nonce)) nonces.push_back(found[1]);
    }
    return {nonces, links};
}

// The overlay and news-toast pages carry their script as one inline script, whose hash the
// policy names, and load their style sheets from files. Each style sheet link carries a fresh
// nonce that the page's style-src names (so inline style attributes are refused), and script-src
// allows the program's own origin, the main script and the page's own script.
TEST(embedded_assets, companion_pages_policies_name_each_style_sheet_nonce) {
    const auto& table = embedded_asset_table();
    const auto context = build_app_context(table);
    ASSERT_EQ(table.global_hashes.size(), 1U);
    for (const auto key : {"/overlay.html", "/newstoast.html"}) {
        SCOPED_TRACE(key);
        const auto response = serve_app_asset(context, key);
        // Checked first, because the single page hash examined below can cover just one inline
        // script.
        EXPECT_EQ(inline_code_blocks(response.body), 1U) << "the page's one script, and no style element";
        EXPECT_EQ(response.body.find("src="), std::string::npos) << "no script from a file";
        EXPECT_EQ(response.body.find(style_nonce_placeholder), std::string::npos) << "every placeholder is filled";
        EXPECT_NE(response.body.find("href=\"./assets/tokens-"), std::string::npos);
        // Searches the page hashes by their page member. The result is tested against the end
        // before it is used.
        const auto own = std::ranges::find(table.page_hashes, std::string_view(key), &PageHashes::page);
        ASSERT_NE(own, table.page_hashes.end());
        ASSERT_EQ(own->hashes.size(), 1U);
        EXPECT_EQ(own->hashes[0].kind, CspHashKind::script);

        const auto [nonces, links] = style_link_nonces(response.body);
        EXPECT_EQ(links, 2U) << "the token sheet and the page's own";
        // A missing nonce would leave that style sheet out of the comparison below, and the
        // indexing after this line needs both.
        ASSERT_EQ(nonces.size(), links) << "one nonce per style sheet link";
        EXPECT_NE(nonces[0], nonces[1]);

        const auto policy = *header(response, csp_header);
        // Equal lists mean the same values in the same order, and also that no nonce stands
        // anywhere else in the policy, such as in script-src.
        EXPECT_EQ(nonces_in(policy), nonces);
        // The expected policy is put together from the context's own text, so a change to its
        // other directives does not break this test.
        std::string expected = context.security.content_security_policy;
        const std::string_view styles = "style-src 'self' 'unsafe-inline'";
        // Without this check a reworded style directive would give npos, and the insert below
        // would land in the wrong place.
        ASSERT_NE(expected.find(styles), std::string::npos);
        std::string named;
        for (const auto& nonce : nonces) named += " 'nonce-" + nonce + "'";
        // Inserting at the start of the directive plus its length puts the nonces directly behind
        // 'unsafe-inline'. Browsers ignore that keyword once a nonce stands in the same directive.
        expected.insert(expected.find(styles) + styles.size(), named);
        // The order matters: 'self', then the main script's hash, then the page's own.
        expected += "; script-src 'self' " + std::string(table.global_hashes[0].source) + " " +
                    std::string(own->hashes[0].source);
        EXPECT_EQ(policy, expected);

        // A new load draws new nonces.
        const auto again = style_link_nonces(serve_app_asset(context, key).body).first;
        ASSERT_EQ(again.size(), nonces.size());
        // Comparing the first nonce of both loads is enough to show that the values are not kept
        // from one load to the next.
        EXPECT_NE(again[0], nonces[0]);
    }
}

#endif

}  // namespace
}  // namespace norvel
