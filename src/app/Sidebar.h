#pragma once

#include "ui/VaultSection.h"

#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

namespace holm {

class UIText;

// The sidebar column: the brand header, the eight sections in order, the
// quit button and the version caption. Selecting a row reports the section;
// the root view owns the selection and hands it back through setSelection.
class Sidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 230;

    explicit Sidebar(QWidget *parent = nullptr);

    void render(const UIText &text);
    void setSelection(std::optional<VaultSection> section);
    std::optional<VaultSection> selection() const;

    QListWidget *sectionList() const { return m_list; }
    QPushButton *quitButton() const { return m_quit; }
    QString brandName() const;
    QString brandCaption() const;
    QString versionCaption() const;

Q_SIGNALS:
    void selectionChosen(std::optional<holm::VaultSection> section);
    void quitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshQuitIcon();
    QListWidget *m_list;
    QPushButton *m_quit;
    QLabel *m_brandName;
    QLabel *m_brandCaption;
    QLabel *m_version;
    bool m_updating = false;
};

} // namespace holm
