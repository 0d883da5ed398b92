#pragma once

#include <QWidget>

namespace holm {

class PageHost;

// The page of the protected files: what the vault holds, with the gated actions of each entry.
class ProtectedFilesPage final : public QWidget {
    Q_OBJECT
public:
    explicit ProtectedFilesPage(PageHost &host, QWidget *parent = nullptr);

private:
    PageHost &m_host;
};

} // namespace holm
