/*
 * Answers assistive technology's questions about the preview text for PreviewTextView, reading the
 * view's private selection, caret and layout as its friend. Every UTF-16 offset that comes in or
 * goes out passes through positionOf and offsetOf, which convert with the text's own index, so all
 * the work is done in byte offsets. rangeAt finds the unit around a byte offset from the view's
 * rows, from the text's bytes or from a QTextBoundaryFinder over one segment. answer turns that
 * unit back into offsets and decoded text, and the before and after queries reuse rangeAt one step
 * beside the first unit. Selection changes go through the view's select, so the screen follows
 * them.
 */
#include "pages/PreviewTextViewAccessible.h"

#include "pages/PreviewTextView.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>

namespace holm {

PreviewTextViewAccessible::PreviewTextViewAccessible(PreviewTextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

QAccessibleInterface *PreviewTextViewAccessible::create(const QString &className, QObject *object)
{
    // Only the exact class name matches, so this factory makes an interface for PreviewTextView
    // alone and returns null for every other object, leaving it to other installed factories.
    if (object && object->isWidgetType() && className == QLatin1String(PreviewTextView::staticMetaObject.className()))
        return new PreviewTextViewAccessible(static_cast<PreviewTextView *>(object));
    return nullptr;
}

PreviewTextView *PreviewTextViewAccessible::view() const
{
    return static_cast<PreviewTextView *>(widget());
}

void *PreviewTextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Only the text interface is added here; every other kind is left to QAccessibleWidget.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State PreviewTextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString PreviewTextViewAccessible::text(QAccessible::Text kind) const
{
    // The value of a text field is its text, which here may be hundreds of
    // megabytes: the text interface gives it in parts instead.
    if (kind == QAccessible::Value)
        return QString();
    return QAccessibleWidget::text(kind);
}

qsizetype PreviewTextViewAccessible::positionOf(int offset) const
{
    // Only the byte position of the place is kept; its UTF-16 count is dropped.
    return view()->text().placeOfUtf16(offset).position;
}

int PreviewTextViewAccessible::offsetOf(qsizetype position) const
{
    // Narrowed to int because the accessibility interface counts offsets in int.
    return int(view()->text().utf16Offset(position));
}

void PreviewTextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const PreviewTextView *shown = view();
    // Only index 0 exists, and an empty selection (anchor equal to cursor) reports none, with both
    // offsets left at 0. The anchor lies after the cursor when a selection was made backwards, so
    // the ends are ordered before they are converted.
    if (selectionIndex != 0 || shown->m_anchor == shown->m_cursor)
        return;
    *startOffset = offsetOf(std::min(shown->m_anchor, shown->m_cursor));
    *endOffset = offsetOf(std::max(shown->m_anchor, shown->m_cursor));
}

int PreviewTextViewAccessible::selectionCount() const
{
    return view()->m_anchor != view()->m_cursor ? 1 : 0;
}

void PreviewTextViewAccessible::addSelection(int startOffset, int endOffset)
{
    // Only one selection exists, so adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void PreviewTextViewAccessible::removeSelection(int selectionIndex)
{
    // Collapses the selection onto the caret, which stays where it is.
    if (selectionIndex == 0)
        view()->select(view()->m_cursor, view()->m_cursor);
}

void PreviewTextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The start becomes the anchor and the end the moving cursor, so a start after the end selects
    // backwards.
    view()->select(positionOf(startOffset), positionOf(endOffset));
}

int PreviewTextViewAccessible::cursorPosition() const
{
    return offsetOf(view()->m_cursor);
}

void PreviewTextViewAccessible::setCursorPosition(int position)
{
    const qsizetype at = positionOf(position);
    // An empty selection at the position moves the caret, and the row that holds it is then
    // scrolled into view.
    view()->select(at, at);
    view()->ensureVisible(view()->rowOf(at));
}

QString PreviewTextViewAccessible::text(int startOffset, int endOffset) const
{
    const KSDPreviewText &text = view()->text();
    const qsizetype count = text.utf16Size();
    // Offsets are clamped to the text, and the end is kept no lower than the start and at most
    // kLongestText units past it: a request for 0 to 3,000,000 yields units 0 to 1,048,576.
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, count);
    const qsizetype end = std::min(std::clamp<qsizetype>(endOffset, start, count), start + kLongestText);
    const KSDPreviewText::Place from = text.placeOfUtf16(start);
    KSDPreviewText::Place to = text.placeOfUtf16(end);
    // An end inside a surrogate pair takes the pair's first half.
    if (to.units < end) {
        // For a four-byte character that takes units 10 and 11, an end of 11 gives a place at unit
        // 10. Stepping over its 4 bytes and 2 units lets the decoded slice reach unit 11, and mid
        // then cuts at the requested end.
        to.position += 4;
        to.units += 2;
    }
    // Only the bytes between the two places are decoded. mid drops any units between the start's
    // place and the start, then keeps end - start units.
    return QString::fromUtf8(text.utf8().constData() + from.position, to.position - from.position)
        .mid(start - from.units, end - start);
}

