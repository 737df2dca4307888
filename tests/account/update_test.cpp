/*
 * Tests the fetching of update manifests and the download and start of the installer against a
 * local TLS server that plays all the release hosts. A request is accepted by scheme, host and
 * path before anything is sent, redirects are checked by host, and the installer is compared with
 * its SHA-256 digest before PowerShell is started. The tests watch three things besides the
 * returned error: the server's request count, the files in the download folder, and a marker
 * written by a fake PowerShell. Together these show how far a refused call got.
 */
#include "account/update.hpp"

#include "common/crypto.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_peer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::RecordedRequest;

constexpr const char* web = "github.test";
constexpr const char* api = "api.github.test";
constexpr const char* download = "objects.github.test";
constexpr const char* assets = "release-assets.github.test";
// The test server also answers for this host with a certificate from the same authority. A
// redirect to it is therefore refused for its name and not because the connection fails.
constexpr const char* elsewhere = "mirror.example.test";

// Member order matters, since members are initialised from top to bottom: the peer needs the
// authority, and the overrides take the address of the peer.
struct ReleaseFixture {
    test::TempDir dir;
    test::TestCertificateAuthority authority;
    test::TlsPeer peer{authority, {web, api, download, assets, elsewhere}};
    RemoteServices services = make_services();
    PeerOverrides peers = test::peer_overrides(authority, {&peer});

    RemoteServices make_services() const {
        RemoteServices s;
        s.code_host_web = web;
        s.code_host_api = api;
        s.code_host_download = download;
        s.code_host_release_assets = assets;
        return s;
    }
    std::string url(const char* host, std::string_view path) const { return peer.origin(host) + std::string(path); }
    std::string release(std::string_view file) const {
        return url(web, std::string(release_download_prefix) + "v26.48.0/" + std::string(file));
    }
    // Answers are registered by path alone, whichever host is asked. That lets one asset path
    // serve as the target for trusted and untrusted hosts alike.
    void redirect(const char* from_path, const char* to_host, const std::string& to_path) {
        peer.answer("GET", from_path, {302, "", "text/plain", {{"Location", url(to_host, to_path)}}});
    }
};

