#include "pages/PreviewTextView.h"

#include "pages/PreviewTextViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace holm {

namespace {

// The room around the text, as a plain text editor leaves it.
constexpr qreal kMargin = 4;
constexpr qreal kTabStop = 80;
// Laid out segments kept: a few screens of short lines.
constexpr size_t kCacheLimit = 512;
constexpr int kAutoScrollMs = 50;

qsizetype sequenceLength(char lead)
{
    const auto c = static_cast<unsigned char>(lead);
    return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
}

} // namespace

struct PreviewTextView::Laid {
    qsizetype segment = 0;
    KSDPreviewText::Span span;
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
};

PreviewTextView::PreviewTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    static const bool accessible = [] {
        QAccessible::installFactory(PreviewTextViewAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible);
    relayout();
}

PreviewTextView::~PreviewTextView() = default;

void PreviewTextView::setText(const KSDPreviewText &text)
{
    m_text = text;
    // The scroll bar counts segments, and parts of one where there are few.
    m_scrollScale = int(std::clamp<qsizetype>((INT_MAX - 1) / text.segmentCount(), 1, 1000));
    m_top = {};
    const qsizetype oldCursor = m_cursor;
    m_anchor = m_cursor = 0;
    m_caretAtRowEnd = false;
    m_goalX = -1;
    m_selecting = false;
    m_autoScroll.stop();
    relayout();
    // The old offsets meant the old text; only the caret's return is told.
    notifySelection(0, oldCursor);
}

void PreviewTextView::clear()
{
    setText(KSDPreviewText());
}

qreal PreviewTextView::textWidth() const
{
    return std::max<qreal>(viewport()->width() - 2 * kMargin, 1);
}

