#include "ReferralService.h"

#include "ReferralFailure.h"
#include "ReferralTransportError.h"

#include "crypto/Crypto.h"
#include "defaults/Defaults.h"
#include "encoding/Encoding.h"
#include "json/Json.h"
#include "network/HttpExchange.h"
#include "tasks/Tasks.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace holm {

namespace bj = boost::json;

const QString ReferralService::walletKey = QStringLiteral("holm.referral.wallet.v1");
const QString ReferralService::claimIDKey = QStringLiteral("holm.referral.claim-id.v1");
const QString ReferralService::claimCodeKey = QStringLiteral("holm.referral.claim-code.v1");
const QString ReferralService::submittedAtKey = QStringLiteral("holm.referral.submitted-at.v1");
const QString ReferralService::claimedKey = QStringLiteral("holm.referral.claimed.v1");
const QString ReferralService::decisionKey = QStringLiteral("holm.referral.decision.v1");

const QString ReferralService::initialText = QStringLiteral("추천인 코드는 한 사람당 한 번만 등록할 수 있습니다.");
const QString ReferralService::submittedClaimText =
    QStringLiteral("추천인 코드가 접수되었습니다. 최초 보호 사용 확인 후 5,000 HOLM가 지급됩니다.");
const QString ReferralService::appliedDecisionText = QStringLiteral("추천인 코드 등록 완료 · 5,000 HOLM가 지급되었습니다.");
const QString ReferralService::alreadyClaimedText =
    QStringLiteral("추천인 코드는 이미 등록되었고 5,000 HOLM가 지급되었습니다.");
const QString ReferralService::claimStoredText =
    QStringLiteral("추천인 코드는 이미 접수되었습니다. 한 번만 등록할 수 있습니다.");
const QString ReferralService::badFormatText =
    QStringLiteral("추천인 코드는 KS- 뒤에 영문 대문자·숫자 12자리로 입력하세요.");
const QString ReferralService::ownCodeText = QStringLiteral("자신의 추천인 코드는 사용할 수 없습니다.");

namespace {

const QString kUnavailableCode = QStringLiteral("referral_authority_unavailable");
const QString kDefaultFailureText =
    QStringLiteral("추천인 코드 검증 서버에 연결하거나 승인서를 확인하지 못했습니다.");

constexpr bj::string_view kRequestSchema = "kestrune.holmcrest.referral-authority-request.v1";
constexpr bj::string_view kDecisionSchema = "kestrune.holmcrest.referral-authority-decision.v1";
constexpr bj::string_view kConfirmed = "CONFIRMED";

// A fresh random UUID as 32 upper-case hex digits without hyphens.
QString compactUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(QLatin1Char('-'));
}

// The authority's error code when the reply names one as text.
QString errorCode(const bj::object &reply)
{
    if (const bj::value *error = reply.if_contains("error"); error && error->is_string())
        return json::toQString(error->get_string());
    return kUnavailableCode;
}

bool isText(const bj::object &object, bj::string_view key, bj::string_view expected)
{
    const bj::value *member = object.if_contains(key);
    return member && member->is_string() && member->get_string() == expected;
}

bool isReward(const bj::value *member)
{
    if (!member)
        return false;
    if (member->is_int64())
        return member->get_int64() == ReferralService::kRewardPoints;
    if (member->is_uint64())
        return member->get_uint64() == std::uint64_t(ReferralService::kRewardPoints);
    if (member->is_double())
        return std::trunc(member->get_double()) == double(ReferralService::kRewardPoints);
    return false;
}

// base64url as the authority writes it, padding optional: mapped onto the
// standard alphabet, padded, then decoded strictly.
std::optional<QByteArray> decodeAuthorityBase64Url(QByteArrayView text)
{
    QByteArray standard = text.toByteArray();
    standard.replace('-', '+').replace('_', '/');
    while (standard.size() % 4 != 0)
        standard.append('=');
    return encoding::decodeBase64(standard);
}

} // namespace

ReferralService::ReferralService(const PlatformServices &services, const BuildSettings &settings, QObject *parent)
    : QObject(parent)
    , m_status(initialText)
    , m_defaults(services.defaults)
    , m_authority(settings.referralAuthorityUrl)
    , m_authorityPublicKey(settings.referralAuthorityPublicKey)
    , m_network(new QNetworkAccessManager(this))
{
    Q_ASSERT(m_defaults);
    m_ownCode = identity().referralCode;

    m_claimed = m_defaults->boolean(claimedKey);
    if (m_claimed)
        m_status = appliedDecisionText;
    else if (m_defaults->string(claimIDKey))
        m_status = submittedClaimText;
}

