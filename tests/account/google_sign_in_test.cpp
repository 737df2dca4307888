/*
 * Covers the first half of the Google sign-in: the PKCE values, the check of the client id, the
 * authorization URL, and the loopback listener that waits for the redirect. The listener tests run
 * google_loopback_server on a second thread, because it blocks until it has a code or an error,
 * and talk to it over raw sockets so that they can send broken, slow or silent requests. A
 * redirect with the right state ends the wait; one with another state gets an error page and
 * leaves it running. Limits are set before the server starts, and its result is collected through
 * a future.
 */
#include "account/google_sign_in.hpp"

#include "account_fixture.hpp"
#include "common/http.hpp"
#include "support/wait.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::AccountFixture;
using test::FakeReply;


// RFC 7636 appendix B: the verifier and its S256 challenge.
TEST(google_sign_in, pkce_vector_of_rfc_7636) {
    EXPECT_EQ(pkce_code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Base64 without padding needs four characters for three bytes, rounded up: 64 bytes give 86
    // characters, 24 give 32, and the 32 bytes of a SHA-256 challenge give 43.
    auto verifier = random_url_safe_token(64);
    auto state = random_url_safe_token(24);
    ASSERT_TRUE(verifier && state);
    EXPECT_EQ(verifier->size(), 86u);
    EXPECT_EQ(state->size(), 32u);
    EXPECT_EQ(pkce_code_challenge(*verifier).size(), 43u);
    // This alphabet needs no escaping in a URL. The padding sign = is not part of it and must not
    // appear.
    EXPECT_EQ(verifier->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(*verifier, random_url_safe_token(64).value());
}

TEST(google_sign_in, client_id_checks) {
    const std::string suffix = ".apps.googleusercontent.com";
    // An accepted id is a number, a dash, a name of letters, digits, dashes and underscores, and
    // Google's suffix. The two short rows mark the lower bound: with ten letters after the dash
    // the id has 50 characters and is refused, with eleven it has 51 and passes. Blank input is
    // reported as not configured, not as invalid.
    struct Row {
        std::string id;
        const char* expected;  // the accepted id or the error
    } rows[] = {
        {test::google_client_id, test::google_client_id},
        {std::string("  ") + test::google_client_id + "\n", test::google_client_id},
        {"   ", "google sign-in is not configured"},
        {"", "google sign-in is not configured"},
        {"12345a789012-abcdefghijklmnopqrstuvwxyz012345" + suffix, "invalid google oauth client id"},
        {"123456789012-abcdefghij" + suffix, "invalid google oauth client id"},
        {"123456789012-abcdefghijk" + suffix, "123456789012-abcdefghijk.apps.googleusercontent.com"},
        {"123456789012-abcde.ghijklmnop" + suffix, "invalid google oauth client id"},
        {"123456789012-abc$(x)defghijklmnop" + suffix, "invalid google oauth client id"},
        {"-abcdefghijklmnopqrstuvwxyz012345" + suffix, "invalid google oauth client id"},
        {"123456789012abcdefghijklmnopqrstuvwxyz012345" + suffix, "invalid google oauth client id"},
        {"123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.example.com", "invalid google oauth client id"},
        {"123456789012-abc_def-ghijklmno" + suffix, "123456789012-abc_def-ghijklmno.apps.googleusercontent.com"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        auto id = validate_google_client_id(row.id);
        EXPECT_EQ(id ? *id : id.error(), row.expected);
    }
}

TEST(google_sign_in, authorization_url) {
    // The hint goes in with blanks and capitals and must come out trimmed, in lower case and
    // encoded.
    const std::string url = google_authorize_url("https://accounts.google.com", test::google_client_id,
                                                 "http://127.0.0.1:5555/oauth2redirect", "CHALLENGE", "STATE",
                                                 " Ada.Lovelace@Example.com ");
    EXPECT_EQ(url, std::string("https://accounts.google.com/o/oauth2/v2/auth?client_id=") + test::google_client_id +
                       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Foauth2redirect&response_type=code"
                       "&scope=openid+email+profile&code_challenge=CHALLENGE&code_challenge_method=S256"
                       "&state=STATE&login_hint=ada.lovelace%40example.com");

    // A hint that does not look like an e-mail address is dropped without an error, and the URL
    // asks for the account chooser instead. A dot is needed, but not after the @: ada@example is
    // refused and a.b@c is taken. White space counts in Unicode too, as the row with a no-break
    // space shows.
    struct Row {
        std::optional<std::string> hint;
        // Null marks a hint that must be accepted but is too long to spell out. "@example.com" has
        // 12 bytes, so 242 letters make 254, the longest allowed, and 243 make 255.
        const char* tail;
    } rows[] = {
        {std::nullopt, "&prompt=select_account"},
        {"ada@example", "&prompt=select_account"},
        {"ada lovelace@example.com", "&prompt=select_account"},
        {"ada@exa\xC2\xA0mple.com", "&prompt=select_account"},
        {"ada@exa\x01mple.com", "&prompt=select_account"},
        {"$(rm)@example.com", "&prompt=select_account"},
        {std::string(243, 'a') + "@example.com", "&prompt=select_account"},
        {std::string(242, 'a') + "@example.com", nullptr},
        {"a.b@c", "&login_hint=a.b%40c"},
    };
    for (const auto& row : rows) {
        // Cut to 40 characters to keep the trace of the very long hints readable.
        SCOPED_TRACE(row.hint.value_or("(none)").substr(0, 40));
        const std::string with_hint = google_authorize_url("https://a", "c", "r", "x", "s", row.hint);
        if (row.tail) {
            EXPECT_TRUE(with_hint.ends_with(row.tail)) << with_hint;
        } else {
            EXPECT_NE(with_hint.find("&login_hint="), std::string::npos) << "254 bytes are still accepted";
        }
        // The two tests are true together or false together only when exactly one of the
        // parameters is present.
        EXPECT_EQ(with_hint.find("&prompt=") != std::string::npos, with_hint.find("&login_hint=") == std::string::npos)
            << "never both";
    }
}

// A connected socket to the listener, or -1.
int connect_to(std::uint16_t port) {
    // The caller owns the returned descriptor and closes it. If connecting fails, it is closed
    // here.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// A browser, or anything else, talking to the listener.
std::string send_to(std::uint16_t port, const std::string& request, bool read_reply = true) {
    // The two kinds of silence are kept apart: "<no connection>" means that nothing listens on the
    // port, an empty string that the listener took the connection and closed it without a reply.
    const int fd = connect_to(port);
    if (fd < 0) return "<no connection>";
    // MSG_NOSIGNAL turns a send to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    if (!request.empty()) static_cast<void>(::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
    std::string reply;
    if (read_reply) {
        char buffer[4096];
        // Reads until the listener closes the connection, so a reply that arrives in pieces is
        // still returned whole. It also means that this call lasts as long as the listener holds
        // the connection.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// The page the browser gets: 200 for the redirect that ends the sign-in, 400 for one without our
// state.
std::string expected_page(const std::string& status, bool success) {
    // Heading and status are separate: a redirect with our state but an error in it gets the
    // failure heading under a 200.
    const std::string heading = success ? "<h1>Nor Vel sign-in complete</h1><p>You can close this tab and return to Nor Vel.</p>"
                                        : "<h1>Nor Vel sign-in failed</h1><p>Return to Nor Vel and try again.</p>";
    const std::string page = "<!doctype html><title>Nor Vel</title><body style=\"font-family:system-ui;margin:32px\">" +
                             heading + "</body>";
    // The length is computed from the page, so the tests can compare the entire reply, headers
    // included.
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Content-Length: " + std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

TEST(google_sign_in, loopback_listener_outcomes) {
    // Each of these targets carries the right state and so ends the wait, with a code or with an
    // error. In the first, %2F becomes a slash and the plus sign a space.
    struct Row {
        std::string target;
        std::string outcome;  // the code, or the error
        bool ok;
        const char* why;
    } rows[] = {
        {"/oauth2redirect?state=S&code=4%2F0Ab+c", "4/0Ab c", true, "the code, decoded"},
        {"/oauth2redirect?state=S&error=access_denied&code=x", "google sign-in failed: access_denied", false,
         "an error wins over a code"},
        {"/oauth2redirect?state=S&code=", "google sign-in callback missing code", false, "an empty code"},
        {"/oauth2redirect?state=S", "google sign-in callback missing code", false, "no code"},
        {"/prefix/oauth2redirect/suffix?state=S&code=c", "c", true, "the target need only contain the path"},
        {"/oauth2redirect?state=T&state=S&code=c", "c", true, "the last state counts"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto listener = LoopbackListener::bind_any_port();
        ASSERT_TRUE(listener) << listener.error();
        const auto port = listener->port();
        // The listener is captured by reference and declared before the future, so it outlives the
        // thread that uses it.
        auto outcome = std::async(std::launch::async, [&] { return google_loopback_server(*listener, "S"); });
        const std::string reply = send_to(port, get(row.target));
        auto result = outcome.get();
        ASSERT_EQ(result.has_value(), row.ok);
        EXPECT_EQ(result ? *result : result.error(), row.outcome);
        EXPECT_EQ(reply, expected_page("200 OK", row.ok));
        // The listener object still exists at this point, so the refused connection shows that the
        // server itself stopped listening.
        EXPECT_EQ(send_to(port, get("/oauth2redirect?state=S&code=again")), "<no connection>")
            << "one redirect only: nothing listens afterwards";
    }
}

// Anyone on this machine can reach the listener: a redirect without our state is turned away with
// a 400 page, and the sign-in goes on waiting for the browser's own.
TEST(google_sign_in, a_redirect_without_the_state_is_refused_and_the_wait_goes_on) {
    auto listener = LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener);
    const auto port = listener->port();
    // One server handles every row below, so each refusal must leave it fit for the next request.
    auto outcome = std::async(std::launch::async, [&] { return google_loopback_server(*listener, "S"); });
    // In the row with %00 the decoded state is S followed by a zero byte. A comparison that
    // stopped at the zero would take it for a match.
    struct Row {
        std::string target;
        const char* why;
    } rows[] = {
        {"/oauth2redirect?state=T&code=x", "another state"},
        {"/oauth2redirect", "no query"},
        {"/oauth2redirect?code=x&error=access_denied", "no state, with an error"},
        {"/oauth2redirect?state=S&state=T&code=c", "the last state counts"},
        {"/oauth2redirect?state=s&code=c", "states differ in case"},
        {"/oauth2redirect?state=S%00&code=c", "a state with more after it"},
        {":99999/oauth2redirect?state=S&code=c", "a target the URL parser refuses (port out of range)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(send_to(port, get(row.target)), expected_page("400 Bad Request", false));
        // A wait of zero only looks at the future: a time-out here means that the server is still
        // running.
        EXPECT_EQ(outcome.wait_for(0ms), std::future_status::timeout) << "the sign-in ended";
    }
    EXPECT_EQ(send_to(port, get("/oauth2redirect?state=S&code=c")), expected_page("200 OK", true));
    EXPECT_EQ(outcome.get().value(), "c");
}

TEST(google_sign_in, loopback_listener_ignores_strays_and_times_out) {
    auto listener = LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener);
    const auto port = listener->port();
    LoopbackWaitLimits limits;
    // Short, because two of the clients below never finish a request and are let go only when this
    // limit runs out.
    limits.receive = 300ms;
    auto outcome = std::async(std::launch::async, [&] { return google_loopback_server(*listener, "S", limits); });
    EXPECT_EQ(send_to(port, get("/favicon.ico")), "") << "a stray request is closed unanswered";
    EXPECT_EQ(send_to(port, ""), "") << "a connection that says nothing is dropped after the receive limit";
    EXPECT_EQ(send_to(port, "GET"), "") << "a request line that never ends";
    // The real redirect comes last, to show that none of the strays used up the wait.
    const std::string reply = send_to(port, get("/oauth2redirect?state=S&code=c"));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
    EXPECT_EQ(outcome.get().value(), "c");

    auto idle = LoopbackListener::bind_any_port();
    ASSERT_TRUE(idle);
    // The first server's thread reads the same object by reference, so it is changed only after
    // that server has ended.
    limits.total = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto timed_out = google_loopback_server(*idle, "S", limits);
    EXPECT_EQ(timed_out.error(), "google sign-in timed out");
    // Guards against giving up early. The monotonic clock keeps changes of the system time out of
    // the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// A client that trickles a byte at a time, each within the receive limit, never reaching the end
// of a line: the overall limit still ends the wait, and with it the connection.
TEST(google_sign_in, a_trickling_client_cannot_outlast_the_overall_limit) {
    auto listener = LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener);
    LoopbackWaitLimits limits;
    // The overall limit is far below the receive limit, and a byte every 100 ms never comes near
    // the latter. Only the overall limit can end this wait, after about five bytes.
    limits.total = 500ms;
    limits.receive = 5s;
    auto outcome = std::async(std::launch::async, [&] { return google_loopback_server(*listener, "S", limits); });

    const int fd = connect_to(listener->port());
    ASSERT_GE(fd, 0);
    // 40 bytes, one every 100 ms: 4 s of trickling if nobody stops it.
    constexpr int bytes = 40;
    int sent = 0;
    // The wait on the future is both the pace of the trickle and the check that stops it once the
    // server has ended.
    while (sent < bytes && outcome.wait_for(100ms) != std::future_status::ready) {
        // A failed send means that the listener has closed the connection, which ends the trickle
        // as well.
        if (::send(fd, "G", 1, MSG_NOSIGNAL) != 1) break;
        ++sent;
    }
    ::close(fd);
    EXPECT_EQ(outcome.get().error(), "google sign-in timed out");
    EXPECT_LT(sent, bytes) << "the listener waited for the whole trickle";
}

// A local client that holds a connection open, trickling a byte now and then, and one that
// knocks with a wrong state: the browser's redirect is still answered at once.
TEST(google_sign_in, a_held_connection_does_not_delay_the_redirect) {
    auto listener = LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener);
    const auto port = listener->port();
    LoopbackWaitLimits limits;
    // Must be well above the 20 s waited for the answer below, so that a time-out of the server
    // cannot pass for an answer.
    limits.total = 40s;
    limits.receive = 60s;  // longer than the wait below: only serving side by side can pass
    auto outcome = std::async(std::launch::async, [&] { return google_loopback_server(*listener, "S", limits); });

    const int holder = connect_to(port);
    ASSERT_GE(holder, 0);
    std::atomic<bool> holding{true};
    // Atomic because the trickling thread counts while the test's thread reads.
    std::atomic<int> trickled{0};
    std::thread trickle([&] {
        while (holding && ::send(holder, "G", 1, MSG_NOSIGNAL) == 1) {
            ++trickled;
            std::this_thread::sleep_for(100ms);  // the trickle's pace
        }
    });
    // Makes sure that the held connection is really open and sending before the other clients
    // arrive.
    ASSERT_TRUE(test::wait_until([&] { return trickled >= 2; })) << "the held connection started trickling";

    EXPECT_EQ(send_to(port, get("/oauth2redirect?state=WRONG&code=x")), expected_page("400 Bad Request", false));
    std::string reply;
    // On its own thread because send_to would block along with a stuck listener, and the test must
    // be able to give up after its own limit.
    std::thread browser([&] { reply = send_to(port, get("/oauth2redirect?state=S&code=c")); });
    const bool answered = outcome.wait_for(20s) == std::future_status::ready;
    const int trickled_when_answered = trickled;
    holding = false;
    ::shutdown(holder, SHUT_RDWR);
    // The descriptor is closed only after this join. Closed earlier, its number could be given to
    // another socket while the thread was still sending on it.
    trickle.join();
    ::close(holder);
    ASSERT_TRUE(answered) << "the redirect waited behind the held connection";
    browser.join();
    EXPECT_EQ(reply, expected_page("200 OK", true));
    // The knock with the wrong state must not have changed the result: the code is the one from
    // the browser's redirect.
    EXPECT_EQ(outcome.get().value(), "c");
    EXPECT_GE(trickled_when_answered, 2);
}

}  // namespace
}  // namespace norvel
