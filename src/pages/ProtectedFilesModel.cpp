/*
 * Presents the vault's two record lists as one flat list: protected records come first, then
 * cloaked records numbered after them. Each accessor reads the vault afresh on every call, so when
 * the vault signals a change, reload only resets the model and views ask again. recordId and rowOf
 * map between rows and record ids, which lets a view keep its place across resets. Texts start in
 * AppLanguage::ko until setTexts changes the language.
 */
#include "pages/ProtectedFilesModel.h"

#include "vault/LocalVaultService.h"
#include "vault/VaultDate.h"

#include <QLocale>

namespace holm {

ProtectedFilesModel::ProtectedFilesModel(const LocalVaultService &vault, QObject *parent)
    : QAbstractListModel(parent)
    , m_vault(vault)
    , m_texts(AppLanguage::ko)
{
    // The vault replaces a whole list on every change; a new protection adds
    // one row at the top, a restore takes one out, so a reset costs no more
    // than the rows drawn afterwards.
    connect(&vault, &LocalVaultService::recordsChanged, this, &ProtectedFilesModel::reload);
    connect(&vault, &LocalVaultService::cloakedRecordsChanged, this, &ProtectedFilesModel::reload);
}

void ProtectedFilesModel::setTexts(const UIText &texts)
{
    // The same language again changes nothing, and no repaint is asked for.
    if (texts.language() == m_texts.language())
        return;
    m_texts = texts;
    // The guard keeps an empty model from emitting a range that ends at row -1.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

void ProtectedFilesModel::reload()
{
    // Nothing is copied between begin and end because the model holds no rows of its own; the
    // reset only tells views to read again.
    beginResetModel();
    endResetModel();
}

int ProtectedFilesModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_vault.records().size() + m_vault.cloakedRecords().size());
}

ProtectedFilesModel::Kind ProtectedFilesModel::kind(int row) const
{
    // Any row at or past the protected count, including rows out of range, counts as cloaked, so
    // buttonTitles gives the open and uncloak titles there.
    return row < m_vault.records().size() ? Kind::protectedFile : Kind::cloakedFile;
}

const ProtectedFileRecord *ProtectedFilesModel::protectedRecord(int row) const
{
    const QList<ProtectedFileRecord> &records = m_vault.records();
    if (row < 0 || row >= records.size())
        return nullptr;
    return &records.at(row);
}

const CloakedFileRecord *ProtectedFilesModel::cloakedRecord(int row) const
{
    // For example, with 3 protected records, row 4 is cloaked record 1.
    const qsizetype at = row - m_vault.records().size();
    const QList<CloakedFileRecord> &records = m_vault.cloakedRecords();
    if (row < 0 || at < 0 || at >= records.size())
        return nullptr;
    return &records.at(at);
}

QUuid ProtectedFilesModel::recordId(int row) const
{
    if (const ProtectedFileRecord *record = protectedRecord(row))
        return record->id;
    if (const CloakedFileRecord *record = cloakedRecord(row))
        return record->id;
    return {};
}

// A linear search over both lists; a null id or an id in neither list gives -1.
int ProtectedFilesModel::rowOf(const QUuid &id) const
{
    if (id.isNull())
        return -1;
    const QList<ProtectedFileRecord> &records = m_vault.records();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).id == id)
            return int(i);
    }
    const QList<CloakedFileRecord> &cloaked = m_vault.cloakedRecords();
    for (qsizetype i = 0; i < cloaked.size(); ++i) {
        if (cloaked.at(i).id == id)
            return int(records.size() + i);
    }
    return -1;
}

QString ProtectedFilesModel::title(int row) const
{
    if (const ProtectedFileRecord *record = protectedRecord(row))
        return record->originalName;
    // Shows the alias when one is set, otherwise the stored name.
    if (const CloakedFileRecord *record = cloakedRecord(row))
        return record->alias.value_or(record->name);
    return {};
}

QString ProtectedFilesModel::detail(int row) const
{
    if (const ProtectedFileRecord *record = protectedRecord(row))
        return dateText(record->createdAt) + QStringLiteral(" · ") + byteCountText(record->byteCount);
    if (const CloakedFileRecord *record = cloakedRecord(row)) {
        // With an encrypted name the caption shows the name labelled as the original; otherwise it
        // shows the legacy cloak text.
        if (record->encryptedName)
            return m_texts.t(u"originalName") + QStringLiteral(": ") + record->name;
        return m_texts.t(u"legacyCloak");
    }
    return {};
}

std::array<QString, 2> ProtectedFilesModel::buttonTitles(int row) const
{
    if (kind(row) == Kind::protectedFile)
        return { m_texts.t(u"view"), m_texts.t(u"restore") };
    return { m_texts.t(u"open"), m_texts.t(u"uncloak") };
}

QVariant ProtectedFilesModel::data(const QModelIndex &index, int role) const
{
    // A row past the end, for example one asked for while a reset is pending, gives an empty
    // variant.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return title(row);
    case DetailRole:
        return detail(row);
    case Qt::AccessibleTextRole:
        // Title and caption joined with a comma, to be read as one line.
        return title(row) + QStringLiteral(", ") + detail(row);
    case ButtonTitlesRole: {
        const std::array<QString, 2> titles = buttonTitles(row);
        return QStringList { titles[0], titles[1] };
    }
    case RecordIdRole:
        return recordId(row);
    default:
        return {};
    }
}

QString ProtectedFilesModel::byteCountText(qint64 bytes)
{
    // SI units with one decimal in the current locale; for example, 1500 bytes give 1.5 kB in an
    // English locale.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString ProtectedFilesModel::dateText(double secondsSinceReference)
{
    // Converts seconds through vaultdate::toDateTime and then to local time before formatting in
    // the locale's short style.
    return QLocale().toString(vaultdate::toDateTime(secondsSinceReference).toLocalTime(), QLocale::ShortFormat);
}

} // namespace holm
