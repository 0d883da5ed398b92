#pragma once

#include "ui/UIText.h"

#include <QAbstractListModel>
#include <QString>
#include <QUuid>

#include <array>

namespace holm {

class LocalVaultService;
struct CloakedFileRecord;
struct ProtectedFileRecord;

// What the vault holds as one list: its protected files (newest first), then
// its cloaked files. Reads the vault's published lists in place, so a vault
// of many thousand entries costs nothing until a row is drawn.
class ProtectedFilesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { protectedFile, cloakedFile };
    enum Role {
        // Second line of a row (date and size, or the cloaked file's caption).
        DetailRole = Qt::UserRole + 1,
        // The titles of the row's two buttons, as a QStringList.
        ButtonTitlesRole,
        // The record's identifier.
        RecordIdRole,
    };

    explicit ProtectedFilesModel(const LocalVaultService &vault, QObject *parent = nullptr);

    // The language of the captions and button titles.
    void setTexts(const UIText &texts);
    const UIText &texts() const { return m_texts; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    Kind kind(int row) const;
    // The record behind a row; nullptr for a row of the other kind.
    const ProtectedFileRecord *protectedRecord(int row) const;
    const CloakedFileRecord *cloakedRecord(int row) const;
    QUuid recordId(int row) const;
    // The row of the record with this identifier; -1 when the vault no longer holds it.
    int rowOf(const QUuid &id) const;

    QString title(int row) const;
    QString detail(int row) const;
    std::array<QString, 2> buttonTitles(int row) const;

    // The size as the desktop's file managers write it: decimal units.
    static QString byteCountText(qint64 bytes);
    static QString dateText(double secondsSinceReference);

private:
    void reload();

    const LocalVaultService &m_vault;
    UIText m_texts;
};

} // namespace holm
