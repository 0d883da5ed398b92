#pragma once

#include <QWidget>

namespace holm {

class PageHost;

// The Security centre: account e-mail verification, the bound phone, pairing and the move to a new computer.
class SecurityCenterPage final : public QWidget {
    Q_OBJECT
public:
    explicit SecurityCenterPage(PageHost &host, QWidget *parent = nullptr);

private:
    PageHost &m_host;
};

} // namespace holm
