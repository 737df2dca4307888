/*
 * Calls the telemetry, sponsor and discover functions directly, without going through commands.
 * Tables of rows check the pure steps, such as cleaning a key or building a URL, with no network.
 * The other tests send real requests to one TLS peer that answers under two host names, with
 * handlers that record what arrived, so both the request and the returned value or error text are
 * checked. Recorded requests are read by index, so the order of calls within a test counts.
 */
#include "account/discover.hpp"
#include "account/telemetry.hpp"

#include "account_fixture.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::RecordedRequest;

// Members depend on those above them: peer needs authority, services asks peer for its origins,
// and peers needs both authority and peer. Reordering them would read unbuilt objects.
struct CloudFixture {
    test::TestCertificateAuthority authority;
    test::TlsPeer peer{authority, {"telemetry.norvel.test", "discover.norvel.test"}};
    RemoteServices services = make_services();
    PeerOverrides peers = test::peer_overrides(authority, {&peer});

    RemoteServices make_services() const {
        RemoteServices s;
        s.telemetry_origin = peer.origin("telemetry.norvel.test");
        s.discover_origin = peer.origin("discover.norvel.test");
        return s;
    }
};

TEST(telemetry, ingest_key_only_from_the_environment) {
    // Blanks go first, then double quotes, then single quotes, once each. So \"'abc'\" inside
    // spaces becomes abc, but '\"abc\"' loses only the single quotes and keeps the double ones. A
    // lone opening quote is dropped too, and a value with nothing left gives no key.
    struct Row {
        std::optional<std::string> value;
        std::optional<std::string> key;
    } rows[] = {
        {std::nullopt, std::nullopt},
        {"   ", std::nullopt},
        {"\"\"", std::nullopt},
        {"key$(rm -rf)", std::nullopt},
        {"abc+DEF123", "abc+DEF123"},
        {" \"'abc'\" ", "abc"},
        {"\"abc", "abc"},
        {"'abc'", "abc"},
        {"'\"abc\"'", "\"abc\""},
        {"\xff", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        EXPECT_EQ(telemetry_ingest_key(row.value), row.key);
    }
    std::string reply;
    write_json_value(reply, TelemetryConfig{true});
    EXPECT_EQ(reply, R"({"configured":true})");
}

TEST(telemetry, batches_are_forwarded_unchanged) {
    CloudFixture f;
    std::vector<RecordedRequest> seen;
    // One reply per post to /api/event, in this order. A fifth post would make at() throw.
    std::vector<FakeReply> replies{{204, ""}, {503, "later"}, {302, "", "text/plain", {{"Location", "/x"}}}, {599, ""}};
    std::size_t next = 0;
    f.peer.on("POST", "/api/event", [&](const RecordedRequest& r) {
        seen.push_back(r);
        return replies.at(next++);
    });
    // The JSON library keeps object keys sorted, so ms comes before name in the body below
    // although it is written after it here. Unchanged refers to the content, not to key order.
    const json payload = {{"anonymousId", "a-1"}, {"events", json::array({{{"name", "view"}, {"ms", 1.5}}})}};
    // The key is passed with blanks and quotes around it, and the header check below shows that
    // sending cleans it the same way as the table above.
    EXPECT_TRUE(send_telemetry_events(payload, " \"ingest-key\" ", f.services, f.peers));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"anonymousId":"a-1","events":[{"ms":1.5,"name":"view"}]})");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer ingest-key");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(send_telemetry_events(payload, "ingest-key", f.services, f.peers).error(),
              "telemetry http 503 Service Unavailable");
    // The 302 leads to /x, for which the peer has no handler, so the 404 comes from there.
    EXPECT_EQ(send_telemetry_events(payload, "ingest-key", f.services, f.peers).error(),
              "telemetry http 404 Not Found")
        << "a redirect is followed; the final answer counts";
    // 599 has no registered reason phrase, which is why a placeholder follows the number.
    EXPECT_EQ(send_telemetry_events(payload, "ingest-key", f.services, f.peers).error(),
              "telemetry http 599 <unknown status code>");
    EXPECT_EQ(send_telemetry_events(payload, std::nullopt, f.services, f.peers).error(), "telemetry not configured");
    // Four posts reached the handler: 204, 503, 302 and 599. The followed request to /x goes
    // elsewhere and is not counted, and the call without a key adds none.
    EXPECT_EQ(seen.size(), 4u) << "nothing is sent without a key";
}

