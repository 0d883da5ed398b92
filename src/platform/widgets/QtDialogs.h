#pragma once

#include "dialogs/Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace holm {

// Dialogs over QFileDialog and a QMessageBox with a line edit, modal to the
// main window.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget *parentWindow = nullptr);
    void setParentWindow(QWidget *parentWindow) { m_parent = parentWindow; }

    std::optional<QString> openPanel(const OpenPanelRequest &request) override;
    std::optional<QString> savePanel(const SavePanelRequest &request) override;
    TextAlertResult textAlert(const TextAlertRequest &request) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace holm
