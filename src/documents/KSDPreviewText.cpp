#include "KSDPreviewText.h"

#include "memory/Wipe.h"

#include <QByteArrayView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace holm {

namespace {

// Where every 128th segment begins: a segment is found from the nearest of
// these in at most 127 short steps, and a text of nothing but line breaks
// still costs only a sixteenth of its size in index.
constexpr qsizetype kStride = 128;

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

qsizetype sequenceLength(char lead)
{
    const auto c = static_cast<unsigned char>(lead);
    return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
}

// UTF-16 units of valid UTF-8 bytes: one per sequence, two for the four-byte
// ones.
qsizetype unitsIn(const char *data, qsizetype size)
{
    qsizetype units = 0;
    for (qsizetype at = 0; at < size; ++at) {
        const auto c = static_cast<unsigned char>(data[at]);
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}

// How far before a cut the search for a place to end a piece looks: past a
// word or two of prose, and more than any character of a real text takes (a
// family emoji with skin tones, an Indic syllable); a longer character is
// looked for from the piece's start.
constexpr qsizetype kCharacterContext = 64;

bool isRegionalIndicator(const char *at)
{
    // U+1F1E6 to U+1F1FF: F0 9F 87 A6 to F0 9F 87 BF.
    return static_cast<unsigned char>(at[0]) == 0xF0 && static_cast<unsigned char>(at[1]) == 0x9F
        && static_cast<unsigned char>(at[2]) == 0x87 && static_cast<unsigned char>(at[3]) >= 0xA6
        && static_cast<unsigned char>(at[3]) <= 0xBF;
}

// Whether a row may end before the character at a unit of the window as
// Qt's text layout wraps it: where the line-break rules allow, except
// between Hangul and a neighbour other than a space, since the layout
// breaks Korean at spaces only and not between its syllables.
bool rowMayEndAt(QTextBoundaryFinder &lines, const QString &window, qsizetype units)
{
    lines.setPosition(units);
    if (!lines.isAtBoundary())
        return false;
    const auto hangul = [&window](qsizetype at) { return window.at(at).script() == QChar::Script_Hangul; };
    return window.at(units - 1).isSpace() || (!hangul(units - 1) && !hangul(units));
}

// The last place at or before cut (both UTF-8 sequence starts) where a row
// may end, among those between two characters as the characters of the
// bytes from `from` on are found; without one, the last boundary between
// two such characters; 0 when none after from can be trusted. From may lie
// inside a character, so the first boundary found after it is trusted only
// when from begins a character.
qsizetype boundaryInWindow(const char *data, qsizetype from, qsizetype cut, qsizetype to, bool fromIsBoundary)
{
    const QString window = QString::fromUtf8(data + from, to - from);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window);
    const auto trusted = [&](qsizetype units) {
        characters.setPosition(units);
        return units > 0 && characters.isAtBoundary() && (fromIsBoundary || characters.toPreviousBoundary() > 0);
    };
    characters.setPosition(unitsIn(data + from, cut - from));
    qsizetype found = characters.isAtBoundary() ? characters.position() : characters.toPreviousBoundary();
    if (!trusted(found))
        return 0;
    // A space followed by a combining mark carries the mark, and a break
    // the rules allow there lies inside that character: only one that is
    // between two characters will do.
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, window);
    for (qsizetype at = found; at > 0; --at) {
        if (rowMayEndAt(lines, window, at) && trusted(at)) {
            found = at;
            break;
        }
    }
    // Back from units to bytes.
    qsizetype at = from;
    for (; found > 0; at += sequenceLength(data[at]))
        found -= static_cast<unsigned char>(data[at]) >= 0xF0 ? 2 : 1;
    return at;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The place after the last space between from and cut (character starts),
// when a row may end there; 0 when there is none. A look at the few
// characters around it decides, so a line of prose of hundreds of megabytes
// is quick to index: the rules look back past the spaces at what they
// follow (no row ends after an opening bracket and spaces) and at the
// character after them (nor before a closing one), and a combining mark
// after a space makes one character of the two.
qsizetype afterLastSpace(const char *data, qsizetype from, qsizetype cut)
{
    qsizetype after = cut;
    while (after > from && !(isBlank(data[after - 1]) && !isBlank(data[after])))
        --after;
    if (after == from)
        return 0;
    qsizetype before = after - 1;
    while (before > from && isBlank(data[before - 1]))
        --before;
    // Between two words of ASCII letters or digits, as most spaces of
    // prose are, a row may always end.
    const auto alphanumeric
        = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (before > from && alphanumeric(data[before - 1]) && alphanumeric(data[after]))
        return after;
    for (int characters = 0; characters < 4 && before > from; ++characters) {
        do
            --before;
        while (before > from && isContinuation(data[before]));
    }
    const QString around = QString::fromUtf8(data + before, after + sequenceLength(data[after]) - before);
    const qsizetype at = unitsIn(data + before, after - before);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, around);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, around);
    lines.setPosition(at);
    characters.setPosition(at);
    return lines.isAtBoundary() && characters.isAtBoundary() ? after : 0;
}

