/*
 * Checks the application context that build_app_context makes from an asset table: fixed identity
 * and security values, an optional window icon, one window description and the content security
 * policy. Several tests pass an empty AssetTable, so what they compare does not depend on any
 * packaged page. The test that reads the embedded table is compiled only when
 * NORVEL_HAVE_ASSET_TABLE is set. The policy text comes from build_content_security_policy and is
 * compared with the context's own copy and with a text file in the source tree, so all three have
 * to change together.
 */
#include "shell/app_context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace norvel {
namespace {

// Cuts at each separator and keeps empty pieces, so the result has at least one element even for
// empty text. For "a; b" with "; " the first hit is at 1, "a" is stored, start moves to 3 and the
// rest, "b", is stored after the loop. The separator must not be empty, because start would then
// never advance.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

TEST(app_context, identity_and_package_record) {
    const auto context = build_app_context(AssetTable{});
    EXPECT_EQ(context.product_name, "Nor Vel");
    EXPECT_EQ(context.version, "26.47.5");
    // The text and the numeric version are separate fields, so raising one without the other fails
    // here: 26, 47 and 5 joined by dots must give the text.
    EXPECT_EQ(context.version, std::to_string(context.semantic_version.major) + "." +
                                   std::to_string(context.semantic_version.minor) + "." +
                                   std::to_string(context.semantic_version.patch));
    EXPECT_EQ(context.identifier, "com.quenby.norvel.windows");
    EXPECT_EQ(context.package.name, "Nor Vel");
    EXPECT_EQ(context.package.version, "26.47.5");
    EXPECT_EQ(context.package.authors, "Quenby");
    EXPECT_EQ(context.package.description, "Nor Vel Windows tray companion");
    EXPECT_EQ(context.package.package_name, "norvel-windows");
    EXPECT_EQ(context.dev_url, "http://127.0.0.1:1420/");
    EXPECT_EQ(context.frontend_dist, "../dist");
    EXPECT_TRUE(context.global_bridge_script);
    EXPECT_FALSE(context.security.freeze_prototype);
    EXPECT_TRUE(context.security.modify_served_pages);
    EXPECT_FALSE(context.security.local_file_protocol);
    EXPECT_TRUE(context.security.extra_headers.empty());
    // An exact count, so a permission added or removed by accident is noticed; a deliberate change
    // has to update the number.
    EXPECT_EQ(context.permissions.allowed.size(), 108U);
}

TEST(app_context, default_window_icon_comes_from_the_table) {
    // 32 by 32 pixels at four bytes each make 4096 bytes. The value 9 is mere filler that the
    // context must hand back unchanged.
    const std::vector<std::uint8_t> pixels(32 * 32 * 4, 9);
    AssetTable with_icon{};
    with_icon.window_icon_rgba = pixels;
    const auto context = build_app_context(with_icon);
    ASSERT_TRUE(context.default_window_icon.has_value());
    EXPECT_EQ(context.default_window_icon->width, 32u);
    EXPECT_EQ(context.default_window_icon->rgba, pixels);

    // 100 bytes cannot fill the icon, and the context then goes without one instead of failing.
    AssetTable wrong_size{};
    const std::vector<std::uint8_t> short_pixels(100, 9);
    wrong_size.window_icon_rgba = short_pixels;
    EXPECT_FALSE(build_app_context(wrong_size).default_window_icon.has_value());
}

#if NORVEL_HAVE_ASSET_TABLE
TEST(app_context, program_carries_an_opaque_window_icon) {
    const auto context = build_app_context(embedded_asset_table());
    ASSERT_TRUE(context.default_window_icon.has_value());
    const auto& rgba = context.default_window_icon->rgba;
    std::size_t opaque = 0;
    // The fourth byte of each pixel is its alpha, hence the start at 3 and the step of 4; the
    // comparison adds 1 for a fully opaque pixel.
    for (std::size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] == 255;
    // Dividing by 4 gives the pixel count, and by 4 again a quarter of it: 4096 bytes need more
    // than 256 opaque pixels.
    EXPECT_GT(opaque, rgba.size() / 4 / 4) << "a quarter of the icon at least is drawn";
}
#endif

TEST(app_context, one_hidden_main_window) {
    // A named table, because the context keeps its address and the test compares that pointer.
    const AssetTable assets{};
    const auto context = build_app_context(assets);
    EXPECT_EQ(context.assets, &assets);
    ASSERT_EQ(context.windows.size(), 1U);
    const auto& main = context.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Nor Vel");
    EXPECT_TRUE(main.create_at_start);
    EXPECT_FALSE(main.visible);
    // The parentheses around the braces keep their comma from splitting the macro's arguments.
    EXPECT_EQ(main.size, (LogicalSize{1080.0, 760.0}));
    EXPECT_EQ(main.min_size, (LogicalSize{920.0, 620.0}));
    EXPECT_FALSE(main.max_size);
    // Neither coordinates nor centring are requested, so the description itself settles no
    // position.
    EXPECT_FALSE(main.x || main.y || main.center);
    EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
    EXPECT_TRUE(main.decorations && main.transparent && main.shadow && main.focus && main.focusable);
    EXPECT_FALSE(main.fullscreen || main.maximized || main.always_on_top || main.always_on_bottom ||
                 main.visible_on_all_workspaces || main.skip_taskbar || main.content_protected);
    EXPECT_EQ(main.theme, WindowTheme::system);
    EXPECT_FALSE(main.zoom_hotkeys_enabled);
    EXPECT_TRUE(main.file_drop_enabled && main.link_preview && main.general_autofill);
    EXPECT_FALSE(main.incognito || main.browser_extensions || main.https_local_scheme);

    // The options are derived from the description, and a sample of fields shows that the values
    // survive the step.
    const auto options = window_options(main);
    EXPECT_EQ(options.label, "main");
    EXPECT_EQ(options.page, "index.html");
    EXPECT_EQ(options.size, (LogicalSize{1080.0, 760.0}));
    EXPECT_EQ(options.min_size, (LogicalSize{920.0, 620.0}));
    EXPECT_TRUE(options.transparent && options.decorations && options.resizable);
}

TEST(app_context, policy_has_four_directives_in_order) {
    const auto policy = build_content_security_policy();
    const auto directives = split(policy, "; ");
    // A trailing separator would add an empty fifth piece and fail here, before the indexing
    // below.
    ASSERT_EQ(directives.size(), 4U);
    EXPECT_EQ(directives[0], "default-src 'self'");
    EXPECT_EQ(directives[1], "img-src 'self' asset: data: https:");
    EXPECT_EQ(directives[2], "style-src 'self' 'unsafe-inline'");

    const auto connect = split(directives[3], " ");
    // The directive name, 'self' and the loopback origin take the first three places, which leaves
    // twelve https origins at indexes 3 to 14.
    ASSERT_EQ(connect.size(), 15U) << directives[3];
    EXPECT_EQ(connect[0], "connect-src");
    EXPECT_EQ(connect[1], "'self'");
    EXPECT_EQ(connect[2], "http://127.0.0.1:8765");
    const std::regex https_origin("https://[a-z0-9.-]+");  // a host and nothing after it
    for (std::size_t i = 3; i < connect.size(); ++i) {
        SCOPED_TRACE(connect[i]);
        EXPECT_TRUE(std::regex_match(connect[i], https_origin));
        // Comparing with the earlier origins alone covers each pair once: at i = 5 the entry is
        // checked against 3 and 4.
        for (std::size_t j = 3; j < i; ++j) EXPECT_NE(connect[i], connect[j]);
    }
    EXPECT_EQ(build_app_context(AssetTable{}).security.content_security_policy, policy);
}

// The browser tests serve the pages with a copy of the policy; it must stay the program's own.
TEST(app_context, policy_copy_for_the_browser_tests_matches) {
    const char* source = std::getenv("NORVEL_SOURCE_DIR");
    // Stops here when the variable is unset, since building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "/tools/asset_table/base-policy.txt");
    ASSERT_TRUE(file) << "tools/asset_table/base-policy.txt is missing";
    std::stringstream text;
    text << file.rdbuf();
    // An editor may end the file with a line break, in either style, so those are dropped from the
    // end; any other difference still counts.
    std::string copy = text.str();
    while (!copy.empty() && (copy.back() == '\n' || copy.back() == '\r')) copy.pop_back();
    EXPECT_EQ(copy, build_content_security_policy());
}

}  // namespace
}  // namespace norvel
