#include "pages/VerifiedPreviewSheet.h"

#include "pages/PageHost.h"

namespace holm {

VerifiedPreviewSheet::VerifiedPreviewSheet(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
}

} // namespace holm
