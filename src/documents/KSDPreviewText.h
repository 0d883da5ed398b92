#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace holm {

// A decrypted text as the safe viewer shows it: the document's own UTF-8
// bytes, checked once, and an index of where its display segments begin.
// A segment is a line without its break, or, for a line too long to lay out
// at once, a piece of it; a viewer lays out only the segments in sight, so
// neither a second copy of the text in UTF-16 nor a layout of all of it is
// ever made. Copies share the bytes and the index.
class KSDPreviewText {
public:
    // Qt's text layout (6.4, QTextEngine's itemizer) shapes a run of one
    // script in items of at most kLayoutUnits UTF-16 units, counted from
    // where the run begins, and starts the next item there even between the
    // two halves of a character outside the BMP, which then show as two
    // replacement glyphs. A text of at most that many units is never cut so,
    // and no segment holds more: a line of more units, its break not counted,
    // is shown in pieces of at most kPieceBytes bytes (so at most as many
    // units), each cut where a row of it may wrap when there is such a
    // place near the limit (after a space; in Japanese or Chinese between
    // characters the line-break rules let a row end at), so that prose reads
    // on as if wrapped there, and otherwise between two characters as a
    // reader sees them (grapheme clusters), so a letter keeps its accents.
    static constexpr qsizetype kLayoutUnits = 4096;
    static constexpr qsizetype kPieceBytes = kLayoutUnits;

    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0;
        friend bool operator==(const Span &, const Span &) = default;
    };

    // An empty text: one empty segment.
    KSDPreviewText();
    // The bytes are decrypted: the last text to hold them zeroes them.
    KSDPreviewText(const KSDPreviewText &) = default;
    KSDPreviewText(KSDPreviewText &&) noexcept = default;
    KSDPreviewText &operator=(KSDPreviewText other) noexcept;
    ~KSDPreviewText();
    // None when the bytes are not valid UTF-8.
    static std::optional<KSDPreviewText> fromUtf8(QByteArray bytes);

    const QByteArray &utf8() const { return m_bytes; }
    qsizetype segmentCount() const;
    // The bytes of the segment, without a line's "\n" or "\r\n".
    Span segment(qsizetype index) const;
    QString segmentText(qsizetype index) const;
    // Whether some line is shown in pieces.
    bool hasLineInPieces() const;
    // The whole text decoded; for small texts and for checks.
    QString toString() const;

    // The segment that holds a byte offset: the last one beginning at or
    // before it, so the offset between two pieces of a long line is the
    // start of the second.
    qsizetype segmentAt(qsizetype position) const;

    // Offsets in UTF-16 units, as assistive technology counts characters.
    // The first call walks the bytes once and keeps a mark every
    // kUnitStride bytes; later ones count from the nearest mark.
    static constexpr qsizetype kUnitStride = 16384;
    qsizetype utf16Size() const;
    // The units of the bytes from begin to end, both between characters;
    // counted from the bytes alone, so cheap for a short range anywhere.
    qsizetype utf16Length(qsizetype begin, qsizetype end) const;
    // The units before a byte offset that begins a character.
    qsizetype utf16Offset(qsizetype position) const;
    struct Place {
        qsizetype position = 0; // a byte offset
        qsizetype units = 0; // the UTF-16 units before it
    };
    // The start of the character that holds a unit, or of the one after the
    // text; an offset into the middle of a surrogate pair gives the pair.
    Place placeOfUtf16(qsizetype units) const;

    friend bool operator==(const KSDPreviewText &a, const KSDPreviewText &b) { return a.m_bytes == b.m_bytes; }
    friend bool operator==(const KSDPreviewText &a, const QString &b) { return a.toString() == b; }

private:
    struct Index;
    KSDPreviewText(QByteArray bytes, std::shared_ptr<const Index> index);
    const std::vector<qsizetype> &unitMarks() const;

    QByteArray m_bytes;
    std::shared_ptr<const Index> m_index;
};

} // namespace holm