// Where the piece that begins at start ends, near cut (a sequence start past
// start): where the view may wrap a row as well, so that a line of prose
// cut there reads on as if wrapped at the view's edge: after a space, and in
// a script written without spaces between two characters where the
// line-break rules let a row end (not before "。" or a closing bracket).
// Without such a place nearby it ends between two characters as the reader
// sees them, so that an accent stays with its letter, a conjunct and a
// joined emoji stay whole. Only long lines come here, and a look at a few
// dozen bytes decides.
qsizetype pieceEnd(const QByteArray &bytes, qsizetype start, qsizetype cut)
{
    const char *data = bytes.constData();
    // A run of ASCII without a space as long as the look back is data
    // (base64, hex, minified code), not words: it is cut at once, which
    // keeps a line of hundreds of megabytes quick to index. Between two
    // ASCII characters there is always a character boundary (a line holds
    // no "\n" to join a "\r").
    if (std::all_of(data + cut - kCharacterContext, data + cut + 1,
            [](char c) { return static_cast<unsigned char>(c) < 0x80 && !isBlank(c); }))
        return cut;
    qsizetype from = std::max(start, cut - kCharacterContext);
    while (isContinuation(data[from]))
        ++from;
    if (const qsizetype end = afterLastSpace(data, from, cut))
        return end;
    // Far enough past the cut that the character after it is seen whole
    // enough to know whether it joins the one before.
    qsizetype to = std::min(bytes.size(), cut + 16);
    while (to < bytes.size() && isContinuation(data[to]))
        ++to;
    // Flags pair their letters from the first of a run: the window takes
    // the whole run, as far back as this piece.
    while (
        from - 4 >= start && from + 4 <= to && isRegionalIndicator(data + from) && isRegionalIndicator(data + from - 4))
        from -= 4;
    if (const qsizetype end = boundaryInWindow(data, from, cut, to, from == start))
        return end;
    if (from > start) {
        if (const qsizetype end = boundaryInWindow(data, start, cut, to, true))
            return end;
    }
    // One character longer than a piece (thousands of combining marks) is
    // cut where its code points meet.
    return cut;
}

struct Step {
    KSDPreviewText::Span span;
    qsizetype next = 0; // where the following segment begins
    bool last = false;
    bool piece = false;
};

// The most bytes a text of so many UTF-16 units takes: three a unit (a
// four-byte character is two units).
constexpr qsizetype bytesOfUnits(qsizetype units)
{
    return 3 * units;
}

// The segment that begins at start. Decided from what follows start alone,
// so the index needs to keep only some of the starts: a line ends its
// segment unless it is long, and a long line goes in pieces cut between two
// characters. The line's break does not count towards its length.
Step stepFrom(const QByteArray &bytes, qsizetype start)
{
    static_assert(KSDPreviewText::kPieceBytes <= KSDPreviewText::kLayoutUnits, "a byte holds at most one unit");
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    // A line short enough to be one segment, and a "\r" before its "\n",
    // end within this window.
    const qsizetype window = std::min(size - start, bytesOfUnits(KSDPreviewText::kLayoutUnits) + 2);
    const auto *newline = static_cast<const char *>(std::memchr(data + start, '\n', size_t(window)));
    const qsizetype lineEnd = newline ? newline - data : start + window;
    const bool lineEnds = newline || lineEnd == size;
    const qsizetype textEnd = newline && lineEnd > start && data[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
    if (lineEnds
        && (textEnd - start <= KSDPreviewText::kLayoutUnits
            || unitsIn(data + start, textEnd - start) <= KSDPreviewText::kLayoutUnits)) {
        Step step;
        step.span = { start, textEnd };
        step.next = lineEnd + 1;
        step.last = !newline;
        return step;
    }
    // More than kLayoutUnits units follow start in this line, so more than
    // kPieceBytes bytes: the cut lies inside it.
    qsizetype cut = start + KSDPreviewText::kPieceBytes;
    while (isContinuation(data[cut]))
        --cut;
    cut = pieceEnd(bytes, start, cut);
    Step step;
    step.span = { start, cut };
    step.next = cut;
    step.piece = true;
    return step;
}

} // namespace

struct KSDPreviewText::Index {
    std::vector<qsizetype> starts; // of segments 0, kStride, 2 * kStride, ...
    qsizetype count = 1;
    bool pieces = false;
    // Counted on first use, which only assistive technology makes, so that
    // showing a text never pays for a walk over all of it.
    mutable std::once_flag unitsCounted;
    mutable std::vector<qsizetype> unitMarks; // units before byte i * kUnitStride
    mutable qsizetype units = 0;
};

