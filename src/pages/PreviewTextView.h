#pragma once

#include "documents/KSDPreviewText.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextOption>

#include <memory>
#include <vector>

class QTextLayout;

namespace holm {

// A read-only view of a large text: it lays out only the segments in sight,
// decoding each from the text's UTF-8 bytes as it comes into view, so a text
// of hundreds of megabytes shows at once. It wraps at the view's width (at
// word boundaries, or anywhere when the text has a very long line), scrolls
// by the wheel, the scroll bar and the keyboard, and its selection, made with
// the mouse (a word by a double click) or select all, copies the text's bytes
// as they are.
class PreviewTextView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PreviewTextView(QWidget *parent = nullptr);
    ~PreviewTextView() override;

    void setText(const KSDPreviewText &text);
    void clear();
    const KSDPreviewText &text() const { return m_text; }
    QTextOption::WrapMode wordWrapMode() const { return m_wrap; }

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
    struct Hit {
        qsizetype segment = 0;
        int units = 0; // into the segment's text
        qsizetype position = 0; // a byte offset into the whole text
    };
    // What lies under a point of the viewport.
    Hit hitAt(QPoint point);
    qsizetype positionAt(QPoint point);
    qsizetype byteOffset(const KSDPreviewText::Span &span, int units) const;
    qreal textWidth() const;

    KSDPreviewText m_text;
    QTextOption::WrapMode m_wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
    Position m_top;
    Position m_bottomTop; // the furthest the top may go
    // Laid out segments, most recent last; a few screens' worth are kept.
    std::vector<std::unique_ptr<Laid>> m_cache;
    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
    bool m_selecting = false;
    QPoint m_dragPoint;
    QBasicTimer m_autoScroll;
    int m_wheelRemainder = 0;
    int m_scrollScale = 1; // scroll bar steps per segment
    bool m_syncing = false;
};

} // namespace holm