const PreviewTextView::Laid &PreviewTextView::laid(qsizetype segment)
{
    for (auto it = m_cache.rbegin(); it != m_cache.rend(); ++it) {
        if ((*it)->segment == segment)
            return **it;
    }
    if (m_cache.size() >= kCacheLimit)
        m_cache.erase(m_cache.begin(), m_cache.begin() + kCacheLimit / 2);
    auto entry = std::make_unique<Laid>();
    entry->segment = segment;
    entry->span = m_text.segment(segment);
    entry->layout = std::make_unique<QTextLayout>(m_text.segmentText(segment), font());
    // Rows wrap where the line-break rules allow, and a word longer than a
    // row (base64, an address) anywhere. The pieces of a long line end at
    // such places too, and a piece is short enough that its layout stays
    // quick even with nowhere to break.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(kTabStop);
    entry->layout->setTextOption(option);
    entry->layout->setCacheEnabled(true);
    const qreal width = textWidth();
    qreal y = 0;
    entry->layout->beginLayout();
    for (QTextLine line = entry->layout->createLine(); line.isValid(); line = entry->layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    entry->layout->endLayout();
    entry->height = y;
    m_cache.push_back(std::move(entry));
    return *m_cache.back();
}

int PreviewTextView::rowCount(qsizetype segment)
{
    return std::max(laid(segment).layout->lineCount(), 1);
}

void PreviewTextView::relayout()
{
    m_cache.clear();
    // The furthest top: the last row sits at the bottom of the view.
    const qreal room = viewport()->height() - 2 * kMargin;
    qreal used = 0;
    m_bottomTop = {};
    for (qsizetype segment = m_text.segmentCount() - 1; segment >= 0; --segment) {
        const int rows = rowCount(segment);
        for (int row = rows - 1; row >= 0; --row) {
            used += laid(segment).layout->lineAt(row).height();
            if (used > room) {
                // The row after the one that no longer fits; a view lower
                // than one row still shows the last.
                if (row + 1 < rows)
                    m_bottomTop = { segment, row + 1 };
                else if (segment + 1 < m_text.segmentCount())
                    m_bottomTop = { segment + 1, 0 };
                else
                    m_bottomTop = { segment, row };
                segment = 0;
                break;
            }
        }
    }
    setTop(m_top);
}

void PreviewTextView::setTop(Position top)
{
    top = std::clamp(top, Position {}, m_bottomTop);
    top.row = std::clamp(top.row, 0, rowCount(top.segment) - 1);
    m_top = top;
    syncScrollBar();
    viewport()->update();
}

void PreviewTextView::scrollRows(qsizetype rows)
{
    Position at = m_top;
    while (rows > 0 && at < m_bottomTop) {
        const int count = rowCount(at.segment);
        if (at.row + rows < count) {
            at.row += int(rows);
            rows = 0;
        } else {
            rows -= count - at.row;
            at = { at.segment + 1, 0 };
        }
    }
    while (rows < 0 && at > Position {}) {
        if (at.row + rows >= 0) {
            at.row += int(rows);
            rows = 0;
        } else {
            rows += at.row + 1;
            if (at.segment == 0) {
                at.row = 0;
                break;
            }
            at = { at.segment - 1, rowCount(at.segment - 1) - 1 };
        }
    }
    setTop(at);
}

int PreviewTextView::visibleRows()
{
    return std::max(1, int((viewport()->height() - 2 * kMargin) / QFontMetricsF(font()).lineSpacing()));
}

void PreviewTextView::syncScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const auto valueOf = [this](Position at) {
        if (at.segment >= m_text.segmentCount())
            return qsizetype(m_text.segmentCount()) * m_scrollScale;
        return at.segment * m_scrollScale + qsizetype(at.row) * m_scrollScale / rowCount(at.segment);
    };
    // How many segments a screen holds, in parts of one, for the page step.
    qreal screen = 0;
    qreal room = viewport()->height() - 2 * kMargin;
    for (Position at = m_top; room > 0 && at.segment < m_text.segmentCount(); at = { at.segment + 1, 0 }) {
        const Laid &shown = laid(at.segment);
        const qreal above = shown.layout->lineCount() > 0 ? shown.layout->lineAt(at.row).y() : 0;
        const qreal height = shown.height - above;
        screen += shown.height > 0 ? std::min<qreal>(room, height) / shown.height : 1;
        room -= height;
    }
    m_syncing = true;
    bar->setRange(0, int(valueOf(m_bottomTop)));
    bar->setPageStep(std::max(1, int(screen * m_scrollScale)));
    bar->setSingleStep(std::max(1, m_scrollScale / rowCount(m_top.segment)));
    bar->setValue(int(valueOf(m_top)));
    m_syncing = false;
}

void PreviewTextView::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    const int value = verticalScrollBar()->value();
    Position at { value / m_scrollScale, 0 };
    if (at.segment < m_text.segmentCount())
        at.row = int(qsizetype(value % m_scrollScale) * rowCount(at.segment) / m_scrollScale);
    setTop(at);
}

void PreviewTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype from = std::min(m_anchor, m_cursor);
    const qsizetype to = std::max(m_anchor, m_cursor);
    qreal y = kMargin;
    for (Position at = m_top; y < viewport()->height() && at.segment < m_text.segmentCount();
         at = { at.segment + 1, 0 }) {
        const Laid &shown = laid(at.segment);
        QList<QTextLayout::FormatRange> selection;
        const qsizetype begin = std::clamp(from, shown.span.begin, shown.span.end);
        const qsizetype end = std::clamp(to, shown.span.begin, shown.span.end);
        if (begin < end) {
            QTextLayout::FormatRange range;
            range.start = unitsTo(shown.span, begin);
            range.length = unitsTo(shown.span, end) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selection.append(range);
        }
        const qreal above = shown.layout->lineCount() > 0 ? shown.layout->lineAt(at.row).y() : 0;
        shown.layout->draw(&painter, QPointF(kMargin, y - above), selection, viewport()->rect());
        y += shown.height - above;
    }
}

