#pragma once
// The refresh-token grant at the cloud's token endpoint ("/oauth2/token" on the API
// origin), shared by the archive engine and the acceptance credential provider.
//
// A form POST (client_id = the token's app key, grant_type = refresh_token,
// refresh_token), 60 s limit, redirects never followed (the refresh token goes to no other
// address). The renewed token keeps the app key, account and refresh token; its expiry is
// `now` + expires_in when the answer has one, else none. Transport errors pass unchanged;
// an answer that is not a token record throws its decoding error. The refresh token never
// appears in an error text.
#include <string>

#include "cloud/DropboxEndpoints.h"
#include "cloud/DropboxOAuthToken.h"
#include "cloud/HttpSession.h"
#include "support/Time.h"

namespace vandrel {

// What a status other than 200 means.
enum class TokenRefusalRule {
    // 400 and 401: userAuthenticationRequired; any other: badServerResponse.
    byStatus,
    // Every status other than 200: userAuthenticationRequired.
    signInRequired,
};

DropboxOAuthToken renewDropboxToken(HttpSession& session, const DropboxEndpoints& endpoints,
                                    const DropboxOAuthToken& cached, const std::string& refreshToken, SystemTime now,
                                    TokenRefusalRule rule = TokenRefusalRule::byStatus);

}  // namespace vandrel
