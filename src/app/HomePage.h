#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace holm {

class ContentView;
class DisclosureGroup;
class InfoBlock;
class QuickActionTile;
class UIText;

// The Home page: the logo, the state of this computer (bound phones, owner),
// the four quick actions, the status line of the last operation and the
// folded group of further protection actions.
class HomePage final : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(ContentView &root, QWidget *parent = nullptr);

    void render();
    // The device block's value: binding required below one phone, else the count.
    static QString deviceStatusText(const UIText &text, qint64 boundPhones);

    InfoBlock *deviceStatusBlock() const { return m_deviceStatus; }
    InfoBlock *ownerBlock() const { return m_owner; }
    QuickActionTile *protectTile() const { return m_protect; }
    QuickActionTile *viewTile() const { return m_view; }
    QuickActionTile *receivedTile() const { return m_received; }
    QuickActionTile *cloakTile() const { return m_cloak; }
    // Empty and hidden while there is no status.
    QLabel *statusLine() const { return m_status; }
    DisclosureGroup *moreProtection() const { return m_more; }
    QPushButton *protectFolderButton() const { return m_protectFolder; }
    QPushButton *protectExternalButton() const { return m_protectExternal; }
    QPushButton *stopAllButton() const { return m_stopAll; }
    QLabel *quickTitle() const { return m_quickTitle; }

private:
    ContentView &m_root;
    InfoBlock *m_deviceStatus;
    InfoBlock *m_owner;
    QLabel *m_quickTitle;
    QuickActionTile *m_protect;
    QuickActionTile *m_view;
    QuickActionTile *m_received;
    QuickActionTile *m_cloak;
    QLabel *m_status;
    DisclosureGroup *m_more;
    QPushButton *m_protectFolder;
    QPushButton *m_protectExternal;
    QPushButton *m_stopAll;
};

} // namespace holm
