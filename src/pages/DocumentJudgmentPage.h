#pragma once

#include <QWidget>

namespace holm {

class PageHost;

// The Document judgment page: judging a received sealed document and opening it behind the phone.
class DocumentJudgmentPage final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentJudgmentPage(PageHost &host, QWidget *parent = nullptr);

private:
    PageHost &m_host;
};

} // namespace holm
