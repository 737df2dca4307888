/*
 * Pins down how the account session, kept as a JSON file plus a token in the credential store, is
 * located, read, written and removed. The table tests build fresh stores for each row, put file
 * and entry into a chosen state, make one call, and then check both the reply and what is left on
 * disk and in the store. The later tests work on one fixture step by step, so their order matters:
 * each step starts from the file or entry the previous one left. Failures are compared by their
 * exact text in most places, so rewording an error breaks these tests.
 */
#include "account/session_store.hpp"

#include "account_fixture.hpp"
#include "support/wait.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace norvel {
namespace {

using test::AccountFixture;

// The stored status is deliberately not "signedIn": the table below expects "signedIn" in the
// reply all the same, which shows that the status is worked out and not copied from the file. The
// null session member must be accepted too.
constexpr std::string_view valid_file =
    R"({"status":"whatever","email":"ada@example.com","user":{"id":"u1","email":"ada@example.com","display_name":"Ada"},)"
    R"("session":null,"signedInAt":"1700000000","authBaseUrl":"https://api.norvel.test"})";

TEST(account_session, path_takes_the_first_known_folder) {
    FakeCredentialStore credentials;
    using Path = std::optional<std::filesystem::path>;
    struct Row {
        Path local, roaming, profile;
        std::string expected;
        const char* why;
    } rows[] = {
        {"/local", "/roaming", "/p", "/local/Nor Vel/account-session.json", "local app data first"},
        {std::nullopt, "/roaming", "/p", "/roaming/Nor Vel/account-session.json", "then roaming app data"},
        {std::nullopt, std::nullopt, "/p", "/p/Nor Vel/account-session.json", "then the profile itself"},
        {std::nullopt, std::nullopt, std::nullopt, "no app data directory", "no folder at all"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        AccountStore store(credentials, UserFolders{row.local, row.roaming, {}}, row.profile);
        auto path = store.account_session_path();
        // Folds both outcomes into one string, so a row's expected text is either a path or an
        // error. The last row therefore needs no branch of its own.
        EXPECT_EQ(path ? path->string() : path.error(), row.expected);
    }
    // Without any folder, reading and removing both report the error. They must not treat it as
    // "nothing stored", which is a success elsewhere in these tests.
    AccountStore nowhere(credentials, {}, std::nullopt);
    EXPECT_EQ(nowhere.read_stored_account_session().error(), "no app data directory");
    EXPECT_EQ(nowhere.remove_stored_account_session().error(), "no app data directory");
}

// The stored session's states: the file and the credential entry each present, absent or broken.
TEST(account_session, state_table) {
    enum class File { absent, valid, corrupt, missing_field };
    enum class Entry { absent, present, empty, not_utf8, unavailable };
    struct Row {
        File file;
        Entry entry;
        const char* reply;  // "anonymous", "signedIn" or the error text
        bool file_after;
        bool entry_after;
        const char* why;
    } rows[] = {
        {File::absent, Entry::absent, "anonymous", false, false, "nothing stored"},
        {File::absent, Entry::present, "anonymous", false, true, "an entry without a file survives"},
        {File::valid, Entry::present, "signedIn", true, true, "both stored"},
        {File::valid, Entry::empty, "signedIn", true, true, "an empty token is still a token"},
        {File::valid, Entry::absent, "anonymous", false, false, "a file without its token is removed"},
        {File::valid, Entry::not_utf8, "anonymous", false, true, "an unreadable token counts as gone"},
        {File::valid, Entry::unavailable, "secret service: no session bus", true, false,
         "a store that cannot be reached is no answer: the session stays"},
        {File::corrupt, Entry::present, "", true, true, "a broken file is reported and kept"},
        {File::missing_field, Entry::present, "missing field `authBaseUrl`", true, true, "an incomplete file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        AccountFixture f;
        if (row.file == File::valid) f.home.write_file("local/Nor Vel/account-session.json", valid_file);
        if (row.file == File::corrupt) f.home.write_file("local/Nor Vel/account-session.json", R"({"status":)");
        if (row.file == File::missing_field)
            f.home.write_file("local/Nor Vel/account-session.json",
                              R"({"status":"s","email":"e","signedInAt":"1"})");
        const std::string target(session_token_target);
        // Rows whose entry is absent or unavailable also end up with the invalid bytes here, but
        // the condition below keeps them from being written. The byte 0xff cannot occur in UTF-8,
        // so the third choice is a token that no decoder accepts.
        const char* secret = row.entry == Entry::present ? "tok" : row.entry == Entry::empty ? "" : "\xff\xfe";
        if (row.entry == Entry::present || row.entry == Entry::empty || row.entry == Entry::not_utf8) {
            ASSERT_TRUE(f.credentials.write(target, "ada@example.com", secret));
        }
        if (row.entry == Entry::unavailable) f.credentials.set_unavailable("secret service: no session bus");

        // This read can change what is stored: a valid file whose token is absent or unreadable is
        // removed, while an unreachable store leaves it in place. The file and entry checks at the
        // end of the loop cover that side effect.
        auto reply = get_account_session(f.store);
        const std::string expected = row.reply;
        if (expected == "anonymous") {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(*reply, AccountSession{});
        } else if (expected == "signedIn") {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(reply->status, "signedIn");
            EXPECT_EQ(reply->email, "ada@example.com");
            EXPECT_EQ(reply->user->display_name, "Ada");
            EXPECT_EQ(reply->signed_in_at, "1700000000");
            EXPECT_TRUE(reply->has_refresh_token);
            EXPECT_EQ(reply->access_token, std::nullopt) << "the token never reaches the page here";
        } else {
            ASSERT_FALSE(reply);
            // A row without a text demands a failure but leaves its wording open, which suits
            // messages that come from the JSON parser.
            if (!expected.empty()) {
                EXPECT_EQ(reply.error(), expected);
            }
        }
        // Ends the simulated outage first, so that the checks below see what is really stored and
        // not the outage itself.
        f.credentials.set_unavailable(std::nullopt);
        EXPECT_EQ(std::filesystem::exists(f.session_file()), row.file_after);
        EXPECT_EQ(f.stored_token().has_value(), row.entry_after);
    }
}

TEST(account_session, token_reads_and_deletes) {
    AccountFixture f;
    EXPECT_EQ(f.store.read_session_token().error(), session_token_missing_error);
    EXPECT_TRUE(std::string(session_token_missing_error).starts_with("Element not found"));
    ASSERT_TRUE(f.store.write_session_token("ada@example.com", " tok "));
    EXPECT_EQ(f.store.read_session_token().value(), " tok ") << "returned as stored";
    EXPECT_EQ(f.credentials.entry(std::string(session_token_target))->user_name, "ada@example.com");
    EXPECT_TRUE(f.store.delete_session_token());
    EXPECT_TRUE(f.store.delete_session_token()) << "deleting nothing succeeds";
    // Deleting a missing entry counts as success, but a real failure of the store must come
    // through with its text unchanged.
    f.credentials.failures().fail_next("remove", "secret service: access denied");
    EXPECT_EQ(f.store.delete_session_token().error(), "secret service: access denied");
}

TEST(account_session, file_is_written_whole_and_private) {
    AccountFixture f;
    f.sign_in();
    struct stat info {};
    ASSERT_EQ(::stat(f.session_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The outer value says that reading worked, the inner one that a session was there. Kept as
    // the reference for the comparison after the failed write.
    const auto first = f.store.read_stored_account_session().value().value();

    // A writer that cannot finish (the file size limit cuts its write short) leaves the old file
    // readable and no temporary file behind.
    StoredAccountSession changed = first;
    // The address alone is 4096 + 12 = 4108 bytes, so the JSON cannot fit under the 1024-byte
    // limit set below, whatever the other fields hold.
    changed.email = std::string(4096, 'x') + "@example.com";
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with EFBIG,
    // which is error 27 on Linux.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Starting from the previous limits keeps the hard limit as it was, so the soft limit can be
    // raised again afterwards.
    rlimit small = previous;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here. The limit holds for the whole process, so it is lifted
    // before any check that might print or return early.
    auto failed = f.store.write_stored_account_session(changed);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "File too large (os error 27)");
    EXPECT_EQ(f.store.read_stored_account_session().value().value(), first);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(f.session_file().parent_path())) {
        EXPECT_EQ(entry.path().filename(), "account-session.json");
        ++files;
    }
    EXPECT_EQ(files, 1u);

    ASSERT_TRUE(f.store.remove_stored_account_session());
    EXPECT_TRUE(f.store.remove_stored_account_session()) << "removing nothing succeeds";
    EXPECT_EQ(f.store.read_stored_account_session().value(), std::nullopt);
}

TEST(account_session, file_reading_failures) {
    AccountFixture f;
    f.home.write_file("local/Nor Vel/account-session.json", "{\"status\":\"\xff\"}");
    EXPECT_EQ(f.store.read_stored_account_session().error(), "stream did not contain valid UTF-8");
    // One byte over the cap. Spaces are valid UTF-8, so neither the encoding nor a stray byte can
    // be the reason for the refusal.
    f.home.write_file("local/Nor Vel/account-session.json",
                      std::string(max_account_session_bytes + 1, ' '));
    EXPECT_NE(f.store.read_stored_account_session().error().find("is larger than"), std::string::npos);

    // A pipe in the file's place answers at once instead of holding the caller.
    std::filesystem::remove(f.session_file());
    // Opening a pipe for reading normally blocks until a writer opens it. The old file has to be
    // gone first, because mkfifo fails on an existing path.
    ASSERT_EQ(::mkfifo(f.session_file().c_str(), 0600), 0);
    auto reply = std::async(std::launch::async, [&] { return get_account_session(f.store); });
    if (reply.wait_for(std::chrono::seconds(10) * test::test_time_scale()) != std::future_status::ready) {
        // The future from std::async waits for its task when destroyed. Without a writer to
        // release the reader, the test would hang here instead of failing.
        std::ofstream(f.session_file()) << "{}";  // lets the blocked reader go
        FAIL() << "reading the session file blocked";
    }
    EXPECT_EQ(reply.get().error(), f.session_file().string() + " is not a regular file");
    EXPECT_TRUE(std::filesystem::exists(f.session_file()));
}

TEST(account_session, stored_base_url_and_clock) {
    // Outer blanks and all trailing slashes go, while the slashes after the scheme stay. A value
    // made of nothing else, as in the next check, becomes an empty string.
    EXPECT_EQ(stored_base_url("  https://api.norvel.app/// "), "https://api.norvel.app");
    EXPECT_EQ(stored_base_url(" / "), "");
    const auto seconds = std::stoll(unix_seconds_text());
    EXPECT_GT(seconds, 1'600'000'000);
}

}  // namespace
}  // namespace norvel