PreviewTextViewAccessible::Range PreviewTextViewAccessible::rangeAt(
    qsizetype position, QAccessible::TextBoundaryType type) const
{
    PreviewTextView *shown = view();
    const KSDPreviewText &text = shown->text();
    const qsizetype size = text.utf8().size();
    // The segment that holds the position, and the byte where the next segment begins, or the
    // text's end after the last; the bytes from span.end to next are the line break.
    const qsizetype segment = text.segmentAt(position);
    const KSDPreviewText::Span span = text.segment(segment);
    const qsizetype next = segment + 1 < text.segmentCount() ? text.segment(segment + 1).begin : size;
    switch (type) {
    case QAccessible::CharBoundary:
        // One caret step on. At the end of the text stepFrom returns the same position, which
        // gives an empty unit.
        return { position, shown->stepFrom(position, 1, QTextLayout::SkipCharacters) };
    case QAccessible::LineBoundary: {
        const PreviewTextView::Position row = shown->rowOf(position);
        const std::optional<PreviewTextView::Position> below = shown->rowsFrom(row, 1);
        // A row runs from its first caret position to the next row's, so a space the wrap stopped
        // before and the line break both belong to it; the last row runs to the text's end.
        return { shown->rowEdges(row).begin, below ? shown->rowEdges(*below).begin : size };
    }
    case QAccessible::ParagraphBoundary: {
        // A line is one paragraph however it is cut for layout. Its breaks
        // are looked for in the bytes rather than over its pieces, which a
        // line of hundreds of megabytes has by the ten thousand.
        const char *data = text.utf8().constData();
        // memrchr searches only the bytes before the segment and memchr those from its end on;
        // with no break on a side, the paragraph reaches the text's start or end. The break found
        // after the line stays in the paragraph: for "ab", a line break and "cd", offset 1 gives
        // bytes 0 to 3 and offset 4 gives 3 to 5.
        const auto *before = static_cast<const char *>(memrchr(data, '\n', size_t(span.begin)));
        const auto *after = static_cast<const char *>(std::memchr(data + span.end, '\n', size_t(size - span.end)));
        return { before ? before - data + 1 : 0, after ? after - data + 1 : size };
    }
    case QAccessible::NoBoundary:
        // The whole text is one unit.
        return { 0, size };
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        break;
    }
    // A position at or past the segment's text stands on its line break, or on the text's end, and
    // that stretch is the unit.
    if (position >= span.end)
        return { span.end, next };
    const QString line = text.segmentText(segment);
    const int units = shown->unitsTo(span, position);
    QTextBoundaryFinder finder(
        type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence, line);
    finder.setPosition(units);
    // At a boundary the unit starts here; otherwise it starts at the previous boundary, and -1
    // (none found) is taken as the line's start. The finder is set again afterwards because
    // toPreviousBoundary moved it.
    const qsizetype begin = finder.isAtBoundary() ? units : std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    finder.setPosition(units);
    const qsizetype end = finder.toNextBoundary();
    // A missing next boundary (-1) ends the unit at the line's end, and both unit offsets are
    // turned back into bytes within the segment.
    return { shown->byteOffset(span, int(begin)), shown->byteOffset(span, int(end < 0 ? line.size() : end)) };
}

QString PreviewTextViewAccessible::answer(Range range, int *startOffset, int *endOffset) const
{
    *startOffset = offsetOf(range.begin);
    *endOffset = offsetOf(range.end);
    // The text is decoded from the converted offsets, so it matches the offsets reported, up to
    // kLongestText units.
    return text(*startOffset, *endOffset);
}

QString PreviewTextViewAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    // Offsets from 0 up to the character count are accepted, the count itself being the text's
    // end; any other offset reports -1 for both ends.
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return answer(rangeAt(positionOf(offset), boundaryType), startOffset, endOffset);
}

QString PreviewTextViewAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    const Range at = rangeAt(positionOf(offset), boundaryType);
    // Nothing comes before the first unit, so the answer is empty at 0.
    if (at.begin == 0)
        return answer({ 0, 0 }, startOffset, endOffset);
    // One caret step back from the unit's start lands inside the unit before it.
    const qsizetype before = view()->stepFrom(at.begin, -1, QTextLayout::SkipCharacters);
    return answer(rangeAt(before, boundaryType), startOffset, endOffset);
}

QString PreviewTextViewAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    const Range at = rangeAt(positionOf(offset), boundaryType);
    const qsizetype size = view()->text().utf8().size();
    // When the unit reaches the text's end nothing follows, so the answer is empty at the end;
    // otherwise the answer is the unit that starts where this one ends.
    if (at.end >= size)
        return answer({ size, size }, startOffset, endOffset);
    return answer(rangeAt(at.end, boundaryType), startOffset, endOffset);
}

int PreviewTextViewAccessible::characterCount() const
{
    return int(view()->text().utf16Size());
}

QRect PreviewTextViewAccessible::characterRect(int offset) const
{
    PreviewTextView *shown = view();
    // The view gives the box in viewport coordinates, or an empty one when the character's row is
    // out of sight, and that is reported as a null rectangle.
    const QRectF box = shown->characterRect(positionOf(offset));
    if (box.isEmpty())
        return QRect();
    // Rounded outward to whole pixels, then moved to screen coordinates as the interface expects.
    const QRect local = box.toAlignedRect();
    return QRect(shown->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int PreviewTextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    PreviewTextView *shown = view();
    const QPoint local = shown->viewport()->mapFromGlobal(point);
    // A point outside the viewport has no character under it and gives -1.
    if (!shown->viewport()->rect().contains(local))
        return -1;
    return offsetOf(shown->hitAt(local).position);
}

void PreviewTextViewAccessible::scrollToSubstring(int startIndex, int)
{
    // Only the row of the start is brought into view; the end index is not used.
    view()->ensureVisible(view()->rowOf(positionOf(startIndex)));
}

QString PreviewTextViewAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    // One font and colour throughout.
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

} // namespace holm
