#pragma once

#include <QWidget>

namespace holm {

class PageHost;

// The Authentic transfer page: the three steps of sending a sealed document and the own recipient card.
class AuthenticTransferPage final : public QWidget {
    Q_OBJECT
public:
    explicit AuthenticTransferPage(PageHost &host, QWidget *parent = nullptr);

private:
    PageHost &m_host;
};

} // namespace holm