TEST(update_manifest, accepted_urls) {
    ReleaseFixture f;
    // Most rows are wrong in one respect. The web host goes with the release download path and the
    // API host with the asset path, so swapping the two is refused, as is starting directly at the
    // download host. The last URL begins with the accepted prefix but climbs out of it through its
    // ".." segments.
    struct Row {
        std::string url;
        const char* error;
    } rows[] = {
        {"not a url", "invalid manifest url"},
        {"http://github.com/dalmore/norvel-releases/releases/download/v1/latest.json", "unsupported manifest url"},
        {f.url(web, "/dalmore/other/releases/download/v1/latest.json"), "unsupported manifest url"},
        {f.url(web, "/other/norvel-releases/releases/download/v1/latest.json"), "unsupported manifest url"},
        {f.url(api, "/repos/dalmore/norvel-releases/releases"), "unsupported manifest url"},
        {f.url(api, std::string(release_download_prefix) + "v1/x.json"), "unsupported manifest url"},
        {f.url(web, std::string(release_asset_api_prefix) + "1"), "unsupported manifest url"},
        {f.url(download, std::string(release_download_prefix) + "v1/x.json"), "unsupported manifest url"},
        {f.url(web, std::string(release_download_prefix) + "../../../evil/x.json"), "unsupported manifest url"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(fetch_update_manifest(row.url, f.services, f.peers).error(), row.error);
    }
    // Refusals of this kind must come before any connection is made, not from a server's answer.
    EXPECT_EQ(f.peer.request_count(), 0u);
}

TEST(update_manifest, redirects_stay_on_the_release_hosts) {
    ReleaseFixture f;
    std::string headers;
    // The handler records what the last host in the chain receives, so the header check below also
    // covers what is carried across the redirect. The stray 0xff must come back as U+FFFD, the
    // three bytes ef bf bd.
    f.peer.on("GET", "/asset/latest.json", [&](const RecordedRequest& r) {
        headers = r.header("Accept") + "|" + r.header("User-Agent");
        return FakeReply{200, "not json \xff", "application/octet-stream"};
    });
    f.redirect("/repos/dalmore/norvel-releases/releases/assets/7", download, "/asset/latest.json");
    auto manifest = fetch_update_manifest(f.url(api, std::string(release_asset_api_prefix) + "7"), f.services, f.peers);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(*manifest, "not json \xef\xbf\xbd") << "returned as text, invalid UTF-8 replaced";
    EXPECT_EQ(headers, "application/octet-stream|Norvel");

    EXPECT_EQ(fetch_update_manifest(f.release("unknown.json"), f.services, f.peers).error(),
              "manifest http 404 Not Found");
    // The target path exists and would answer 200. If the host check were lost, this call would
    // succeed instead of failing in some other way.
    f.redirect("/dalmore/norvel-releases/releases/download/v1/evil.json", elsewhere, "/asset/latest.json");
    const std::size_t before = f.peer.request_count();
    EXPECT_EQ(fetch_update_manifest(f.url(web, "/dalmore/norvel-releases/releases/download/v1/evil.json"), f.services,
                                    f.peers)
                  .error(),
              "manifest redirected to an untrusted host");
    // The one extra request is the one that got the redirect. Following it would have made two.
    EXPECT_EQ(f.peer.request_count(), before + 1) << "the untrusted host was never asked";
}

TEST(update_install, checks_before_any_request) {
    ReleaseFixture f;
    // Well formed but matching no file here: rows that use it are meant to fail on something other
    // than the shape of the digest.
    const std::string digest(64, 'a');
    UpdateInstall install{f.services, f.peers, false, f.dir.path() / "downloads", f.dir.path() / "local"};
    // The first row is valid apart from the packaged flag, and the plain http row has the right
    // host and path, so only its scheme is wrong. A blank digest counts as missing, while 63 or 65
    // characters, or a "g" among 64, count as invalid.
    struct Row {
        std::string url;
        std::optional<std::string> digest;
        bool packaged;
        const char* error;
    } rows[] = {
        {f.release("setup.exe"), digest, true, "updates for the Microsoft Store version come from the Microsoft Store"},
        {"::", digest, false, "invalid update url"},
        {f.url(api, std::string(release_download_prefix) + "v1/setup.exe"), digest, false, "unsupported update url"},
        {f.url(web, std::string(release_asset_api_prefix) + "1"), digest, false, "unsupported update url"},
        {"http://github.test/dalmore/norvel-releases/releases/download/v1/setup.exe", digest, false,
         "unsupported update url"},
        {f.release("setup.exe"), std::nullopt, false, "update sha256 is required"},
        {f.release("setup.exe"), "  ", false, "update sha256 is required"},
        {f.release("setup.exe"), std::string(63, 'a'), false, "invalid update sha256"},
        {f.release("setup.exe"), std::string(65, 'a'), false, "invalid update sha256"},
        {f.release("setup.exe"), std::string(63, 'a') + "g", false, "invalid update sha256"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        // Set anew for each row because the install settings are shared. Otherwise the first row's
        // true would hide the errors of the rows after it.
        install.packaged_app = row.packaged;
        EXPECT_EQ(download_and_start_update(row.url, row.digest, install).error(), row.error);
    }
    EXPECT_EQ(f.peer.request_count(), 0u);
    // Surrounding white space is dropped and the digits become lower case, so a digest copied with
    // a newline or in capitals still compares equal.
    EXPECT_EQ(normalise_update_sha256(" " + std::string(64, 'A') + "\n").value(), std::string(64, 'a'));
}

// A system that can run the installer: a PowerShell stand-in first on PATH, which marks when it
// is started (the checks of these tests come before it would be).
struct InstallFixture : ReleaseFixture {
    // 300,000 bytes do not fit in one TLS record, which holds at most 16,384, so the body has to
    // be put together from at least 19 of them.
    std::string installer = std::string(300'000, 'i');
    UpdateInstall install{services, peers, false, dir.path() / "downloads", dir.path() / "local"};
    // Must stay above powershell_on_path, whose initialiser writes this path into the fake script.
    std::filesystem::path started = dir.path() / "powershell-started";
    test::PathOverride powershell_on_path{with_powershell(dir.path() / "bin", started), true};

    InstallFixture() { peer.answer("GET", "/asset/setup.exe", {200, installer, "application/octet-stream"}); }

    // Creates the script and hands the folder back, so that it can run inside a member
    // initialiser, before PATH is changed. The absolute /bin/touch keeps the script independent of
    // the changed PATH.
    static std::filesystem::path with_powershell(const std::filesystem::path& bin, const std::filesystem::path& marker) {
        test::write_fake_executable(bin, "powershell.exe", "/bin/touch " + marker.string());
        return bin;
    }

    std::filesystem::path installed() const { return dir.path() / "downloads" / installer_file_name; }
    std::size_t files_in_downloads() const {
        std::error_code error;
        std::size_t n = 0;
        // With the error_code overload a missing folder counts as no files instead of throwing.
        // Zero therefore means either that the folder was never made or that it was emptied again.
        for (auto it = std::filesystem::directory_iterator(dir.path() / "downloads", error);
             !error && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }
};

TEST(update_install, downloads_are_checked_before_anything_runs) {
    struct Row {
        const char* redirect_host;  // null: no redirect
        std::string digest;
        const char* error;
        const char* why;
    } rows[] = {
        {nullptr, std::string(64, '0'), "update sha256 mismatch", "a wrong digest"},
        {api, "", "update download redirected to an untrusted host", "the API host is not trusted here"},
        {elsewhere, "", "update download redirected to an untrusted host", "another host"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        InstallFixture f;
        // A row that gives no digest gets the right one, which leaves the redirect host as the
        // only thing wrong.
        const std::string digest = row.digest.empty() ? sha256_hex(f.installer) : row.digest;
        const std::string path = std::string(release_download_prefix) + "v1/setup.exe";
        if (row.redirect_host) {
            f.redirect(path.c_str(), row.redirect_host, "/asset/setup.exe");
        } else {
            // A null redirect_host still leads to a redirect, here to the accepted download host.
            // The wrong digest is then found only after the whole body has arrived.
            f.redirect(path.c_str(), download, "/asset/setup.exe");
        }
        EXPECT_EQ(download_and_start_update(f.url(web, path), digest, f.install).error(), row.error);
        EXPECT_EQ(f.files_in_downloads(), 0u) << "nothing is left behind";
        EXPECT_FALSE(std::filesystem::exists(f.started)) << "nothing is started";
    }
    {
        InstallFixture f;
        // The digest has the right form, so the call gets as far as the request, and the HTTP
        // status is what it reports.
        EXPECT_EQ(download_and_start_update(f.release("missing.exe"), sha256_hex(""), f.install).error(),
                  "download http 404 Not Found");
    }
}

TEST(update_install, size_cap_ends_an_endless_download) {
    InstallFixture f;
    const std::string path = std::string(release_download_prefix) + "v1/huge.exe";
    f.install.max_installer_bytes = 100'000;
    // One byte over the cap of 100,000. The digest passed below would not match either, so getting
    // the size error shows that the cap acts before the digests are compared.
    f.peer.answer("GET", path, {200, std::string(100'001, 'x'), "application/octet-stream"});
    auto failed = download_and_start_update(f.url(web, path), std::string(64, 'a'), f.install);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("response body larger than 100000 bytes"), std::string::npos) << failed.error();
    EXPECT_EQ(f.files_in_downloads(), 0u);
}

// Without PowerShell the installer cannot run: it is refused after the checks of the URL and the
// digest, and nothing is fetched or written.
TEST(update_install, installer_that_cannot_run_here_is_not_fetched) {
    InstallFixture f;
    // Hides the fixture's fake PowerShell for this scope. Being declared after the fixture, it is
    // undone before the fixture's own override.
    test::PathOverride no_powershell(f.dir.path() / "empty", true);
    const std::string path = std::string(release_download_prefix) + "v1/setup.exe";
    f.redirect(path.c_str(), assets, "/asset/setup.exe");
    // A bad digest is reported even though PowerShell is missing as well, which fixes the order of
    // these two checks.
    EXPECT_EQ(download_and_start_update(f.url(web, path), std::string(63, 'a'), f.install).error(), "invalid update sha256");
    auto refused = download_and_start_update(f.url(web, path), " " + sha256_hex(f.installer) + " ", f.install);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), update_installer_cannot_run);
    EXPECT_EQ(refused.error().find("Windows"), std::string::npos) << "no word of another system";
    EXPECT_EQ(f.peer.request_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "downloads"));
}

// A checked download lands in a folder and file of the user's alone.
TEST(update_install, download_is_the_users_alone) {
    InstallFixture f;
    // Replaces the marker script in the folder that is already on PATH, so this test may start
    // "PowerShell" without any effect.
    test::write_fake_executable(f.dir.path() / "bin", "powershell.exe", "exit 0");
    const std::string path = std::string(release_download_prefix) + "v1/setup.exe";
    f.redirect(path.c_str(), assets, "/asset/setup.exe");
    ASSERT_TRUE(download_and_start_update(f.url(web, path), sha256_hex(f.installer), f.install));
    EXPECT_EQ(std::filesystem::file_size(f.installed()), f.installer.size());
    // The mask keeps the nine permission bits and drops special ones such as setgid. The folder
    // must be 0700 and the file 0600.
    EXPECT_EQ(std::filesystem::status(f.dir.path() / "downloads").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all) << "a folder of the user's alone";
    EXPECT_EQ(std::filesystem::status(f.installed()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "and a file of the user's alone";
}

// A link planted where the download folder belongs is never followed: nothing is fetched.
TEST(update_install, download_folder_must_be_the_users_own) {
    InstallFixture f;
    std::filesystem::create_directories(f.dir.path() / "elsewhere");
    // The link leads to a real directory, so a check that followed it would pass. The expected
    // refusal means that the link itself is examined.
    std::filesystem::create_directory_symlink(f.dir.path() / "elsewhere", f.dir.path() / "downloads");
    const std::string path = std::string(release_download_prefix) + "v1/setup.exe";
    auto refused = download_and_start_update(f.url(web, path), sha256_hex(f.installer), f.install);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (f.dir.path() / "downloads").string() + " is not a directory");
    EXPECT_EQ(f.peer.request_count(), 0u);
}

TEST(update_install, powershell_runs_the_installer) {
    InstallFixture f;
    const auto record = f.dir.path() / "powershell-args";
    // Each argument goes on a line of its own. The output is written under a temporary name and
    // then moved, because the loop below waits only for the name to exist and could otherwise read
    // half a file.
    test::write_fake_executable(f.dir.path() / "bin", "powershell.exe",
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record.string() + ".tmp\n"
                                "/bin/mv " + record.string() + ".tmp " + record.string());
    test::PathOverride fake_powershell(f.dir.path() / "bin", true);
    // The apostrophe has to reach the script doubled, as "it''s local", or it would end the quoted
    // path early.
    f.install.local_app_data = f.dir.path() / "it's local";
    const std::string path = std::string(release_download_prefix) + "v1/setup.exe";
    f.redirect(path.c_str(), download, "/asset/setup.exe");
    ASSERT_TRUE(download_and_start_update(f.url(web, path), sha256_hex(f.installer), f.install));

    // The script may still be running when the call returns. If it never writes its record, the
    // loop ends after ten seconds, the text stays empty and the comparison below fails.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::ifstream in(record);
    const std::string args(std::istreambuf_iterator<char>(in), {});
    const std::string script = "Start-Sleep -Seconds 2; Start-Process -FilePath '" + f.installed().string() +
                               "' -ArgumentList '/S' -Wait -WindowStyle Hidden; Start-Process -FilePath '" +
                               (f.dir.path() / "it''s local" / "Nor Vel" / "norvel-windows.exe").string() +
                               "' -WindowStyle Hidden";
    // The script must arrive as a single argument: split at its spaces, it would show up here on
    // several lines.
    EXPECT_EQ(args, "-NoProfile\n-ExecutionPolicy\nBypass\n-Command\n" + script + "\n");
}

TEST(update_install, script_quoting) {
    // Inside single quotes PowerShell takes backslashes literally and needs only the quote itself
    // doubled.
    EXPECT_EQ(quote_powershell_literal("C:\\Users\\O'Neil\\x.exe"), "'C:\\Users\\O''Neil\\x.exe'");
    // Without a program path the script stops after the installer and has no second Start-Process.
    EXPECT_EQ(update_install_script("/d/NorvelUpdateSetup.exe", std::nullopt),
              "Start-Sleep -Seconds 2; Start-Process -FilePath '/d/NorvelUpdateSetup.exe' -ArgumentList '/S' -Wait "
              "-WindowStyle Hidden");
}

}  // namespace
}  // namespace norvel
