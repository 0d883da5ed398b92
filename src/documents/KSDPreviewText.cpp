#include "KSDPreviewText.h"

#include <QByteArrayView>

#include <cstring>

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

// UTF-16 units of valid UTF-8 bytes: one per sequence, two for the four-byte
// ones.
qsizetype utf16Length(const char *data, qsizetype size)
{
    qsizetype units = 0;
    for (qsizetype at = 0; at < size; ++at) {
        const auto c = static_cast<unsigned char>(data[at]);
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}

struct Step {
    KSDPreviewText::Span span;
    qsizetype next = 0; // where the following segment begins
    bool last = false;
    bool piece = false;
};

// The segment that begins at start. Decided from what follows start alone,
// so the index needs to keep only some of the starts: a line ends its
// segment unless it is long, and a long line goes in pieces cut before the
// lead byte of a sequence.
Step stepFrom(const QByteArray &bytes, qsizetype start)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    // A line of at most kLongLine units has at most three bytes per unit,
    // so the search for its end never needs to look further.
    const qsizetype window = std::min(size - start, 3 * KSDPreviewText::kLongLine + 1);
    const auto *newline = static_cast<const char *>(std::memchr(data + start, '\n', size_t(window)));
    const qsizetype lineEnd = newline ? newline - data : start + window;
    const bool lineEnds = newline || lineEnd == size;
    if (lineEnds
        && (lineEnd - start <= KSDPreviewText::kLongLine
            || utf16Length(data + start, lineEnd - start) <= KSDPreviewText::kLongLine)) {
        Step step;
        step.span = { start, lineEnd > start && data[lineEnd - 1] == '\r' && newline ? lineEnd - 1 : lineEnd };
        step.next = lineEnd + 1;
        step.last = !newline;
        return step;
    }
    qsizetype cut = start + KSDPreviewText::kPieceBytes;
    while (cut > start && isContinuation(data[cut]))
        --cut;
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
};

KSDPreviewText::KSDPreviewText()
    : m_index(std::make_shared<Index>(Index { { 0 }, 1, false }))
{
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

bool KSDPreviewText::hasVeryLongLine() const
{
    return m_index->pieces;
}

QString KSDPreviewText::toString() const
{
    return QString::fromUtf8(m_bytes);
}

} // namespace holm
