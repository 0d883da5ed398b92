#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace holm {

struct OpenPanelRequest {
    bool chooseDirectories = false;  // false: one file; true: one folder
    QString title;
    QString message;
    QString prompt;                  // confirm button text
    QStringList allowedExtensions;   // without dots; empty: any file
};

struct SavePanelRequest {
    QString title;
    QString message;
    QString prompt;                  // confirm button text
    QString proposedName;
    QString startDirectory;          // empty: the panel's default
    QStringList allowedExtensions;   // without dots; empty: any
};

// A modal alert with two buttons and a one-line text field.
struct TextAlertRequest {
    QString messageText;
    QString informativeText;
    QString firstButton;             // the default (confirm) button
    QString secondButton;
    QString fieldText;               // initial text of the field
    QString placeholder;
};

struct TextAlertResult {
    bool confirmed = false;          // the first button was chosen
    QString text;
};

// The open and save panels and the text alert. Services reach widgets only
// through this interface.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen path, or nothing when cancelled.
    virtual std::optional<QString> openPanel(const OpenPanelRequest &request) = 0;
    virtual std::optional<QString> savePanel(const SavePanelRequest &request) = 0;
    virtual TextAlertResult textAlert(const TextAlertRequest &request) = 0;
};

} // namespace holm
