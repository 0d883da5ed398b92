/*
 * Turns the account and MFA service's request records into JSON bodies and decodes its JSON
 * replies into typed records. Each decoder wraps the reply in a Members reader and pulls the named
 * members through its required and optional accessors, which all look keys up through present(),
 * so null counts as absent. Every decoding failure ends in fail(), which throws json::JsonError
 * with a fixed prefix and, for a member, its key in quotes. parseReply reports a JSON syntax error
 * the same way, so callers catch a single exception type for both.
 */
#include "approval/WireRecords.h"

#include "platform/json/Json.h"

#include <boost/json.hpp>

#include <cmath>
#include <limits>

namespace holm::approval {

namespace {

QString quoted(boost::json::string_view key)
{
    return QLatin1Char('"') + json::toQString(key) + QLatin1Char('"');
}

// The message reaches JsonError as the UTF-8 bytes from toStdString, so the non-ASCII prefix
// survives.
[[noreturn]] void fail(const QString &detail)
{
    throw json::JsonError((QStringLiteral("서버 응답을 해석할 수 없습니다: ") + detail).toStdString());
}

// Reads the members of one reply object by the record's rules.
class Members {
public:
    // Throwing here for a non-object reply is what lets every accessor below dereference m_object
    // without a check.
    explicit Members(const boost::json::value &json)
    {
        m_object = json.if_object();
        if (!m_object)
            fail(QStringLiteral("JSON 객체가 아닙니다."));
    }

    QString requiredString(boost::json::string_view key) const
    {
        // A member of the wrong type throws wrongType inside optionalString; only an absent or
        // null member reaches missing.
        auto text = optionalString(key);
        if (!text)
            missing(key);
        return *text;
    }

    std::optional<QString> optionalString(boost::json::string_view key) const
    {
        const boost::json::value *v = present(key);
        if (!v)
            return std::nullopt;
        if (!v->is_string())
            wrongType(key);
        return json::toQString(v->get_string());
    }

    bool requiredBool(boost::json::string_view key) const
    {
        const boost::json::value *v = present(key);
        if (!v)
            missing(key);
        if (!v->is_bool())
            wrongType(key);
        return v->get_bool();
    }

    int64_t requiredInt64(boost::json::string_view key) const
    {
        const boost::json::value *v = present(key);
        if (!v)
            missing(key);
        if (v->is_int64())
            return v->get_int64();
        // A uint64 above the int64 maximum, for example 2^63, fails this test and falls through to
        // wrongType.
        if (v->is_uint64() && v->get_uint64() <= uint64_t(std::numeric_limits<int64_t>::max()))
            return int64_t(v->get_uint64());
        if (v->is_double()) {
            // A whole number written with a fraction part still counts as an integer.
            const double d = v->get_double();
            // -9.2233720368547758e18 is exactly -2^63, the smallest int64, so the lower bound is
            // inclusive. The upper bound is exclusive because 2^63 itself does not fit. So 3.0
            // returns 3, while 3.5, NaN or 1e19 throw.
            if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
                return int64_t(d);
        }
        // Strings, bools, arrays and objects all end here, as do doubles that failed the checks
        // above.
        wrongType(key);
    }

private:
    // Absent and null are the same for the records' optional members.
    const boost::json::value *present(boost::json::string_view key) const
    {
        const boost::json::value *v = m_object->if_contains(key);
        if (!v || v->is_null())
            return nullptr;
        return v;
    }
    [[noreturn]] static void missing(boost::json::string_view key)
    {
        fail(quoted(key) + QStringLiteral(" 항목이 없습니다."));
    }
    [[noreturn]] static void wrongType(boost::json::string_view key)
    {
        fail(quoted(key) + QStringLiteral(" 항목의 형식이 올바르지 않습니다."));
    }

