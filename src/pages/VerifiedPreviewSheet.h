#pragma once

#include <QWidget>

namespace holm {

class PageHost;

// The body of the verified preview sheet: header, title, summary and the decrypted content.
class VerifiedPreviewSheet final : public QWidget {
    Q_OBJECT
public:
    explicit VerifiedPreviewSheet(PageHost &host, QWidget *parent = nullptr);

private:
    PageHost &m_host;
};

} // namespace holm
