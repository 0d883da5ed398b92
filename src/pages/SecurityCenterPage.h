#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace holm {

class PageHost;
class SymbolLabel;
class UIText;

// The Security centre: account e-mail verification, whether a phone is
// bound, registering or replacing it and the move to a new computer. It
// shows the approval client's published state and starts its operations;
// pairing and approvals go on in the phone sheet.
class SecurityCenterPage final : public QWidget {
    Q_OBJECT
public:
    explicit SecurityCenterPage(PageHost &host, QWidget *parent = nullptr);

    void render();
    // "기기 상태: 모바일 1대 결합" in the interface language.
    static QString deviceStatusText(const UIText &text, qint64 boundPhones);

    SymbolLabel *titleLabel() const { return m_title; }
    SymbolLabel *protectionLabel() const { return m_protection; }
    QLabel *protectionNote() const { return m_note; }
    // The verified view and the e-mail form; one of them shows.
    QWidget *verifiedView() const { return m_verified; }
    QWidget *emailForm() const { return m_form; }
    SymbolLabel *verifiedLabel() const { return m_verifiedLabel; }
    QPushButton *refreshButton() const { return m_refresh; }
    QLabel *deviceStatusLine() const { return m_deviceStatus; }
    QPushButton *registerButton() const { return m_register; }
    QPushButton *migrateButton() const { return m_migrate; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *codeField() const { return m_code; }
    QPushButton *requestCodeButton() const { return m_requestCode; }
    QPushButton *verifyButton() const { return m_verify; }
    QLabel *statusLine() const { return m_status; }

private:
    PageHost &m_host;
    SymbolLabel *m_title;
    SymbolLabel *m_protection;
    QLabel *m_note;
    QFrame *m_divider;
    QWidget *m_verified;
    SymbolLabel *m_verifiedLabel;
    QPushButton *m_refresh;
    QLabel *m_deviceStatus;
    QPushButton *m_register;
    QPushButton *m_migrate;
    QWidget *m_form;
    QLineEdit *m_email;
    QLineEdit *m_code;
    QPushButton *m_requestCode;
    QPushButton *m_verify;
    QLabel *m_status;
    // Set while render() writes the client's values into the fields.
    bool m_rendering = false;
};

} // namespace holm