ReferralService::~ReferralService() = default;

void ReferralService::setInputCode(const QString &code)
{
    if (m_inputCode == code)
        return;
    m_inputCode = code;
    Q_EMIT inputCodeChanged();
}

void ReferralService::setOwnCode(const QString &code)
{
    if (m_ownCode == code)
        return;
    m_ownCode = code;
    Q_EMIT ownCodeChanged();
}

void ReferralService::setStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}

void ReferralService::setClaimed(bool claimed)
{
    if (m_claimed == claimed)
        return;
    m_claimed = claimed;
    Q_EMIT claimedChanged();
}

void ReferralService::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}

// --- identity and the authority exchange ---

ReferralIdentity ReferralService::identity()
{
    QString walletId;
    if (std::optional<QString> stored = m_defaults->string(walletKey)) {
        walletId = *stored;
    } else {
        walletId = QStringLiteral("hcwallet_macos_") + compactUuid();
        m_defaults->setValue(walletKey, walletId);
    }
    ReferralIdentity id;
    id.walletId = walletId;
    id.referralCode = QStringLiteral("KS-") + sha256Hex(QStringLiteral("referral-code-v2:") + walletId).left(12);
    id.deviceUniquenessDigest = sha256Hex(QStringLiteral("macos-referral-v1:") + walletId);
    return id;
}

QString ReferralService::sha256Hex(const QString &text)
{
    return QString::fromLatin1(encoding::hexUpper(crypto::sha256(text.toUtf8())));
}

QCoro::Task<bj::object> ReferralService::postAuthority(QString path, bj::object body)
{
    QUrl url = m_authority;
    QString fullPath = url.path();
    if (!fullPath.endsWith(QLatin1Char('/')))
        fullPath += QLatin1Char('/');
    url.setPath(fullPath + path);

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    request.setTransferTimeout(int(m_requestTimeout.count()));
    const QByteArray payload = json::writeCompact(body);

    // Redirects are followed as the platform's client would, except from
    // https to plain http; a redirect that is not followed is the reply.
    const RedirectRule noLessSafe = [](const QUrl &from, const QUrl &to) {
        return !(from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"));
    };
    QCoro::Task<HttpExchangeResult> pending =
        sendHttp(CancelToken(), m_network, request, HttpMethod::Post, payload, noLessSafe);
    const HttpExchangeResult exchange = co_await pending;
    // The reply belongs to the network manager, which goes with the service:
    // when the service closed while the reply waited to be read, neither may
    // be touched again.
    if (!exchange.reply)
        throw ReferralTransportError(QNetworkReply::OperationCanceledError, QStringLiteral("referral service closed"));
    QNetworkReply &reply = *exchange.reply.get();
    if (exchange.tooManyRedirects)
        throw ReferralTransportError(QNetworkReply::TooManyRedirectsError, QStringLiteral("too many redirects"));

    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && reply.error() == QNetworkReply::NoError)
        throw ReferralFailure::unavailable();
    // A status and a whole body make a reply, whatever the status (a 407
    // included); a body cut short, at any status, or one in a content coding
    // is a failed exchange, and nothing of it is read.
    const std::optional<QByteArray> bytes = readWholeHttpBody(reply, json::isCutShort);
    if (!bytes && !status.isValid())
        throw ReferralTransportError(reply.error(), reply.errorString());
    if (!bytes)
        throw ReferralTransportError(QNetworkReply::ProtocolFailure, QStringLiteral("reply did not arrive whole"));

    // Parsed before the status is looked at: a failed status whose body is
    // not JSON reports the reader's error.
    bj::value parsed = json::parse(*bytes);
    if (!parsed.is_object())
        throw ReferralFailure::unavailable();
    const int code = status.toInt();
    if (code >= 200 && code <= 299)
        co_return std::move(parsed.get_object());
    throw ReferralFailure::server(errorCode(parsed.get_object()));
}

void ReferralService::requireOK(const bj::object &reply)
{
    if (!reply.empty()) {
        const bj::value *ok = reply.if_contains("ok");
        if (ok && ok->is_bool() && ok->get_bool())
            return;
    }
    throw ReferralFailure::server(errorCode(reply));
}

QCoro::Task<> ReferralService::registerIdentity()
{
    const ReferralIdentity id = identity();
    bj::object body;
    body["walletId"] = json::toJson(id.walletId);
    body["referralCode"] = json::toJson(id.referralCode);
    body["deviceUniquenessDigest"] = json::toJson(id.deviceUniquenessDigest);
    const bj::object reply = co_await postAuthority(QStringLiteral("register"), std::move(body));
    requireOK(reply);
}

