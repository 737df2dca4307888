#include "reset_credits/reset_credits.hpp"

#include "reset_credits/reset_credits_commands.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_connector.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using nlohmann::json;
using test::FakeConnector;

const std::string confirmation16(16, 'c');

TEST(reset_credit_arguments, bounds_in_utf8_bytes) {
    struct Case {
        std::string credit_id;
        std::string confirmation;
        bool valid;
        const char* why;
    };
    std::string two_byte_40;
    for (int i = 0; i < 40; ++i) two_byte_40 += "\xC3\xA9";  // 40 characters, 80 bytes
    const Case cases[] = {
        {"credit-1", confirmation16, true, "plain"},
        {" \t ", confirmation16, false, "a blank credit id"},
        {"", confirmation16, false, "an empty credit id"},
        {std::string(256, 'a'), confirmation16, true, "a credit id of 256 bytes"},
        {std::string(257, 'a'), confirmation16, false, "a credit id of 257 bytes"},
        {" " + std::string(255, 'a'), confirmation16, true, "blanks count in the untrimmed length"},
        {" " + std::string(256, 'a'), confirmation16, false, "blanks count in the untrimmed length"},
        {"credit-1", std::string(15, 'c'), false, "a confirmation of 15 bytes"},
        {"credit-1", std::string(128, 'c'), true, "a confirmation of 128 bytes"},
        {"credit-1", std::string(129, 'c'), false, "a confirmation of 129 bytes"},
        {"credit-1", two_byte_40, true, "40 two-byte characters are 80 bytes"},
        {"credit-1", std::string(8, ' ') + std::string(8, 'c'), true, "a confirmation is not trimmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(reset_credit_arguments_valid(c.credit_id, c.confirmation), c.valid);
    }
}

TEST(reset_credit_reply, needs_ok_true_and_a_limits_object) {
    struct Case {
        const char* reply;
        std::expected<json, std::string> expected;
    };
    const Case cases[] = {
        {R"({"ok":true,"limits":{"weeklyUsedPercent":0},"credits":3})", json::parse(R"({"limits":{"weeklyUsedPercent":0}})")},
        {R"({"ok":"true","limits":{}})", std::unexpected("credit_rejected")},
        {R"({"ok":false,"limits":{}})", std::unexpected("credit_rejected")},
        {R"({"limits":{}})", std::unexpected("credit_rejected")},
        {R"({"ok":true})", std::unexpected("invalid_response")},
        {R"({"ok":true,"limits":[]})", std::unexpected("invalid_response")},
        {R"([])", std::unexpected("credit_rejected")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(parse_reset_credit_reply(json::parse(c.reply)), c.expected);
    }
}

struct RedeemFixture : ::testing::Test {
    FakeConnector connector;
    Settings settings = [this] {
        Settings s;
        s.connector_url = connector.base_url();
        return s;
    }();
    test::AppFixture fixture{settings};
    CommandTable table = [] {
        CommandTable t;
        add_reset_credits_commands(t);
        return t;
    }();

    PageReply redeem(std::string credit_id, std::string confirmation = confirmation16) {
        return test::only_reply(*fixture.dispatch(
            table, "consume_codex_reset_credit", json{{"creditId", credit_id}, {"confirmation", confirmation}}));
    }
};

TEST_F(RedeemFixture, maps_every_answer_to_the_limits_or_a_code) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        std::string reply;
    };
    const Case cases[] = {
        {200, R"({"ok":true,"limits":{"weeklyUsedPercent":12.5}})", true, R"({"limits":{"weeklyUsedPercent":12.5}})"},
        {409, R"({"ok":false})", false, test::error_json("credit_unavailable")},
        {400, "", false, test::error_json("credit_rejected")},
        {404, "not found", false, test::error_json("credit_rejected")},
        {500, R"({"ok":true,"limits":{}})", false, test::error_json("credit_rejected")},
        {200, R"({"ok":"true","limits":{}})", false, test::error_json("credit_rejected")},
        {200, R"({"ok":true})", false, test::error_json("invalid_response")},
        {200, "", false, test::error_json("invalid_response")},
        {200, "ok", false, test::error_json("invalid_response")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        connector.set_reply(std::string(reset_credit_consume_path), {c.status, c.body});
        const auto reply = redeem("credit-1");
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value_json, c.reply);
    }
}

TEST_F(RedeemFixture, sends_both_arguments_unchanged) {
    connector.set_reply(std::string(reset_credit_consume_path), {200, R"({"ok":true,"limits":{}})"});
    ASSERT_TRUE(redeem("  credit-1 ", "confirm \"me\" now!").ok);
    const auto requests = connector.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/providers/codex/reset-credits/consume");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"confirmation":"confirm \"me\" now!","creditId":"  credit-1 "})");
}

TEST_F(RedeemFixture, bad_arguments_and_no_connector) {
    const auto blank = redeem("   ");
    EXPECT_EQ(blank.value_json, test::error_json("invalid_credit_confirmation"));
    const auto short_confirmation = redeem("credit-1", "too short");
    EXPECT_EQ(short_confirmation.value_json, test::error_json("invalid_credit_confirmation"));
    EXPECT_TRUE(connector.requests().empty()) << "nothing is sent for bad arguments";

    connector.stop_listening();
    const auto away = redeem("credit-1");
    EXPECT_FALSE(away.ok);
    EXPECT_EQ(away.value_json, test::error_json("connection_error"));
}

}  // namespace
}  // namespace norvel
