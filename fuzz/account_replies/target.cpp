// The account service's and Google's replies to the requests that carry or fetch a token. The
// first byte picks the reply (and for the account API the path), the second the status; the rest
// is the body. Every value a request carried is planted here, and the corpus echoes them in
// replies: the token (the bearer, the id token, and the token a reply hands out are the same text)
// and the token request's code, verifier and client secret. No error text may hold any part of
// one for a successful status (nothing of such a body is ever quoted), nor the whole of one, as
// sent or as a form or JSON string writes it, for a failed status (the body is shown, the values
// masked).

#include "account/account_api.hpp"
#include "account/google_exchange.hpp"
#include "account/session_refresh.hpp"
#include "common/http.hpp"
#include "fuzz_target.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <span>
#include <string>

namespace {

using namespace norvel;

constexpr std::string_view planted = "Zq7pLANTxk4Wv9TOKr2m";
// What the token request sends besides the client id and the redirect URI.
constexpr std::string_view code = "4/pLANTc0deQz8Vx3";
constexpr std::string_view verifier = "pLANTvErIfIeR7q2Lm9W";
constexpr std::string_view secret = "GOCSPX-pLANT\"s3cRet";
constexpr std::array<std::string_view, 3> token_request{code, verifier, secret};
constexpr std::array<std::string_view, 4> token_exchange{code, verifier, secret, planted};
constexpr std::array<long, 9> statuses{200, 201, 204, 400, 401, 403, 404, 500, 503};

void check(const std::string& error, bool success, std::span<const std::string_view> values) {
    for (const std::string_view value : values) {
        if (!success) {
            const std::string escaped = nlohmann::json(std::string(value)).dump();
            for (const std::string& form : {std::string(value), form_urlencode(value), escaped.substr(1, escaped.size() - 2)})
                if (error.find(form) != std::string::npos) fuzz::fail("a failed reply's error text holds a sent value");
            continue;
        }
        constexpr std::size_t part = 6;
        for (std::size_t i = 0; i + part <= value.size(); ++i) {
            if (error.find(value.substr(i, part)) != std::string::npos)
                fuzz::fail("a successful reply's error text holds part of a sent value");
        }
    }
}

template <typename Result>
void check_result(const Result& result, const HttpResponse& response, std::span<const std::string_view> values) {
    if (!result) check(result.error(), response.is_success(), values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    HttpResponse response;
    response.status = statuses[data[1] % statuses.size()];
    response.body = std::string(fuzz::as_text(data + 2, size - 2));
    const std::array<std::string_view, 1> token{planted};
    switch (data[0] % 5) {
        case 0:
            // A failed answer may show an id token it made up, but nothing the request carried; a
            // successful one shows nothing of either.
            check_result(read_google_token_reply(response, token_request), response,
                         response.is_success() ? std::span<const std::string_view>(token_exchange) : token_request);
            break;
        case 1: check_result(read_pro_auth_reply(response, planted), response, token); break;
        case 2: check_result(read_refresh_reply(response, planted), response, token); break;
        case 3: check_result(read_pro_api_reply("/v1/pro/devices", response, planted), response, token); break;
        default: {
            // A readiness report answered with 503 is read like a successful reply.
            auto reply = read_pro_api_reply("/v1/pro/readiness", response, planted);
            if (!reply) check(reply.error(), response.is_success() || response.status == 503, token);
            break;
        }
    }
    return 0;
}