std::optional<ReferralDecision> ReferralService::verifyDecision(const bj::object &reply, const QString &claimId)
{
    if (reply.empty() || !isText(reply, "status", kConfirmed))
        return std::nullopt;

    const bj::value *decisionValue = reply.if_contains("decision");
    if (!decisionValue || !decisionValue->is_object() || decisionValue->get_object().empty())
        throw ReferralFailure::invalidDecision();
    const bj::object &decision = decisionValue->get_object();

    const QByteArray expectedClaim = claimId.toUtf8();
    const QByteArray expectedWallet = identity().walletId.toUtf8();
    const bj::value *decisionId = decision.if_contains("decisionId");
    const bj::value *signature = decision.if_contains("signature");
    if (!isText(decision, "schema", kDecisionSchema) || !isText(decision, "claimId", json::view(expectedClaim))
        || !isText(decision, "walletId", json::view(expectedWallet)) || !isText(decision, "status", kConfirmed)
        || !isReward(decision.if_contains("rewardPoints")) || !decisionId || !decisionId->is_string() || !signature
        || !signature->is_string())
        throw ReferralFailure::invalidDecision();

    const bj::string &signatureText = signature->get_string();
    const std::optional<QByteArray> signatureBytes =
        decodeAuthorityBase64Url(QByteArrayView(signatureText.data(), qsizetype(signatureText.size())));
    if (!signatureBytes)
        throw ReferralFailure::invalidDecision();
    const std::optional<QByteArray> keyBytes = decodeAuthorityBase64Url(m_authorityPublicKey.toUtf8());
    if (!keyBytes)
        throw ReferralFailure::invalidDecision();

    // Every member except the signature is covered, unknown ones included.
    bj::object signedPart = decision;
    signedPart.erase("signature");
    QByteArray message;
    try {
        message = canonicalJSON(signedPart);
    } catch (const json::JsonError &) {
        // A number the canonical text cannot hold (1e999 reads as infinity)
        // was never part of a text the authority signed.
        throw ReferralFailure::invalidDecision();
    }

    if (!crypto::ed25519Verify(*keyBytes, *signatureBytes, message))
        throw ReferralFailure::invalidSignature();
    return ReferralDecision{json::toQString(decisionId->get_string()), kRewardPoints};
}

QByteArray ReferralService::canonicalJSON(const bj::value &value)
{
    if (value.is_object()) {
        const bj::object &object = value.get_object();
        std::vector<bj::string_view> keys;
        keys.reserve(object.size());
        for (const auto &member : object)
            keys.push_back(member.key());
        // string_view compares as unsigned bytes: UTF-8 byte order.
        std::sort(keys.begin(), keys.end());
        QByteArray out("{");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out.append(',');
            out.append(canonicalJSONMember(keys[i], object));
        }
        out.append('}');
        return out;
    }
    if (value.is_array()) {
        const bj::array &array = value.get_array();
        QByteArray out("[");
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            out.append(canonicalJSON(array[i]));
        }
        out.append(']');
        return out;
    }
    // A scalar is written as the sole element of an array and unwrapped, so
    // its rendering is exactly the platform writer's.
    const QByteArray wrapped = json::writeCompact(bj::array{value});
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray ReferralService::canonicalJSONMember(bj::string_view key, const bj::object &object)
{
    QByteArray out = canonicalJSON(bj::value(bj::string(key)));
    out.append(':');
    const bj::value *member = object.if_contains(key);
    out.append(canonicalJSON(member ? *member : bj::value(nullptr)));
    return out;
}

// --- claims ---

bj::object ReferralService::claimsBody(const ReferralIdentity &identity, const QString &claimId, const QString &code,
                                       bool firstEligibleUseCompleted, const QString &submittedAt) const
{
    bj::object body;
    body["schema"] = kRequestSchema;
    body["claimId"] = json::toJson(claimId);
    body["walletId"] = json::toJson(identity.walletId);
    body["referralCode"] = json::toJson(code);
    body["deviceUniquenessDigest"] = json::toJson(identity.deviceUniquenessDigest);
    body["firstEligibleUseCompleted"] = firstEligibleUseCompleted;
    body["submittedAt"] = json::toJson(submittedAt);
    return body;
}

QCoro::Task<> ReferralService::registerOwnCode()
{
    try {
        const ReferralIdentity id = identity();
        bj::object body;
        body["walletId"] = json::toJson(id.walletId);
        body["referralCode"] = json::toJson(id.referralCode);
        body["deviceUniquenessDigest"] = json::toJson(id.deviceUniquenessDigest);
        const bj::object reply = co_await postAuthority(QStringLiteral("register"), std::move(body));
        requireOK(reply);
        setOwnCode(id.referralCode);
    } catch (...) {
        // Registration is retried at the next start and before every claim;
        // a failure here is not worth a status text.
    }
}

