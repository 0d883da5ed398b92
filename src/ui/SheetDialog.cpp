#include "ui/SheetDialog.h"

#include <QVBoxLayout>

namespace holm {

SheetDialog::SheetDialog(std::function<void()> dismiss, QWidget *parent)
    : QDialog(parent), m_dismiss(std::move(dismiss)), m_column(new QVBoxLayout(this))
{
    setWindowModality(Qt::WindowModal);
}

void SheetDialog::openSheet()
{
    if (m_open)
        return;
    m_open = true;
    open();
}

void SheetDialog::closeSheet()
{
    if (!m_open)
        return;
    m_open = false;
    done(QDialog::Rejected);
    Q_EMIT closed();
}

void SheetDialog::reject()
{
    if (m_dismiss)
        m_dismiss();
}

} // namespace holm
