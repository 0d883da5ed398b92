#pragma once

#include <QDialog>

#include <functional>

class QVBoxLayout;

namespace holm {

// A sheet over the window. It opens and closes with a flag of its owner:
// a close asked by the window system (Escape, the title bar) does not close
// it directly but runs the owner's dismiss step, which clears the flag; the
// owner then closes the sheet. Closing, it gives the keyboard back to the
// window under it.
class SheetDialog final : public QDialog {
    Q_OBJECT
public:
    SheetDialog(std::function<void()> dismiss, QWidget *parent);

    QVBoxLayout *column() const { return m_column; }
    // Closes the sheet for its owner; emits closed() once per opening.
    void closeSheet();
    void openSheet();

    void reject() override;

Q_SIGNALS:
    void closed();

private:
    std::function<void()> m_dismiss;
    QVBoxLayout *m_column;
    bool m_open = false;
};

} // namespace holm
