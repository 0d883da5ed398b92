#include "pages/AuthenticTransferPage.h"

#include "pages/PageHost.h"
#include "ui/PlaceholderPage.h"

#include <QVBoxLayout>

namespace holm {

AuthenticTransferPage::AuthenticTransferPage(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    // Not drawn yet: the section's placeholder, which the root view retranslates.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *placeholder = new PlaceholderPage(VaultSection::authenticTransfer, this);
    placeholder->render(m_host.text());
    column->addWidget(placeholder);
}

} // namespace holm
