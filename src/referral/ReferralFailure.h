#pragma once

#include <QString>

#include <exception>
#include <string>

namespace holm {

// The referral programme's own error. It carries no user-facing text: the
// service turns it into one of its fixed status texts (failureMessage).
class ReferralFailure : public std::exception {
public:
    enum class Kind {
        Server,            // a failed HTTP status, or a reply whose "ok" is not true
        Unavailable,       // no HTTP reply, or a JSON body that is not an object
        InvalidDecision,   // a "CONFIRMED" reply whose decision fails a member check
        InvalidSignature,  // the decision's signature does not verify
    };

    static ReferralFailure server(QString code);
    static ReferralFailure unavailable();
    static ReferralFailure invalidDecision();
    static ReferralFailure invalidSignature();

    Kind kind() const { return m_kind; }
    // The authority's error code; empty unless kind() is Server.
    QString code() const { return m_code; }

    const char *what() const noexcept override { return m_what.c_str(); }

private:
    ReferralFailure(Kind kind, QString code);

    Kind m_kind;
    QString m_code;
    std::string m_what;
};

} // namespace holm
