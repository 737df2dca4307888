/*
 * Drives ConnectorClient over real HTTP against a FakeConnector on loopback whose replies each
 * test sets beforehand. Health calls boil a reply down to healthy or foreign, while usage calls
 * hand back the parsed JSON. Transport trouble, oversized bodies, undecodable bodies and error
 * statuses come back as the error text of a std::expected, and the tests pin that wording. The
 * fake also records the requests it receives, which lets the tests check what was sent and where
 * it went.
 */
#include "usage/connector_client.hpp"

#include "support/fake_connector.hpp"
#include "support/fake_exe.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <future>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::FakeConnector;

// The request paths begin with a slash, so a base that kept its own would give a double slash
// before healthz.
TEST(connector_client, base_url_defaults_to_loopback_and_drops_trailing_slashes) {
    EXPECT_EQ(ConnectorClient().base_url(), "http://127.0.0.1:8765");
    EXPECT_EQ(ConnectorClient("http://127.0.0.1:40123/").base_url(), "http://127.0.0.1:40123");
    EXPECT_EQ(ConnectorClient("http://127.0.0.1:40123").base_url(), "http://127.0.0.1:40123");
}

TEST(connector_client, nothing_listening_fails_with_refused_connection) {
    FakeConnector connector;
    // The address is read while the fake still listens. After stop_listening the client aims at a
    // port that was just given up, so the connection is refused rather than left to time out.
    const std::string base = connector.base_url();
    connector.stop_listening();
    ConnectorClient client(base);

    auto health = client.get_connector_health();
    ASSERT_FALSE(health.has_value());
    EXPECT_EQ(health.error(), "error sending request for url (" + base + "/healthz): connection refused");

    auto usage = client.get_live_usage();
    ASSERT_FALSE(usage.has_value());
    EXPECT_EQ(usage.error(), "error sending request for url (" + base + "/v1/usage): connection refused");
}

// The body must be exactly "ok" in lower case once surrounding whitespace, Unicode spaces
// included, is trimmed. Any status from 200 to 299 passes if the body does: 299 with "ok" is
// healthy, 204 with an empty body is foreign. A wrong status or body is still an answer, so it
// yields foreign and not an error.
TEST(connector_client, health_is_healthy_only_for_2xx_and_ok) {
    struct Case {
        int status;
        std::string body;
        std::string_view expected;
    } cases[] = {
        {200, "ok", connector_healthy},
        {200, "ok\n", connector_healthy},
        {204, "", connector_foreign},
        {200, "\t ok \r\n", connector_healthy},
        {200, "\xC2\xA0ok\xE3\x80\x80", connector_healthy},  // no-break space and ideographic space
        {299, "ok", connector_healthy},
        {200, "OK", connector_foreign},
        {200, "", connector_foreign},
        {200, "ok ok", connector_foreign},
        {200, "ok\xFF", connector_foreign},
        {200, "{\"status\":\"ok\"}", connector_foreign},
        {404, "ok", connector_foreign},
        {500, "internal error", connector_foreign},
        {301, "ok", connector_foreign},
    };
    FakeConnector connector;
    ConnectorClient client(connector.base_url());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        connector.set_health(c.status, c.body);
        auto answer = client.probe_connector_health();
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(*answer, c.expected);
        // The get form must agree with the probe on the same reply; it merely wraps the word as a
        // JSON string.
        auto reply = client.get_connector_health();
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(*reply, nlohmann::json(std::string(c.expected)));
    }
}

TEST(connector_client, health_probe_times_out) {
    FakeConnector connector;
    connector.hang();
    // The two limits are far apart on purpose: a health probe that used the usage limit would hang
    // for 45 seconds instead of 200 milliseconds.
    ConnectorClient client(connector.base_url(), {.usage = 45s, .health = 200ms});

    auto answer = client.probe_connector_health();

    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "error sending request for url (" + connector.base_url() + "/healthz): operation timed out");
}