int PreviewTextView::unitsTo(const KSDPreviewText::Span &span, qsizetype position) const
{
    return int(m_text.utf16Length(span.begin, std::clamp(position, span.begin, span.end)));
}

qsizetype PreviewTextView::byteOffset(const KSDPreviewText::Span &span, int units) const
{
    const QByteArray &bytes = m_text.utf8();
    qsizetype position = span.begin;
    for (int counted = 0; position < span.end && counted < units;) {
        const qsizetype length = sequenceLength(bytes[position]);
        counted += length == 4 ? 2 : 1;
        position += length;
    }
    return position;
}

PreviewTextView::Hit PreviewTextView::hitAt(QPoint point)
{
    const qreal pointY = std::clamp<qreal>(point.y(), kMargin, viewport()->height());
    qreal y = kMargin;
    for (Position at = m_top; at.segment < m_text.segmentCount(); at = { at.segment + 1, 0 }) {
        const Laid &shown = laid(at.segment);
        const int rows = shown.layout->lineCount();
        const qreal above = rows > 0 ? shown.layout->lineAt(at.row).y() : 0;
        const qreal below = y + shown.height - above;
        if (pointY >= below && at.segment + 1 < m_text.segmentCount()) {
            y = below;
            continue;
        }
        if (rows == 0)
            return { at.segment, 0, shown.span.begin };
        int row = at.row;
        while (row + 1 < rows && pointY - y + above >= shown.layout->lineAt(row + 1).y())
            ++row;
        const int units = shown.layout->lineAt(row).xToCursor(point.x() - kMargin);
        return { at.segment, units, byteOffset(shown.span, units) };
    }
    return { m_text.segmentCount() - 1, 0, m_text.utf8().size() };
}

qsizetype PreviewTextView::positionAt(QPoint point)
{
    return hitAt(point).position;
}

QString PreviewTextView::selectedText() const
{
    const qsizetype from = std::min(m_anchor, m_cursor);
    const qsizetype to = std::max(m_anchor, m_cursor);
    return QString::fromUtf8(m_text.utf8().constData() + from, to - from);
}

void PreviewTextView::selectAll()
{
    select(0, m_text.utf8().size());
}

void PreviewTextView::copy() const
{
    if (m_anchor != m_cursor)
        QGuiApplication::clipboard()->setText(selectedText());
}

void PreviewTextView::keyPressEvent(QKeyEvent *event)
{
    if (selectByKey(event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_Up) {
        scrollRows(-1);
    } else if (event->key() == Qt::Key_Down) {
        scrollRows(1);
    } else if (event->key() == Qt::Key_PageUp) {
        scrollRows(-std::max(1, visibleRows() - 1));
    } else if (event->key() == Qt::Key_PageDown) {
        scrollRows(std::max(1, visibleRows() - 1));
    } else if (event->key() == Qt::Key_Home) {
        setTop({});
    } else if (event->key() == Qt::Key_End) {
        setTop(m_bottomTop);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PreviewTextView::wheelEvent(QWheelEvent *event)
{
    // Eighths of a degree; a notch of 120 scrolls the desktop's number of lines.
    const int lines = std::max(1, QApplication::wheelScrollLines());
    m_wheelRemainder += event->angleDelta().y();
    const int rows = m_wheelRemainder * lines / 120;
    m_wheelRemainder -= rows * 120 / lines;
    scrollRows(-rows);
    event->accept();
}

void PreviewTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype position = positionAt(event->position().toPoint());
    select(event->modifiers() & Qt::ShiftModifier ? m_anchor : position, position);
    m_selecting = true;
    event->accept();
}

void PreviewTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer, as a text editor selects it.
    const Hit hit = hitAt(event->position().toPoint());
    const Laid &shown = laid(hit.segment);
    const QString text = shown.layout->text();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(hit.units);
    const qsizetype next = words.toNextBoundary();
    const int end = int(next < 0 ? text.size() : next);
    words.setPosition(hit.units);
    const qsizetype previous = words.isAtBoundary() ? hit.units : words.toPreviousBoundary();
    const int begin = int(std::max<qsizetype>(previous, 0));
    select(byteOffset(shown.span, begin), byteOffset(shown.span, end));
    m_selecting = false;
    event->accept();
}

void PreviewTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // Taken here, as the PDF view does, so that no surrounding widget offers
    // a menu in place of the text's.
    event->accept();
}

void PreviewTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    m_dragPoint = event->position().toPoint();
    // Held above or below the view, the selection goes on as the text scrolls.
    if (m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height())
        m_autoScroll.start(kAutoScrollMs, this);
    else
        m_autoScroll.stop();
    select(m_anchor, positionAt(m_dragPoint));
    event->accept();
}

void PreviewTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_selecting || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    m_autoScroll.stop();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_anchor != m_cursor && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

void PreviewTextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_autoScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    scrollRows(m_dragPoint.y() < 0 ? -1 : 1);
    select(m_anchor, positionAt(m_dragPoint));
}

PreviewTextView::Position PreviewTextView::rowOf(qsizetype position, bool atRowEnd)
{
    const qsizetype segment = m_text.segmentAt(position);
    const Laid &shown = laid(segment);
    const int rows = shown.layout->lineCount();
    if (rows == 0)
        return { segment, 0 };
    const int units = unitsTo(shown.span, position);
    const QTextLine line = shown.layout->lineForTextPosition(units);
    int row = line.isValid() ? line.lineNumber() : rows - 1;
    if (atRowEnd && row > 0 && units == line.textStart())
        --row;
    return { segment, row };
}

qreal PreviewTextView::rowHeight(Position row)
{
    const Laid &shown = laid(row.segment);
    return shown.layout->lineCount() > 0 ? shown.layout->lineAt(row.row).height() : QFontMetricsF(font()).lineSpacing();
}

std::optional<PreviewTextView::Position> PreviewTextView::rowsFrom(Position at, qsizetype rows)
{
    while (rows > 0) {
        const int count = rowCount(at.segment);
        if (at.row + rows < count) {
            at.row += int(rows);
            return at;
        }
        if (at.segment + 1 >= m_text.segmentCount())
            return std::nullopt;
        rows -= count - at.row;
        at = { at.segment + 1, 0 };
    }
    while (rows < 0) {
        if (at.row + rows >= 0) {
            at.row += int(rows);
            return at;
        }
        if (at.segment == 0)
            return std::nullopt;
        rows += at.row + 1;
        at = { at.segment - 1, rowCount(at.segment - 1) - 1 };
    }
    return at;
}

std::optional<qreal> PreviewTextView::rowTop(Position row)
{
    if (row < m_top)
        return std::nullopt;
    qreal y = kMargin;
    for (std::optional<Position> at = m_top; at && y < viewport()->height(); at = rowsFrom(*at, 1)) {
        if (*at == row)
            return y;
        y += rowHeight(*at);
    }
    return std::nullopt;
}

void PreviewTextView::ensureVisible(Position row)
{
    if (row < m_top) {
        setTop(row);
        return;
    }
    // Walks up from the row only as far as a screen, however far below it is.
    const qreal room = viewport()->height() - 2 * kMargin;
    qreal used = rowHeight(row);
    for (Position at = row; at > m_top;) {
        const Position above = rowsFrom(at, -1).value_or(Position {});
        used += rowHeight(above);
        if (used > room) {
            setTop(at);
            return;
        }
        at = above;
    }
}

QRectF PreviewTextView::characterRect(qsizetype position)
{
    const Position row = rowOf(position);
    const std::optional<qreal> top = rowTop(row);
    if (!top)
        return {};
    const Laid &shown = laid(row.segment);
    if (shown.layout->lineCount() == 0)
        return QRectF(kMargin, *top, 1, rowHeight(row));
    const QTextLine line = shown.layout->lineAt(row.row);
    const int units = unitsTo(shown.span, position);
    const int next = shown.layout->nextCursorPosition(units);
    const qreal left = line.cursorToX(units);
    // A line break, or the end of the text, is as wide as a space.
    const qreal right = next > units && next <= line.textStart() + line.textLength()
        ? line.cursorToX(next)
        : left + QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    return QRectF(kMargin + std::min(left, right), *top, std::max<qreal>(std::abs(right - left), 1), line.height());
}

