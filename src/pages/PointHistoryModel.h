#pragma once

#include "ui/UIText.h"

#include "vault/PointLedgerEntry.h"

#include <QAbstractTableModel>
#include <QList>
#include <QLocale>

namespace holm {

// The newest entries of the point ledger as the history's rows: date,
// details (the action's label), earned, used and balance. Dates and numbers
// follow the given locale; headers and labels the interface language.
class PointHistoryModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { date, details, earned, used, balance, columns };
    // Older entries are not shown.
    static constexpr int maximumRows = 100;

    explicit PointHistoryModel(QObject *parent = nullptr);

    // The ledger, newest first; only the first maximumRows are kept.
    void setEntries(const QList<PointLedgerEntry> &entries);
    void setText(const UIText &text);
    void setLocale(const QLocale &locale);

    // The history's label of a ledger action code; an unknown code shows itself.
    static QString actionLabel(const QString &action, const UIText &text);
    // A numeric date with a short time, in the locale's order and separators.
    static QString dateText(double committedAt, const QLocale &locale);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static Qt::Alignment alignment(int column);

private:
    QList<PointLedgerEntry> m_entries;
    UIText m_text;
    QLocale m_locale;
};

} // namespace holm
