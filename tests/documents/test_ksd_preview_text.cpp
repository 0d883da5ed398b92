// The decrypted text as the safe viewer holds it: its own UTF-8 bytes and an
// index of display segments (lines, and pieces of very long lines).

#include "KSDPreviewContent.h"
#include "KSDPreviewText.h"

#include <QList>

#include <gtest/gtest.h>

namespace holm {
namespace {

QList<QByteArray> segmentsOf(const KSDPreviewText &text)
{
    QList<QByteArray> segments;
    for (qsizetype i = 0; i < text.segmentCount(); ++i) {
        const KSDPreviewText::Span span = text.segment(i);
        segments.append(text.utf8().mid(span.begin, span.end - span.begin));
    }
    return segments;
}

struct LineCase {
    const char *name;
    QByteArray bytes;
    QList<QByteArray> segments;
};

TEST(KSDPreviewTextTest, LinesAreSegmentsWithoutTheirBreaks)
{
    const LineCase cases[] = {
        { "empty", "", { "" } },
        { "one line", "a", { "a" } },
        { "a final break opens an empty line", "a\n", { "a", "" } },
        { "CRLF breaks", "a\r\nb\r\n", { "a", "b", "" } },
        { "a lone CR stays", "a\rb", { "a\rb" } },
        { "blank lines", "\n\n", { "", "", "" } },
        { "multibyte", "첫 줄\n둘째", { "첫 줄", "둘째" } },
    };
    for (const LineCase &row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(row.bytes);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(segmentsOf(*text), row.segments);
        EXPECT_EQ(text->utf8(), row.bytes) << "the bytes are kept as they are";
        EXPECT_FALSE(text->hasLineInPieces());
    }
}

TEST(KSDPreviewTextTest, InvalidUtf8IsNoText)
{
    const QByteArray rows[] = { "\xff", "ok\n\xc0\xaf", "\xed\xa0\x80", "cut \xe2\x82", "\x80" };
    for (const QByteArray &bytes : rows) {
        EXPECT_FALSE(KSDPreviewText::fromUtf8(bytes).has_value()) << bytes.toHex().constData();
        EXPECT_FALSE(KSDPreviewContent::make(bytes, QStringLiteral("a.txt")).has_value());
    }
}

// Segments are found from every 128th start onwards; each must be the one a
// reading from the top finds.
TEST(KSDPreviewTextTest, EverySegmentIsFoundFromTheIndex)
{
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += "line " + QByteArray::number(i) + (i % 3 ? "\n" : "\r\n");
    const std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(bytes);
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(text->segmentCount(), 1001);
    for (qsizetype i = 999; i >= 0; --i)
        ASSERT_EQ(text->segmentText(i), QStringLiteral("line %1").arg(i));
    EXPECT_EQ(text->segmentText(1000), QString());
}

// A line of more than 4,096 UTF-16 units goes in pieces cut between whole
// characters; together they are the line. The limit counts units, not
// bytes; a single character longer than a piece is cut between code points.
TEST(KSDPreviewTextTest, LongLinesGoInPiecesOfWholeCharacters)
{
    struct Row {
        const char *name;
        QByteArray line;
        bool pieces;
    };
    const Row rows[] = {
        { "base64", QByteArray(300000, 'A'), true },
        { "hangul over the limit", QStringLiteral("가").repeated(20000).toUtf8(), true },
        { "emoji over the limit", QStringLiteral("😀").repeated(6000).toUtf8(), true },
        { "mixed widths", QStringLiteral("a가😀").repeated(5000).toUtf8(), true },
        { "one character longer than a piece",
            (QStringLiteral("e") + QStringLiteral("\u0301").repeated(6000) + QString(5000, QLatin1Char('a'))).toUtf8(),
            true },
        { "prose", QStringLiteral("The herons rose from the marshes. ").repeated(200).toUtf8(), true },
        { "hangul under the limit", QStringLiteral("가").repeated(4000).toUtf8(), false },
        { "exactly the limit", QByteArray(KSDPreviewText::kLayoutUnits, 'x'), false },
        { "emoji, exactly the limit in twice the bytes",
            QStringLiteral("😀").repeated(KSDPreviewText::kLayoutUnits / 2).toUtf8(), false },
        { "emoji, one unit over",
            (QStringLiteral("😀").repeated(KSDPreviewText::kLayoutUnits / 2) + QLatin1Char('x')).toUtf8(), true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8("head\n" + row.line + "\nend");
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->hasLineInPieces(), row.pieces);
        const QList<QByteArray> segments = segmentsOf(*text);
        ASSERT_GE(segments.size(), 3);
        EXPECT_EQ(segments.first(), "head");
        EXPECT_EQ(segments.last(), "end");
        QByteArray joined;
        for (qsizetype i = 1; i + 1 < segments.size(); ++i) {
            EXPECT_TRUE(QByteArrayView(segments[i]).isValidUtf8()) << "piece " << i;
            EXPECT_LE(QString::fromUtf8(segments[i]).size(), KSDPreviewText::kLayoutUnits)
                << "Qt lays out piece " << i << " in one part";
            joined += segments[i];
        }
        EXPECT_EQ(joined, row.line);
        EXPECT_EQ(segments.size() > 3, row.pieces);
    }
}

// A long line of prose is cut near the 4 KB mark where the viewer may wrap
// a row as well: after a space, and in Japanese between characters but not
// before a closing mark or a small kana, nor after an opening bracket. A
// space that carries a combining mark is no place to cut, and without a
// place to break nearby the line is cut between characters as close to the
// mark as they allow.
TEST(KSDPreviewTextTest, PiecesOfProseEndWhereALineMayBreak)
{
    const qsizetype mark = KSDPreviewText::kPieceBytes;
    const auto xs = [](qsizetype count) { return QString(count, QLatin1Char('x')); };
    const QString rest(5000, QLatin1Char('y'));
    // Kana up to the mark: one ASCII letter, then 1,365 three-byte kana.
    const QString kana = QLatin1Char('x') + QStringLiteral("あ").repeated((mark - 1) / 3);
    const QString moreKana = QStringLiteral("あいうえお").repeated(1000);
    const struct {
        const char *name;
        QString line;
        qsizetype firstEnd; // in bytes
    } rows[] = {
        { "latin word across the mark", xs(mark - 6) + QStringLiteral(" wordsmith") + rest, mark - 5 },
        { "hangul word across the mark", xs(mark - 10) + QStringLiteral(" 왜가리들이") + rest, mark - 9 },
        { "space with an accent, ASCII at the mark", xs(mark - 8) + QStringLiteral(" \u0301abcdefgh") + rest, mark },
        { "space with an accent, hangul at the mark", xs(mark - 8) + QStringLiteral(" \u0301ab가나다") + rest, mark },
        { "no space", xs(mark + 5000), mark },
        { "a space far before the mark", xs(100) + QLatin1Char(' ') + xs(mark + 5000), mark },
        { "the last space before a closing bracket", xs(mark - 12) + QStringLiteral(" alpha )") + rest, mark - 11 },
        { "the last space after an opening bracket", xs(mark - 12) + QStringLiteral(" ( alpha") + rest, mark - 11 },
        { "cyrillic word across the mark", xs(mark - 7) + QStringLiteral(" цапли") + rest, mark - 6 },
        { "full stop at the mark", kana + QStringLiteral("。") + moreKana, mark - 3 },
        { "comma at the mark", kana + QStringLiteral("、") + moreKana, mark - 3 },
        { "closing bracket at the mark", kana + QStringLiteral("」") + moreKana, mark - 3 },
        { "small kana at the mark", kana + QStringLiteral("っ") + moreKana, mark - 3 },
        { "opening bracket before the mark", kana.chopped(1) + QStringLiteral("「あ") + moreKana, mark - 3 },
        { "kana at the mark", kana + moreKana, mark },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray line = row.line.toUtf8();
        const std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(line);
        ASSERT_TRUE(text.has_value());
        ASSERT_TRUE(text->hasLineInPieces());
        EXPECT_EQ(text->segment(0).end, row.firstEnd);
        EXPECT_EQ(segmentsOf(*text).join(), line);
    }
}

// A line's break is not part of it: a line of exactly 4,096 units ends in
// "\n" or "\r\n" alike and stays whole, also where each of its characters
// takes three bytes.
TEST(KSDPreviewTextTest, TheLimitCountsALineWithoutItsBreak)
{
    const QByteArray latin(KSDPreviewText::kLayoutUnits, 'x');
    const QByteArray hangul = QStringLiteral("가").repeated(KSDPreviewText::kLayoutUnits).toUtf8();
    const struct {
        const char *name;
        QByteArray line;
        QByteArray lineBreak;
        bool pieces;
    } rows[] = {
        { "LF", latin, "\n", false },
        { "CRLF", latin, "\r\n", false },
        { "three-byte characters, LF", hangul, "\n", false },
        { "three-byte characters, CRLF", hangul, "\r\n", false },
        { "one over, CRLF", latin + 'x', "\r\n", true },
        { "one over in three-byte characters, CRLF", hangul + "가", "\r\n", true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(row.line + row.lineBreak + "end");
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->hasLineInPieces(), row.pieces);
        if (!row.pieces) {
            EXPECT_EQ(segmentsOf(*text), (QList<QByteArray> { row.line, "end" }));
        }
    }
}

// Assistive technology counts in UTF-16 units; each byte offset where a
// character begins has its count, found from the nearest mark, and back.
TEST(KSDPreviewTextTest, CharacterOffsetsMatchTheDecodedText)
{
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += QStringLiteral("%1 가😀é\r\n").arg(i).toUtf8();
    bytes += QStringLiteral("가A😀").repeated(6000).toUtf8(); // a last line in pieces
    const std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(bytes);
    ASSERT_TRUE(text.has_value());
    ASSERT_GT(bytes.size(), 6 * KSDPreviewText::kUnitStride);
    const QString whole = text->toString();
    EXPECT_EQ(text->utf16Size(), whole.size());

    qsizetype units = 0;
    for (qsizetype position = 0; position <= bytes.size(); ++position) {
        if (position < bytes.size() && (static_cast<unsigned char>(bytes[position]) & 0xC0) == 0x80)
            continue;
        if (position % 7 == 0 || position % KSDPreviewText::kUnitStride < 4) {
            ASSERT_EQ(text->utf16Offset(position), units) << position;
            const KSDPreviewText::Place place = text->placeOfUtf16(units);
            ASSERT_EQ(place.position, position);
            ASSERT_EQ(place.units, units);
        }
        if (position < bytes.size())
            units += static_cast<unsigned char>(bytes[position]) >= 0xF0 ? 2 : 1;
    }
    const qsizetype pair = whole.indexOf(QStringLiteral("😀"));
    EXPECT_EQ(text->placeOfUtf16(pair + 1).units, pair) << "the middle of a pair gives the pair";

    // Each segment holds its own span, the break after it, and nothing else.
    for (qsizetype i = 0; i < text->segmentCount(); i += 37) {
        const KSDPreviewText::Span span = text->segment(i);
        EXPECT_EQ(text->segmentAt(span.begin), i);
        EXPECT_EQ(text->segmentAt(span.end),
            i + 1 < text->segmentCount() && text->segment(i + 1).begin == span.end ? i + 1 : i);
    }
    EXPECT_EQ(text->segmentAt(bytes.size()), text->segmentCount() - 1);
}

} // namespace
} // namespace holm