TEST(connector_client, bodies_past_their_cap_fail_the_request) {
    FakeConnector connector;
    ConnectorClient client(connector.base_url());

    // Two bytes of "ok" plus 65534 spaces make exactly 65536, which is still allowed. The spaces
    // are trimmed, so the verdict stays healthy. The next body has one more space and is 65537
    // bytes long.
    connector.set_health(200, "ok" + std::string(connector_health_max_bytes - 2, ' '));
    EXPECT_EQ(client.probe_connector_health(), "healthy") << "exactly 64 KiB";
    connector.set_health(200, "ok" + std::string(connector_health_max_bytes - 1, ' '));
    EXPECT_EQ(client.probe_connector_health(),
              std::unexpected("error reading response body for url (" + connector.base_url() +
                              "/healthz): response body larger than 65536 bytes"));

    // The brackets add two bytes to the cap minus one, so this is one byte over. It would parse as
    // an empty array, which leaves size as the sole reason to fail.
    connector.set_usage("[" + std::string(connector_usage_max_bytes - 1, ' ') + "]");
    EXPECT_EQ(client.get_live_usage(),
              std::unexpected("error reading response body for url (" + connector.base_url() +
                              "/v1/usage): response body larger than 33554432 bytes"));
}

TEST(connector_client, live_usage_is_passed_on_unchanged) {
    FakeConnector connector;
    const std::string fixture = test::read_text_file(test::fixture_path("connector-usage.json"));
    const std::string url = connector.base_url() + "/v1/usage";
    ConnectorClient client(connector.base_url());

    connector.set_usage(fixture);
    auto usage = client.get_live_usage();
    ASSERT_TRUE(usage.has_value()) << usage.error();
    EXPECT_EQ(*usage, nlohmann::json::parse(fixture));

    // A bare array is accepted too: the client requires JSON but no particular shape.
    connector.set_usage("[]");
    usage = client.get_live_usage();
    ASSERT_TRUE(usage.has_value()) << usage.error();
    EXPECT_EQ(*usage, nlohmann::json::array());

    connector.set_usage("");
    usage = client.get_live_usage();
    ASSERT_FALSE(usage.has_value());
    // Just the prefix is compared, since the rest of the message describes the parse failure.
    EXPECT_TRUE(usage.error().starts_with("error decoding response body: ")) << usage.error();

    // For an error status the message carries the code, its reason phrase and the URL; the JSON
    // body of the reply does not appear in it.
    connector.set_reply("/v1/usage", {503, "{\"error\":\"warming up\"}"});
    usage = client.get_live_usage();
    ASSERT_FALSE(usage.has_value());
    EXPECT_EQ(usage.error(), "HTTP status server error (503 Service Unavailable) for url (" + url + ")");

    // Nothing of ours goes with the requests.
    for (const auto& request : connector.requests()) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.has_header("User-Agent"));
        EXPECT_FALSE(request.has_header("Cookie"));
        EXPECT_FALSE(request.has_header("Authorization"));
        EXPECT_EQ(request.body, "");
    }
}

TEST(connector_client, requests_go_direct_even_with_a_proxy_configured) {
    FakeConnector connector;
    FakeConnector proxy;
    test::ScopedEnv http_proxy("http_proxy", proxy.base_url());
    // no_proxy is unset so that an exemption for loopback in the environment cannot make this test
    // pass by itself.
    test::ScopedEnv no_proxy("no_proxy", std::nullopt);
    ConnectorClient client(connector.base_url());

    auto answer = client.probe_connector_health();

    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, connector_healthy);
    // The proxy is the same kind of fake and could give the same healthy answer, so its empty
    // request log is what proves the direct route.
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(connector_client, async_forms_run_on_the_blocking_pool) {
    FakeConnector connector;
    connector.set_usage("{\"providers\":{}}");
    Runtime runtime;
    std::promise<std::pair<std::expected<nlohmann::json, std::string>, std::expected<nlohmann::json, std::string>>> done;
    runtime.spawn("test", [&]() -> asio::awaitable<void> {
        // Awaitables made by a client that is gone by then: they keep their own copy.
        auto usage_call = ConnectorClient(connector.base_url()).get_live_usage(runtime);
        auto health_call = ConnectorClient(connector.base_url()).get_connector_health(runtime);
        // The calls are awaited one after the other, usage first, and both results travel through
        // one promise to the test thread.
        auto usage = co_await std::move(usage_call);
        auto health = co_await std::move(health_call);
        done.set_value({std::move(usage), std::move(health)});
    });
    auto future = done.get_future();
    // A bounded wait turns a coroutine that never finishes into a test failure instead of a hang.
    // The limit is stretched by the test time scale.
    ASSERT_EQ(future.wait_for(60s * test::test_time_scale()), std::future_status::ready);
    auto [usage, health] = future.get();
    ASSERT_TRUE(usage.has_value()) << usage.error();
    EXPECT_EQ(*usage, nlohmann::json::parse("{\"providers\":{}}"));
    ASSERT_TRUE(health.has_value()) << health.error();
    EXPECT_EQ(*health, "healthy");
}

}  // namespace
}  // namespace norvel
