#pragma once

#include <QAccessibleWidget>

namespace holm {

class PreviewTextView;

// The preview text to assistive technology: a read-only multi-line text, as
// a read-only text editor shows itself, whose text interface answers over the
// whole document. Offsets count UTF-16 units, as Qt's own text widgets do;
// they are turned into byte offsets over the text's index and counted marks,
// and only the text asked for (a line, a word, a range) is decoded. A range
// longer than kLongestText characters is answered with its first
// kLongestText, so no request makes a second copy of a large document.
class PreviewTextViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    static constexpr int kLongestText = 1 << 20;

    explicit PreviewTextViewAccessible(PreviewTextView *view);
    // For QAccessible::installFactory.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const override;
    QString textAfterOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const override;
    QString textAtOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    struct Range {
        qsizetype begin = 0; // byte offsets
        qsizetype end = 0;
    };

    PreviewTextView *view() const;
    qsizetype positionOf(int offset) const;
    int offsetOf(qsizetype position) const;
    // The unit of the kind that holds a byte offset. A line is a row as
    // wrapped on screen and a paragraph a line of the text, each with the
    // line break that ends it, so they tile the text; words and sentences
    // are found within the piece of a line laid out at once, and on a line
    // break the break is the unit.
    Range rangeAt(qsizetype position, QAccessible::TextBoundaryType type) const;
    QString answer(Range range, int *startOffset, int *endOffset) const;
};

} // namespace holm
