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
    // The keyboard goes back to the window under the sheet, and there to the
    // control it was on, the one that opened the sheet: left to the window
    // system, nothing may have it afterwards (without a window manager nothing
    // does). A sheet that closes while another program is in front leaves
    // that program the keyboard.
    const bool hadKeyboard = isActiveWindow();
    done(QDialog::Rejected);
    if (hadKeyboard && parentWidget())
        parentWidget()->window()->activateWindow();
    Q_EMIT closed();
}

void SheetDialog::reject()
{
    if (m_dismiss)
        m_dismiss();
}

} // namespace holm