PreviewTextView::RowEdges PreviewTextView::rowEdges(Position row)
{
    const Laid &shown = laid(row.segment);
    const int rows = shown.layout->lineCount();
    if (rows == 0)
        return { shown.span.begin, shown.span.end, false };
    const QTextLine line = shown.layout->lineAt(row.row);
    RowEdges edges;
    edges.begin = byteOffset(shown.span, line.textStart());
    int end = line.textStart() + line.textLength();
    if (row.row + 1 < rows && end > line.textStart()) {
        if (shown.layout->text().at(end - 1).isSpace())
            --end;
        else
            edges.endIsNextRow = true;
    }
    edges.end = byteOffset(shown.span, end);
    return edges;
}

qsizetype PreviewTextView::stepFrom(qsizetype position, int direction, QTextLayout::CursorMode mode)
{
    const qsizetype segment = m_text.segmentAt(position);
    const KSDPreviewText::Span span = m_text.segment(segment);
    {
        const Laid &shown = laid(segment);
        const int units = unitsTo(span, position);
        if (direction > 0 && units < shown.layout->text().size())
            return byteOffset(span, shown.layout->nextCursorPosition(units, mode));
        if (direction < 0 && units > 0)
            return byteOffset(span, shown.layout->previousCursorPosition(units, mode));
    }
    if (direction > 0 && segment + 1 < m_text.segmentCount()) {
        const Laid &next = laid(segment + 1);
        // A piece of a long line goes on without a break in between.
        if (next.span.begin == span.end)
            return byteOffset(next.span, next.layout->nextCursorPosition(0, mode));
        return next.span.begin;
    }
    if (direction < 0 && segment > 0) {
        const Laid &previous = laid(segment - 1);
        if (previous.span.end == span.begin)
            return byteOffset(
                previous.span, previous.layout->previousCursorPosition(int(previous.layout->text().size()), mode));
        return previous.span.end;
    }
    return position;
}

void PreviewTextView::select(qsizetype anchor, qsizetype cursor, bool atRowEnd)
{
    const qsizetype oldAnchor = m_anchor;
    const qsizetype oldCursor = m_cursor;
    m_anchor = anchor;
    m_cursor = cursor;
    m_caretAtRowEnd = atRowEnd;
    m_goalX = -1;
    viewport()->update();
    notifySelection(oldAnchor, oldCursor);
}

void PreviewTextView::notifySelection(qsizetype oldAnchor, qsizetype oldCursor)
{
    // Offsets in characters cost a walk over the text the first time, so
    // they are counted only while assistive technology listens.
    if (!QAccessible::isActive())
        return;
    const bool selectionChanged = std::minmax(oldAnchor, oldCursor) != std::minmax(m_anchor, m_cursor);
    if (selectionChanged && (oldAnchor != oldCursor || m_anchor != m_cursor)) {
        QAccessibleTextSelectionEvent event(this, int(m_text.utf16Offset(std::min(m_anchor, m_cursor))),
            int(m_text.utf16Offset(std::max(m_anchor, m_cursor))));
        event.setCursorPosition(int(m_text.utf16Offset(m_cursor)));
        QAccessible::updateAccessibility(&event);
    }
    if (oldCursor != m_cursor) {
        QAccessibleTextCursorEvent event(this, int(m_text.utf16Offset(m_cursor)));
        QAccessible::updateAccessibility(&event);
    }
}

void PreviewTextView::moveCaret(qsizetype position, bool atRowEnd)
{
    select(m_anchor, position, atRowEnd);
    ensureVisible(rowOf(position, atRowEnd));
}

