#pragma once

#include "pages/ProtectedFilesDelegate.h"

#include <QTableView>
#include <QUuid>

namespace holm {

class ProtectedFilesModel;

// The rows of the protected files page, one per vault entry, in one view
// over the model: as tall as all its rows (the detail column scrolls, not the
// list), drawing only the rows that show. The row buttons act like push
// buttons: a click, or Return or Space on the one with the keyboard focus,
// emits buttonClicked. Tab and Shift+Tab walk every button of every row in
// order, then leave the list; Up and Down change the row, Left and Right the
// button.
class ProtectedFilesList final : public QTableView {
    Q_OBJECT
public:
    explicit ProtectedFilesList(ProtectedFilesModel *model, QWidget *parent = nullptr);

    ProtectedFilesModel *entries() const { return m_model; }
    int rowHeight() const { return m_rowHeight; }
    // The button's rectangle in viewport coordinates.
    QRect buttonRect(int row, int button) const;
    // The button that has the keyboard focus.
    ProtectedFilesDelegate::RowButton focusedButton() const { return m_focus; }
    void setFocusedButton(int row, int button);
    // Clicks a row's button as the mouse or the keyboard does; nothing for a button that is not there.
    void pressButton(int row, int button);
    // Counts the times the entries were replaced: a row number means the same
    // entry only while this stays the same.
    quint64 entriesGeneration() const { return m_generation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void buttonClicked(int row, int button);

protected:
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ProtectedFilesDelegate::RowButton buttonAt(const QPoint &point) const;
    void entriesReset();
    void updateRowHeight();
    void repaintRow(int row);
    void setHovered(ProtectedFilesDelegate::RowButton button);
    // Brings the focused button into the detail column's view (unless the
    // pointer chose it) and tells assistive technology which button it is.
    void announceFocus();
    // Tells assistive technology that the focused button has the focus.
    void tellFocusedButton();

    ProtectedFilesModel *m_model;
    ProtectedFilesDelegate *m_delegate;
    int m_rowHeight = 0;
    ProtectedFilesDelegate::RowButton m_focus;
    ProtectedFilesDelegate::RowButton m_hovered;
    ProtectedFilesDelegate::RowButton m_pressed;
    QUuid m_focusId;
    quint64 m_generation = 0;
    // Set while the list takes the focus: the button is told after the list.
    bool m_focusEntering = false;
    // Set while the pointer gives the focus: the button under it takes the
    // focus where it is, and nothing scrolls.
    bool m_focusByPointer = false;
};

} // namespace holm