KSDPreviewText::KSDPreviewText()
{
    auto index = std::make_shared<Index>();
    index->starts = { 0 };
    m_index = std::move(index);
}

KSDPreviewText &KSDPreviewText::operator=(KSDPreviewText other) noexcept
{
    // The text replaced goes with other, zeroed there when it was the last.
    std::swap(m_bytes, other.m_bytes);
    std::swap(m_index, other.m_index);
    return *this;
}

KSDPreviewText::~KSDPreviewText()
{
    wipe(m_bytes);
}

KSDPreviewText::KSDPreviewText(QByteArray bytes, std::shared_ptr<const Index> index)
    : m_bytes(std::move(bytes))
    , m_index(std::move(index))
{
}

std::optional<KSDPreviewText> KSDPreviewText::fromUtf8(QByteArray bytes)
{
    if (!QByteArrayView(bytes).isValidUtf8())
        return std::nullopt;
    auto index = std::make_shared<Index>();
    qsizetype count = 0;
    for (qsizetype start = 0;; ++count) {
        if (count % kStride == 0)
            index->starts.push_back(start);
        const Step step = stepFrom(bytes, start);
        index->pieces = index->pieces || step.piece;
        if (step.last)
            break;
        start = step.next;
    }
    index->count = count + 1;
    index->starts.shrink_to_fit();
    return KSDPreviewText(std::move(bytes), std::move(index));
}

qsizetype KSDPreviewText::segmentCount() const
{
    return m_index->count;
}

KSDPreviewText::Span KSDPreviewText::segment(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_index->count);
    Step step = stepFrom(m_bytes, m_index->starts[size_t(index / kStride)]);
    for (qsizetype i = index % kStride; i > 0; --i)
        step = stepFrom(m_bytes, step.next);
    return step.span;
}

QString KSDPreviewText::segmentText(qsizetype index) const
{
    const Span span = segment(index);
    return QString::fromUtf8(m_bytes.constData() + span.begin, span.end - span.begin);
}

bool KSDPreviewText::hasLineInPieces() const
{
    return m_index->pieces;
}

QString KSDPreviewText::toString() const
{
    return QString::fromUtf8(m_bytes);
}

qsizetype KSDPreviewText::segmentAt(qsizetype position) const
{
    const std::vector<qsizetype> &starts = m_index->starts;
    const auto after = std::upper_bound(starts.begin(), starts.end(), position);
    qsizetype index = std::max<qsizetype>(after - starts.begin() - 1, 0) * kStride;
    Step step = stepFrom(m_bytes, starts[size_t(index / kStride)]);
    while (!step.last && step.next <= position && index + 1 < m_index->count) {
        step = stepFrom(m_bytes, step.next);
        ++index;
    }
    return index;
}

const std::vector<qsizetype> &KSDPreviewText::unitMarks() const
{
    std::call_once(m_index->unitsCounted, [this] {
        const char *data = m_bytes.constData();
        const qsizetype size = m_bytes.size();
        std::vector<qsizetype> &marks = m_index->unitMarks;
        marks.reserve(size_t(size / kUnitStride + 1));
        qsizetype units = 0;
        for (qsizetype at = 0; at <= size; at += kUnitStride) {
            marks.push_back(units);
            units += unitsIn(data + at, std::min(kUnitStride, size - at));
        }
        m_index->units = units;
    });
    return m_index->unitMarks;
}

qsizetype KSDPreviewText::utf16Size() const
{
    unitMarks();
    return m_index->units;
}

qsizetype KSDPreviewText::utf16Length(qsizetype begin, qsizetype end) const
{
    return unitsIn(m_bytes.constData() + begin, end - begin);
}

qsizetype KSDPreviewText::utf16Offset(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_bytes.size());
    const qsizetype mark = position / kUnitStride;
    // Near the top no marks are needed, so a caret at the start costs nothing.
    const qsizetype before = mark == 0 ? 0 : unitMarks()[size_t(mark)];
    return before + unitsIn(m_bytes.constData() + mark * kUnitStride, position - mark * kUnitStride);
}

KSDPreviewText::Place KSDPreviewText::placeOfUtf16(qsizetype units) const
{
    const std::vector<qsizetype> &marks = unitMarks();
    units = std::clamp<qsizetype>(units, 0, m_index->units);
    const auto after = std::upper_bound(marks.begin(), marks.end(), units);
    const qsizetype mark = after - marks.begin() - 1;
    const char *data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    Place place { mark * kUnitStride, marks[size_t(mark)] };
    while (place.position < size) {
        const auto c = static_cast<unsigned char>(data[place.position]);
        // A mark may fall inside a character that it has counted already.
        if ((c & 0xC0) == 0x80) {
            ++place.position;
            continue;
        }
        const qsizetype width = c >= 0xF0 ? 2 : 1;
        if (place.units + width > units)
            break;
        place.units += width;
        place.position += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
    return place;
}

} // namespace holm
