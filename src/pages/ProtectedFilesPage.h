#pragma once

#include "pages/PageHost.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace holm {

class ProtectedFilesList;
class ProtectedFilesModel;
class SymbolLabel;

// The page of the protected files: what the vault holds, protected files
// first and cloaked files after them, the protect button, and for each entry
// its two actions, each of which the phone must approve first. The page keeps
// no state: it shows the vault's lists and status as they are.
class ProtectedFilesPage final : public QWidget {
    Q_OBJECT
public:
    explicit ProtectedFilesPage(PageHost &host, QWidget *parent = nullptr);

    void render();

    // A row's action behind the phone approval: button 0 is safe view or
    // open, button 1 restore or remove cloaking.
    void startRowAction(int row, int button);

    SymbolLabel *titleLabel() const { return m_title; }
    QPushButton *protectButton() const { return m_protect; }
    ProtectedFilesList *list() const { return m_list; }
    ProtectedFilesModel *entries() const { return m_model; }
    QWidget *emptyState() const { return m_empty; }
    // Hidden while the vault has no status.
    QLabel *statusLine() const { return m_status; }

private:
    // Cancels the held approval flow and starts this one in its place.
    void startGatedAction(
        const QString &action, const QString &subject, const QString &sheetTitle, PageHost::Step onApproved);
    void showEntriesOrEmptyState();

    PageHost &m_host;
    ProtectedFilesModel *m_model;
    SymbolLabel *m_title;
    QPushButton *m_protect;
    ProtectedFilesList *m_list;
    QWidget *m_empty;
    QLabel *m_emptyText;
    QLabel *m_emptySymbol;
    QLabel *m_status;
};

} // namespace holm
