#pragma once

#include <QWidget>

namespace holm {

class PageHost;

// The body of the phone sheet: pairing, a move to a new computer and every phone approval.
class ApprovalSheetView final : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalSheetView(PageHost &host, QWidget *parent = nullptr);

private:
    PageHost &m_host;
};

} // namespace holm