    const boost::json::object *m_object = nullptr;
};

} // namespace

boost::json::value parseReply(const QByteArray &bytes)
{
    try {
        // Only JsonError is caught, and its own text is replaced by a fixed message.
        return json::parse(bytes);
    } catch (const json::JsonError &) {
        fail(QStringLiteral("JSON 형식이 아닙니다."));
    }
}

PairCreateBody PairCreateBody::make(bool replacement, const QString &purpose)
{
    // The revocation flag is set only when the purpose equals kPurposeDeviceMigration exactly. For
    // example, kPurposePhonePairing gives false.
    return PairCreateBody{replacement, purpose, purpose == kPurposeDeviceMigration};
}

boost::json::value PairCreateBody::toJson() const
{
    return boost::json::object{
        {"replacement", replacement},
        {"purpose", json::toJson(purpose)},
        {"revokePreviousEndpointAfterConfirmation", revokePreviousEndpointAfterConfirmation},
    };
}

boost::json::value PairConfirmBody::toJson() const
{
    return boost::json::object{
        {"pcToken", json::toJson(pcToken)},
        {"verificationCode", json::toJson(verificationCode)},
        {"confirmed", confirmed},
        {"purpose", json::toJson(purpose)},
    };
}

boost::json::value ApprovalContext::toJson() const
{
    return boost::json::object{
        {"displayName", json::toJson(displayName)},
        {"operationLabel", json::toJson(operationLabel)},
    };
}

boost::json::value ApprovalCreateBody::toJson() const
{
    return boost::json::object{
        {"action", json::toJson(action)},
        {"context", context.toJson()},
    };
}

ChallengeResponse ChallengeResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    ChallengeResponse r;
    r.challengeId = m.requiredString("challengeId");
    r.challengeTag = m.requiredString("challengeTag");
    return r;
}

VerifyResponse VerifyResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    return VerifyResponse{m.requiredString("sessionToken")};
}

AccountResponse AccountResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    AccountResponse r;
    // Only ok must be present. A reply of just {"ok": false} decodes, with the other three members
    // left empty.
    r.ok = m.requiredBool("ok");
    r.accountId = m.optionalString("accountId");
    r.email = m.optionalString("email");
    r.customerId = m.optionalString("customerId");
    return r;
}

DevicesResponse DevicesResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    // The count may arrive as int64, as uint64 within range, or as a whole-number double such as
    // 2.0.
    return DevicesResponse{m.requiredInt64("boundDeviceCount")};
}

PairCreateResponse PairCreateResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    PairCreateResponse r;
    r.pairingId = m.requiredString("pairingId");
    // The members are read in this order, so the first one that is missing or mistyped decides the
    // error message.
    r.pairingUrl = m.requiredString("pairingUrl");
    r.pcToken = m.requiredString("pcToken");
    r.expiresAt = m.requiredString("expiresAt");
    return r;
}

PairStatusResponse PairStatusResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    PairStatusResponse r;
    r.status = m.requiredString("status");
    r.verificationCode = m.optionalString("verificationCode");
    return r;
}

PairConfirmResponse PairConfirmResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    return PairConfirmResponse{m.requiredString("status")};
}

ApprovalCreateResponse ApprovalCreateResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    ApprovalCreateResponse r;
    r.approvalId = m.requiredString("approvalId");
    r.approvalUrl = m.requiredString("approvalUrl");
    // An absent or null approvalAppUrl is allowed, while the other four members are required.
    r.approvalAppUrl = m.optionalString("approvalAppUrl");
    r.pcToken = m.requiredString("pcToken");
    r.expiresAt = m.requiredString("expiresAt");
    return r;
}

ApprovalStatusResponse ApprovalStatusResponse::decode(const boost::json::value &json)
{
    const Members m(json);
    return ApprovalStatusResponse{m.requiredString("status")};
}

ServerError ServerError::decode(const boost::json::value &json)
{
    const Members m(json);
    // Because error is optional, any JSON object decodes here. Only a reply that is not an object
    // throws.
    return ServerError{m.optionalString("error")};
}

} // namespace holm::approval
