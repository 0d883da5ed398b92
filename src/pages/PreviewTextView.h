#pragma once

#include "documents/KSDPreviewText.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <optional>
#include <vector>

namespace holm {

// A read-only view of a large text: it lays out only the segments in sight,
// decoding each from the text's UTF-8 bytes as it comes into view, so a text
// of hundreds of megabytes shows at once. It wraps at the view's width (where
// the line-break rules allow, and a word wider than the view anywhere), scrolls
// by the wheel, the scroll bar and the keyboard, and its selection, made with
// the mouse (a word by a double click), with Shift and the movement keys or
// select all, copies the text's bytes as they are. Assistive technology reads
// it through PreviewTextViewAccessible.
class PreviewTextView final : public QAbstractScrollArea {
    Q_OBJECT
    friend class PreviewTextViewAccessible;

public:
    explicit PreviewTextView(QWidget *parent = nullptr);
    ~PreviewTextView() override;

    void setText(const KSDPreviewText &text);
    void clear();
    const KSDPreviewText &text() const { return m_text; }

    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The segment at the top of the view and how many of its rows are above it.
    qsizetype topSegment() const { return m_top.segment; }
    int topRow() const { return m_top.row; }
    // Segments laid out since the text or the width last changed.
    qsizetype laidOutSegments() const { return qsizetype(m_cache.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Position {
        qsizetype segment = 0;
        int row = 0;
        friend auto operator<=>(const Position &, const Position &) = default;
    };
    struct Laid;

    const Laid &laid(qsizetype segment);
    int rowCount(qsizetype segment);
    void relayout();
    // Moves the top by rows (negative: up), within the top's bounds.
    void scrollRows(qsizetype rows);
    void setTop(Position top);
    void syncScrollBar();
    int visibleRows();
    // The row that holds a byte offset; a caret at the end of a wrapped row
    // is also at the start of the next, and atRowEnd picks the first.
    Position rowOf(qsizetype position, bool atRowEnd = false);
    qreal rowHeight(Position row);
    // The row some rows below (negative: above), or none past either end.
    std::optional<Position> rowsFrom(Position row, qsizetype rows);
    // Where a row in sight begins in the viewport.
    std::optional<qreal> rowTop(Position row);
    void ensureVisible(Position row);
    // The box of the character at a byte offset, in the viewport; empty
    // when its row is out of sight.
    QRectF characterRect(qsizetype position);
    // The first and the last caret position of a row: its end stops before
    // a space that wrapped it, as text editors do, else is the next row's start.
    struct RowEdges {
        qsizetype begin = 0;
        qsizetype end = 0;
        bool endIsNextRow = false;
    };
    RowEdges rowEdges(Position row);
    // The caret position one step (a character or a word) on, over line
    // breaks and between the pieces of a long line; the same at either end.
    qsizetype stepFrom(qsizetype position, int direction, QTextLayout::CursorMode mode);

    // Every change of the selection goes through here, so the screen and
    // assistive technology follow it.
    void select(qsizetype anchor, qsizetype cursor, bool atRowEnd = false);
    void notifySelection(qsizetype oldAnchor, qsizetype oldCursor);
    bool selectByKey(QKeyEvent *event);
    void moveCaret(qsizetype position, bool atRowEnd = false);
    void moveCaretRows(qsizetype rows);

    struct Hit {
        qsizetype segment = 0;
        int units = 0; // into the segment's text
        qsizetype position = 0; // a byte offset into the whole text
    };
    // What lies under a point of the viewport.
    Hit hitAt(QPoint point);
    qsizetype positionAt(QPoint point);
    qsizetype byteOffset(const KSDPreviewText::Span &span, int units) const;
    int unitsTo(const KSDPreviewText::Span &span, qsizetype position) const;
    qreal textWidth() const;

    KSDPreviewText m_text;
    Position m_top;
    Position m_bottomTop; // the furthest the top may go
    // Laid out segments, most recent last; a few screens' worth are kept.
    std::vector<std::unique_ptr<Laid>> m_cache;
    qsizetype m_anchor = 0;
    // The selection's moving end, and the caret keyboard selection moves;
    // not drawn, as the view is read only.
    qsizetype m_cursor = 0;
    bool m_caretAtRowEnd = false;
    qreal m_goalX = -1; // where moves up and down keep to, while they go on
    bool m_selecting = false;
    QPoint m_dragPoint;
    QBasicTimer m_autoScroll;
    int m_wheelRemainder = 0;
    int m_scrollScale = 1; // scroll bar steps per segment
    bool m_syncing = false;
};

} // namespace holm
