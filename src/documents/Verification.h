#pragma once

#include <QString>

#include <optional>

namespace holm {

// What verifying a received sealed document found.
struct Verification {
    QString documentID;
    QString issuedAt;               // as written in the envelope
    QString senderName;             // the issuer card's "displayName", or "발행자 정보 없음"
    QString fileHash;               // upper-case hex SHA-256 of the whole file
    QString issuanceLocality;       // empty when the envelope records none
    QString modeLabel;              // "열람 지정 KSD" or "일반 열람 KSD"
    bool designated = false;        // the mode is designated-view
    bool recipientMatchesCurrentMac = false;
    bool senderMatchesCurrentMac = false;
    QString recipientProfileID;
    bool fiveLayerBound = false;
    std::optional<QString> bindingContentHash;
};

} // namespace holm
