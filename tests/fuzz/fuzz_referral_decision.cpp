// The check of the referral authority's reply to a claim: the corpus holds
// decisions signed with the stand-in authority's fixed key for the fixed
// claim and wallet, so mutations reach the signature check.

#include "FuzzSupport.h"

#include "crypto/Crypto.h"
#include "referral/ReferralFailure.h"
#include "referral/ReferralService.h"
#include "json/Json.h"

using namespace holm;

namespace {

ReferralService &service()
{
    static ReferralService *referral = [] {
        fuzz::ensureApplication();
        PlatformServices services;
        services.defaults = fuzz::installation().defaults.get();
        BuildSettings settings;
        settings.referralAuthorityUrl = QUrl(QStringLiteral("http://127.0.0.1:9/v1/referrals"));
        settings.referralAuthorityPublicKey = fuzz::authorityPublicKey();
        return new ReferralService(services, settings);
    }();
    return *referral;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReferralService &referral = service();
    boost::json::value reply;
    try {
        reply = json::parse(fuzz::bytes(data, size));
    } catch (const json::JsonError &) {
        return 0;
    }
    // The service takes only an object from the authority.
    if (!reply.is_object())
        return 0;
    try {
        const std::optional<ReferralDecision> decision = referral.verifyDecision(reply.as_object(), fuzz::claimId());
        if (decision && decision->points != ReferralService::kRewardPoints)
            fuzz::finding("a decision credits another amount");
    } catch (const ReferralFailure &) {
    } catch (const crypto::CryptoError &) {
    }
    return 0;
}