TEST(telemetry, key_stays_with_its_origin_across_redirects) {
    CloudFixture f;
    const std::string elsewhere = f.peer.origin("discover.norvel.test") + "/landing";
    // A 307 keeps the method, so the handler on /landing must be for POST. Both names belong to
    // the same peer, but the differing host makes it another origin.
    f.peer.answer("POST", "/api/event", {307, "", "text/plain", {{"Location", elsewhere}}});
    // Starts unset to tell two outcomes apart: unset would mean /landing was never reached, while
    // an empty string means the request came without the key.
    std::optional<std::string> seen_key;
    f.peer.on("POST", "/landing", [&](const RecordedRequest& r) {
        seen_key = r.header("Authorization");
        return FakeReply{202, ""};
    });
    EXPECT_TRUE(send_telemetry_events(json::object(), "ingest-key", f.services, f.peers));
    EXPECT_EQ(seen_key, "") << "another host never sees the key";
}

TEST(sponsor, url_and_query) {
    struct Row {
        std::optional<std::string> query;
        const char* url;
    } rows[] = {
        {std::nullopt, "https://t/v1/sponsor/banners"},
        {"", "https://t/v1/sponsor/banners"},
        {"surface=popover&lang=en", "https://t/v1/sponsor/banners?surface=popover&lang=en"},
        {"??surface=popover", "https://t/v1/sponsor/banners?surface=popover"},
        {"???", "https://t/v1/sponsor/banners?"},
        {"q=a b\"<>'#%20\xc3\xa9", "https://t/v1/sponsor/banners?q=a%20b%22%3C%3E%27%23%20%C3%A9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(sponsor_url("https://t", sponsor_banners_path, row.query), row.url);
    }
}

TEST(sponsor, two_endpoints_passed_through) {
    CloudFixture f;
    std::vector<RecordedRequest> seen;
    f.peer.on("GET", "/v1/sponsor/banners", [&](const RecordedRequest& r) {
        seen.push_back(r);
        return FakeReply{200, "[]"};
    });
    f.peer.on("POST", "/v1/sponsor/metrics", [&](const RecordedRequest& r) {
        seen.push_back(r);
        return FakeReply{500, "<html>oops</html>", "text/html"};
    });
    // The path must match exactly: a trailing slash, other letter case or an attached query is
    // enough to be refused.
    for (const char* path : {"/v1/sponsor/banners/", "/V1/sponsor/banners", "/v1/sponsor/banners?x=1", "/v1/telemetry"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(sponsor_api(path, std::nullopt, std::nullopt, f.services, f.peers).error(), "sponsor path not allowed");
    }
    // Zero requests shows the refusal happens before anything is sent. It has to stand before the
    // first permitted call.
    EXPECT_EQ(f.peer.request_count(), 0u);

    // A body given for banners is dropped, because that endpoint is fetched with GET, as the empty
    // recorded body shows.
    auto banners = sponsor_api("/v1/sponsor/banners", "?surface=popover", json{{"ignored", 1}}, f.services, f.peers);
    ASSERT_TRUE(banners) << banners.error();
    EXPECT_EQ(*banners, (json{{"status", 200}, {"body", json::array()}}));
    EXPECT_EQ(seen.at(0).path, "/v1/sponsor/banners?surface=popover");
    EXPECT_EQ(seen.at(0).body, "");
    EXPECT_EQ(seen.at(0).header("Accept"), "application/json");

    // A null body is sent as an empty object, so the metrics endpoint still receives JSON.
    auto metrics = sponsor_api("/v1/sponsor/metrics", std::nullopt, json(nullptr), f.services, f.peers);
    ASSERT_TRUE(metrics) << metrics.error();
    EXPECT_EQ(*metrics, (json{{"status", 500}, {"body", nullptr}})) << "any status is a reply; HTML is no body";
    EXPECT_EQ(seen.at(1).body, "{}");
    EXPECT_EQ(seen.at(1).header("Content-Type"), "application/json");
    // Succeeds although the peer answers 500 again, because the status is part of the result and
    // not an error.
    ASSERT_TRUE(sponsor_api("/v1/sponsor/metrics", std::nullopt, json{{"shown", 3}}, f.services, f.peers));
    EXPECT_EQ(seen.at(2).body, R"({"shown":3})");
}

// Limits are held to 1 through 100, so 0 becomes 1 and 101 becomes 100. An unknown period falls
// back to week. The language keeps letters, digits and hyphens and is cut to 16 characters, so
// zh_Hant gives zhHant and a language of only other characters ends up empty. The path alone is
// refused rather than corrected, and it is case-sensitive.
TEST(discover, query_building) {
    struct Row {
        const char* path;
        const char* period;
        std::string lang;
        std::uint32_t limit;
        const char* url;  // or the error
    } rows[] = {
        {"news", "month", "en", 20, "https://d/api/news?limit=20&period=month&lang=en"},
        {"store", "all", "en-US", 100, "https://d/api/store?limit=100&period=all&lang=en-US"},
        {"news", "year", "ko", 0, "https://d/api/news?limit=1&period=week&lang=ko"},
        {"news", "", "zh_Hant", 101, "https://d/api/news?limit=100&period=week&lang=zhHant"},
        {"news", "week", "en&x=1", 4294967295u, "https://d/api/news?limit=100&period=week&lang=enx1"},
        {"news", "week", "abcdefghijklmnopqrst", 5, "https://d/api/news?limit=5&period=week&lang=abcdefghijklmnop"},
        {"news", "week", "__..!", 5, "https://d/api/news?limit=5&period=week&lang="},
        {"News", "week", "en", 5, "unsupported discover path"},
        {"news/x", "week", "en", 5, "unsupported discover path"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        auto url = discover_url("https://d", row.path, row.period, row.lang, row.limit);
        // Success and failure share one column, so a refused row compares its error text with the
        // expected URL.
        EXPECT_EQ(url ? *url : url.error(), row.url);
    }
    EXPECT_EQ(discover_user_agent(), "Norvel-Linux");
}

TEST(discover, replies) {
    CloudFixture f;
    std::string agent;
    f.peer.on("GET", "/api/news", [&](const RecordedRequest& r) {
        agent = r.header("User-Agent");
        return FakeReply{200, R"({"items":[{"title":"a"}],"source":"live"})"};
    });
    f.peer.answer("GET", "/api/store", {503, R"({"error":"busy"})"});
    auto news = fetch_discover("news", "week", "en", 20, f.services, f.peers);
    ASSERT_TRUE(news) << news.error();
    EXPECT_EQ((*news)["source"], "live");
    EXPECT_EQ(agent, "Norvel-Linux");
    // The 503 body is valid JSON, yet the error names the status: the status is judged before the
    // body is used.
    EXPECT_EQ(fetch_discover("store", "week", "en", 20, f.services, f.peers).error(),
              "discover http 503 Service Unavailable");
    // Setting an answer again for the same method and path replaces the earlier one, so each call
    // below sees the latest.
    f.peer.answer("GET", "/api/store", {200, "<html>"});
    // Only the prefix is compared, as the rest of the message describes the particular parse
    // failure.
    EXPECT_TRUE(fetch_discover("store", "week", "en", 20, f.services, f.peers).error().starts_with(
        "error decoding response body: "));
    f.peer.answer("GET", "/api/store", {200, "null"});
    // A JSON null is a valid reply and must come back as a value, not as a decoding error.
    EXPECT_EQ(fetch_discover("store", "week", "en", 20, f.services, f.peers).value(), json(nullptr));
    f.peer.answer("GET", "/api/store", {404, "gone"});
    EXPECT_EQ(fetch_discover("store", "week", "en", 20, f.services, f.peers).error(), "discover http 404 Not Found");
}

}  // namespace
}  // namespace norvel