QCoro::Task<std::optional<ReferralDecision>> ReferralService::refreshClaim(bool firstEligibleUseCompleted)
{
    if (m_claimed)
        co_return std::nullopt;
    const std::optional<QString> claimId = m_defaults->string(claimIDKey);
    const std::optional<QString> code = m_defaults->string(claimCodeKey);
    const std::optional<QString> submittedAt = m_defaults->string(submittedAtKey);
    if (!claimId || !code || !submittedAt)
        co_return std::nullopt;

    const QPointer<ReferralService> self(this);
    try {
        co_await registerIdentity();
        const bj::object reply = co_await postAuthority(
            QStringLiteral("claims"), claimsBody(identity(), *claimId, *code, firstEligibleUseCompleted, *submittedAt));
        requireOK(reply);
        if (std::optional<ReferralDecision> decision = verifyDecision(reply, *claimId)) {
            applyConfirmedDecision(decision->decisionId);
            co_return decision;
        }
        co_return std::nullopt;
    } catch (...) {
        // A service that closed meanwhile has no status left to show.
        if (self)
            setStatus(failureMessage(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ReferralDecision>> ReferralService::submitReferralCode(bool firstEligibleUseCompleted)
{
    if (m_claimed) {
        setStatus(alreadyClaimedText);
        co_return std::nullopt;
    }
    if (m_defaults->string(claimIDKey)) {
        setStatus(claimStoredText);
        co_return std::nullopt;
    }
    const QString code = m_inputCode.trimmed().toUpper();
    static const QRegularExpression format(QRegularExpression::anchoredPattern(QStringLiteral("KS-[A-F0-9]{12}")));
    if (!format.match(code).hasMatch()) {
        setStatus(badFormatText);
        co_return std::nullopt;
    }
    if (code == m_ownCode) {
        setStatus(ownCodeText);
        co_return std::nullopt;
    }

    const QPointer<ReferralService> self(this);
    setWorking(true);
    const QString claimId = QStringLiteral("hcref_") + compactUuid();
    const QString submittedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    try {
        co_await registerIdentity();
        const bj::object reply = co_await postAuthority(
            QStringLiteral("claims"), claimsBody(identity(), claimId, code, firstEligibleUseCompleted, submittedAt));
        requireOK(reply);

        // Accepted by the authority: from now on this is the one claim, and
        // refreshes re-send it even if the decision below does not check out.
        m_defaults->setValue(claimIDKey, claimId);
        m_defaults->setValue(claimCodeKey, code);
        m_defaults->setValue(submittedAtKey, submittedAt);
        setInputCode(QString());

        if (std::optional<ReferralDecision> decision = verifyDecision(reply, claimId)) {
            applyConfirmedDecision(decision->decisionId);
            setWorking(false);
            co_return decision;
        }
        setStatus(submittedClaimText);
        setWorking(false);
        co_return std::nullopt;
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        setStatus(failureMessage(std::current_exception()));
    }
    setWorking(false);
    co_return std::nullopt;
}

void ReferralService::applyConfirmedDecision(const QString &decisionId)
{
    m_defaults->setValue(claimedKey, true);
    m_defaults->setValue(decisionKey, decisionId);
    setClaimed(true);
    setStatus(appliedDecisionText);
}

QString ReferralService::failureMessage(std::exception_ptr error)
{
    if (!error)
        return kDefaultFailureText;
    try {
        std::rethrow_exception(error);
    } catch (const ReferralFailure &failure) {
        if (failure.kind() == ReferralFailure::Kind::Server) {
            const QString code = failure.code();
            if (code == QLatin1String("self_referral_not_allowed"))
                return ownCodeText;
            if (code == QLatin1String("mutual_referral_not_allowed"))
                return QStringLiteral("서로 추천하는 방식은 사용할 수 없습니다.");
            if (code == QLatin1String("referral_claim_already_submitted"))
                return QStringLiteral("추천인 코드는 이미 입력되었습니다. 한 번만 등록할 수 있습니다.");
            if (code == QLatin1String("referral_code_not_registered"))
                return QStringLiteral("등록되지 않은 추천인 코드입니다.");
            if (code == QLatin1String("referral_identity_conflict")
                || code == QLatin1String("referral_identity_already_registered"))
                return QStringLiteral("다른 계정 또는 기기에 등록된 추천 신원입니다.");
        }
    } catch (...) {
    }
    return kDefaultFailureText;
}

} // namespace holm
