#include "pages/ApprovalSheetView.h"

#include "pages/PageHost.h"

namespace holm {

ApprovalSheetView::ApprovalSheetView(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
}

} // namespace holm
