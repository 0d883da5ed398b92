#include "ReferralFailure.h"

namespace holm {

ReferralFailure::ReferralFailure(Kind kind, QString code)
    : m_kind(kind)
    , m_code(std::move(code))
{
    switch (m_kind) {
    case Kind::Server:
        m_what = "referral authority refused: " + m_code.toStdString();
        break;
    case Kind::Unavailable:
        m_what = "referral authority unavailable";
        break;
    case Kind::InvalidDecision:
        m_what = "referral decision malformed";
        break;
    case Kind::InvalidSignature:
        m_what = "referral decision signature does not verify";
        break;
    }
}

ReferralFailure ReferralFailure::server(QString code)
{
    return ReferralFailure(Kind::Server, std::move(code));
}

ReferralFailure ReferralFailure::unavailable()
{
    return ReferralFailure(Kind::Unavailable, {});
}

ReferralFailure ReferralFailure::invalidDecision()
{
    return ReferralFailure(Kind::InvalidDecision, {});
}

ReferralFailure ReferralFailure::invalidSignature()
{
    return ReferralFailure(Kind::InvalidSignature, {});
}

} // namespace holm
