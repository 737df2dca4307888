/*
 * Sends one redemption to the connector and reduces the outcome to the new limits or a short code.
 * The coroutine checks the arguments and hands the blocking exchange to the pool; the exchange
 * builds the JSON body, sorts failures by status and passes a parsed success reply to the final
 * check. No state is kept between calls.
 */
#include "reset_credits/reset_credits.hpp"

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace norvel {
namespace {

std::unexpected<std::string> code(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

bool reset_credit_arguments_valid(std::string_view credit_id, std::string_view confirmation) {
    // Trimming only decides whether the id is blank: three spaces are refused, while " a " passes
    // and is sent with its spaces.
    if (trim_white_space(credit_id).empty() || credit_id.size() > max_credit_id_bytes) return false;
    return confirmation.size() >= min_confirmation_bytes && confirmation.size() <= max_confirmation_bytes;
}

std::expected<nlohmann::json, std::string> parse_reset_credit_reply(const nlohmann::json& reply) {
    const auto ok = reply.is_object() ? reply.find("ok") : reply.end();
    // The order matters: get<bool> throws on another JSON type, so {"ok": 1} has to be caught by
    // is_boolean and ends as credit_rejected.
    if (!reply.is_object() || ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) return code(credit_rejected);
    const auto limits = reply.find("limits");
    if (limits == reply.end() || !limits->is_object()) return code(credit_invalid_response);
    return nlohmann::json{{"limits", *limits}};
}

std::expected<nlohmann::json, std::string> consume_reset_credit(const std::string& base_url,
                                                               const std::string& credit_id,
                                                               const std::string& confirmation) {
    auto client = HttpClient::loopback(reset_credit_timeout);
    if (!client) return code(credit_connection_error);

    std::string body;
    {
        JsonObjectWriter object(body);
        object.field("confirmation", confirmation);
        object.field("creditId", credit_id);
        object.close();
    }
    HttpRequest request;
    request.method = "POST";
    request.url = base_url + std::string(reset_credit_consume_path);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.max_body_bytes = max_reset_credit_answer_bytes;

    auto response = client->send(request);
    // The client reads the body with the head; a failure after the head is a bad answer, not a
    // missing connector.
    if (!response) return code(response.error().starts_with("error reading response body") ? credit_invalid_response
                                                                                            : credit_connection_error);
    // Tested before the general check, because 409 is not a success status either and would
    // otherwise come back as credit_rejected.
    if (response->status == 409) return code(credit_unavailable);
    if (!response->is_success()) return code(credit_rejected);
    auto reply = parse_json(response->body);
    if (!reply) return code(credit_invalid_response);
    return parse_reset_credit_reply(*reply);
}

asio::awaitable<std::expected<nlohmann::json, std::string>> consume_codex_reset_credit(Runtime& runtime,
                                                                                     std::string base_url,
                                                                                     std::string credit_id,
                                                                                     std::string confirmation) {
    if (!reset_credit_arguments_valid(credit_id, confirmation)) co_return code(invalid_credit_confirmation);
    // The closure owns its three strings, so the work on the pool thread does not refer to the
    // coroutine's parameters.
    auto consume = [base_url = std::move(base_url), credit_id = std::move(credit_id),
                    confirmation = std::move(confirmation)] {
        return consume_reset_credit(base_url, credit_id, confirmation);
    };
    auto outcome = co_await runtime.run_blocking(std::move(consume));
    // Two results are nested here: the outer one fails when the pool could not deliver the task's
    // result, the inner one is the exchange's own limits or code.
    if (!outcome) co_return code(credit_connection_error);
    co_return std::move(*outcome);
}

}  // namespace norvel
