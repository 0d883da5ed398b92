#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace holm {

class PageHost;

// The body of the phone sheet, for pairing, a move to a new computer and
// every phone approval: the title the approval client chose, the guide, the
// QR code of the client's link (only while there is one), the client's
// status, the pairing code with its confirm and refuse buttons (only while
// the service waits for this computer's confirmation and a code is there) and
// the cancel button. It follows the client's published fields live.
class ApprovalSheetView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int qrSide = 300;
    // The sheet's width (430) less its padding (28 each side).
    static constexpr int contentWidth = 374;

    explicit ApprovalSheetView(PageHost &host, QWidget *parent = nullptr);

    void render();

    QLabel *titleLabel() const { return m_title; }
    QLabel *guideLabel() const { return m_guide; }
    QLabel *qrCode() const { return m_qr; }
    QLabel *statusLine() const { return m_status; }
    QWidget *confirmationBlock() const { return m_confirmation; }
    QLabel *codeLabel() const { return m_code; }
    QPushButton *refuseButton() const { return m_refuse; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void nameSheet();
    void fitSheet();

    PageHost &m_host;
    QLabel *m_title;
    QLabel *m_guide;
    QLabel *m_qr;
    QLabel *m_status;
    QWidget *m_confirmation;
    QLabel *m_code;
    QPushButton *m_refuse;
    QPushButton *m_confirm;
    QBoxLayout *m_buttonRow = nullptr;
    QPushButton *m_cancel;
};

} // namespace holm