void PreviewTextView::moveCaretRows(qsizetype rows)
{
    const Position from = rowOf(m_cursor, m_caretAtRowEnd);
    qreal x = m_goalX;
    if (x < 0) {
        const Laid &shown = laid(from.segment);
        x = shown.layout->lineCount() > 0 ? shown.layout->lineAt(from.row).cursorToX(unitsTo(shown.span, m_cursor)) : 0;
    }
    const std::optional<Position> to = rowsFrom(from, rows);
    if (!to) {
        // Past the first or the last row, as a text editor goes: to the end.
        moveCaret(rows > 0 ? m_text.utf8().size() : 0);
        return;
    }
    const RowEdges edges = rowEdges(*to);
    qsizetype position = edges.begin;
    bool atRowEnd = false;
    if (const Laid &shown = laid(to->segment); shown.layout->lineCount() > 0) {
        position = byteOffset(shown.span, shown.layout->lineAt(to->row).xToCursor(x));
        if (position >= edges.end) {
            position = edges.end;
            atRowEnd = edges.endIsNextRow;
        }
    }
    moveCaret(position, atRowEnd);
    m_goalX = x;
}

bool PreviewTextView::selectByKey(QKeyEvent *event)
{
    using Key = QKeySequence::StandardKey;
    const auto is = [event](Key key) { return event->matches(key); };
    if (!is(Key::SelectNextChar) && !is(Key::SelectPreviousChar) && !is(Key::SelectNextWord)
        && !is(Key::SelectPreviousWord) && !is(Key::SelectNextLine) && !is(Key::SelectPreviousLine)
        && !is(Key::SelectNextPage) && !is(Key::SelectPreviousPage) && !is(Key::SelectStartOfLine)
        && !is(Key::SelectEndOfLine) && !is(Key::SelectStartOfDocument) && !is(Key::SelectEndOfDocument))
        return false;
    // No caret is drawn, so one that scrolled out of sight would start a
    // selection the user cannot see: it starts at the top of the view instead.
    if (m_anchor == m_cursor && !rowTop(rowOf(m_cursor, m_caretAtRowEnd))) {
        const qsizetype top = rowEdges(m_top).begin;
        select(top, top);
    }
    const qsizetype page = std::max(1, visibleRows() - 1);
    if (is(Key::SelectNextChar)) {
        moveCaret(stepFrom(m_cursor, 1, QTextLayout::SkipCharacters));
    } else if (is(Key::SelectPreviousChar)) {
        moveCaret(stepFrom(m_cursor, -1, QTextLayout::SkipCharacters));
    } else if (is(Key::SelectNextWord)) {
        moveCaret(stepFrom(m_cursor, 1, QTextLayout::SkipWords));
    } else if (is(Key::SelectPreviousWord)) {
        moveCaret(stepFrom(m_cursor, -1, QTextLayout::SkipWords));
    } else if (is(Key::SelectNextLine)) {
        moveCaretRows(1);
    } else if (is(Key::SelectPreviousLine)) {
        moveCaretRows(-1);
    } else if (is(Key::SelectNextPage)) {
        // The text moves a page with the caret, which keeps its place in sight.
        scrollRows(page);
        moveCaretRows(page);
    } else if (is(Key::SelectPreviousPage)) {
        scrollRows(-page);
        moveCaretRows(-page);
    } else if (is(Key::SelectStartOfLine)) {
        moveCaret(rowEdges(rowOf(m_cursor, m_caretAtRowEnd)).begin);
    } else if (is(Key::SelectEndOfLine)) {
        const RowEdges edges = rowEdges(rowOf(m_cursor, m_caretAtRowEnd));
        moveCaret(edges.end, edges.endIsNextRow);
    } else if (is(Key::SelectStartOfDocument)) {
        moveCaret(0);
    } else {
        moveCaret(m_text.utf8().size());
    }
    return true;
}

void PreviewTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PreviewTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

} // namespace holm
