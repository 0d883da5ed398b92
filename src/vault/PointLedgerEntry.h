#pragma once

#include <QString>
#include <QUuid>

namespace holm {

// One line of the point ledger: an element of "point-ledger.json".
struct PointLedgerEntry {
    QUuid id;
    double committedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    QString action;
    qint64 earnedPoints = 0;
    qint64 spentPoints = 0;
    qint64 balance = 0;      // balance after this entry

    bool operator==(const PointLedgerEntry &) const = default;
};

} // namespace holm
