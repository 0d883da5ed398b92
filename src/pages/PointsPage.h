#pragma once

#include <QWidget>

namespace holm {

class PageHost;

// The points page: balance, notice, referral card and history.
class PointsPage final : public QWidget {
    Q_OBJECT
public:
    explicit PointsPage(PageHost &host, QWidget *parent = nullptr);

private:
    PageHost &m_host;
};

} // namespace holm
