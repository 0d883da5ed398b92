#include "pages/PointHistoryModel.h"

#include "vault/VaultDate.h"

namespace holm {

PointHistoryModel::PointHistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_text(AppLanguage::ko)
{
}

void PointHistoryModel::setEntries(const QList<PointLedgerEntry> &entries)
{
    beginResetModel();
    m_entries = entries.size() > maximumRows ? entries.first(maximumRows) : entries;
    endResetModel();
}

void PointHistoryModel::setText(const UIText &text)
{
    m_text = text;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columns - 1);
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0, details), index(rowCount() - 1, details));
}

void PointHistoryModel::setLocale(const QLocale &locale)
{
    beginResetModel();
    m_locale = locale;
    endResetModel();
}

QString PointHistoryModel::actionLabel(const QString &action, const UIText &text)
{
    if (action == u"FILE_PROTECT")
        return text.t(u"protect");
    // The issuance reads the same in every language.
    if (action == u"KSD_ISSUE")
        return QStringLiteral("KSD 발행");
    if (action == u"FILE_CLOAK_APPLY" || action == u"FILE_CLOAK")
        return text.t(u"cloak");
    if (action == u"FILE_UNPROTECT_RELEASE_OR_DELETE")
        return text.t(u"restore");
    if (action == u"REFERRAL_REWARD_CONFIRMED")
        return text.t(u"referral");
    return action;
}

QString PointHistoryModel::dateText(double committedAt, const QLocale &locale)
{
    // The locale's short form, with the year in full so an old entry is not
    // mistaken for one of another century's year.
    QString format = locale.dateTimeFormat(QLocale::ShortFormat);
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return locale.toString(vaultdate::toDateTime(committedAt).toLocalTime(), format);
}

int PointHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int PointHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns);
}

Qt::Alignment PointHistoryModel::alignment(int column)
{
    const Qt::Alignment horizontal = column <= details ? Qt::AlignLeading : Qt::AlignTrailing;
    return horizontal | Qt::AlignVCenter;
}

QVariant PointHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment(index.column()));
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    const PointLedgerEntry &entry = m_entries.at(index.row());
    switch (index.column()) {
    case date:
        return dateText(entry.committedAt, m_locale);
    case details:
        return actionLabel(entry.action, m_text);
    case earned:
        return m_locale.toString(entry.earnedPoints);
    case used:
        return m_locale.toString(entry.spentPoints);
    case balance:
        return m_locale.toString(entry.balance);
    default:
        return {};
    }
}

QVariant PointHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment(section));
    if (role != Qt::DisplayRole)
        return {};
    static constexpr const char16_t *keys[] = { u"date", u"details", u"earned", u"used", u"balance" };
    if (section < 0 || section >= columns)
        return {};
    return m_text.t(keys[section]);
}

} // namespace holm
