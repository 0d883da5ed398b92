#pragma once

#include <QWidget>

namespace holm {

class PageHost;

// The phishing demonstration page: sample envelopes judged by their digest.
class PhishingDemoPage final : public QWidget {
    Q_OBJECT
public:
    explicit PhishingDemoPage(PageHost &host, QWidget *parent = nullptr);

private:
    PageHost &m_host;
};

} // namespace holm
