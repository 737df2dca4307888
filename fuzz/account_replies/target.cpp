// The account service's and Google's replies to the requests that carry or fetch a token. The
// first byte picks the reply (and for the account API the path), the second the status; the rest
// is the body. The token the request carried and the token the corpus plants in replies are the
// same text: no error text may hold any part of it for a successful status (nothing of such a
// body is ever quoted), nor the whole of it for a failed one (the body is shown, the token masked).

#include "account/account_api.hpp"
#include "account/google_exchange.hpp"
#include "account/session_refresh.hpp"
#include "fuzz_target.hpp"

#include <array>
#include <string>

namespace {

using namespace norvel;

constexpr std::string_view planted = "Zq7pLANTxk4Wv9TOKr2m";
constexpr std::array<long, 9> statuses{200, 201, 204, 400, 401, 403, 404, 500, 503};

void check(const std::string& error, bool success) {
    if (!success) {
        if (error.find(planted) != std::string::npos) fuzz::fail("a failed reply's error text holds the token");
        return;
    }
    constexpr std::size_t part = 6;
    for (std::size_t i = 0; i + part <= planted.size(); ++i) {
        if (error.find(planted.substr(i, part)) != std::string::npos)
            fuzz::fail("a successful reply's error text holds part of the token");
    }
}

template <typename Result>
void check_result(const Result& result, const HttpResponse& response) {
    if (!result) check(result.error(), response.is_success());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    HttpResponse response;
    response.status = statuses[data[1] % statuses.size()];
    response.body = std::string(fuzz::as_text(data + 2, size - 2));
    switch (data[0] % 5) {
        case 0:
            // Nothing secret went out with the token request; only its successful reply holds one.
            if (response.is_success()) check_result(read_google_token_reply(response), response);
            break;
        case 1: check_result(read_pro_auth_reply(response, planted), response); break;
        case 2: check_result(read_refresh_reply(response, planted), response); break;
        case 3: check_result(read_pro_api_reply("/v1/pro/devices", response, planted), response); break;
        default: {
            // A readiness report answered with 503 is read like a successful reply.
            auto reply = read_pro_api_reply("/v1/pro/readiness", response, planted);
            if (!reply) check(reply.error(), response.is_success() || response.status == 503);
            break;
        }
    }
    return 0;
}
