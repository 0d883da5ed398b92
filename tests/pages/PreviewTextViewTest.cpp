// The safe viewer's text view over large texts: it lays out only what is in
// sight, scrolls by keyboard, wheel and scroll bar, selects with the mouse
// and with Shift and the movement keys, copies what is selected exactly as
// the document holds it, and reads to assistive technology in characters.

#include "support/TestSupport.h"

#include "pages/PreviewTextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace holm {
namespace {

KSDPreviewText textOf(const QByteArray &bytes)
{
    std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(bytes);
    EXPECT_TRUE(text.has_value());
    return text.value_or(KSDPreviewText());
}

// A pattern repeated to exactly so many UTF-16 units.
QString unitsOf(const QString &pattern, qsizetype units)
{
    return pattern.repeated(units / pattern.size() + 1).left(units);
}

// How a character is painted: its dark pixels, and the columns they span.
struct Ink {
    int pixels = 0;
    int width = 0;
};

Ink inkIn(const QImage &image)
{
    Ink ink;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 160) {
                ++ink.pixels;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ink.width = std::max(right - left + 1, 0);
    return ink;
}

QByteArray numberedLines(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "line " + QByteArray::number(i) + '\n';
    return bytes;
}

class PreviewTextViewTest : public ::testing::Test {
protected:
    PreviewTextViewTest()
    {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        view.setFont(mono);
        view.resize(420, 300);
        view.show();
        QCoreApplication::processEvents();
    }

    void show(const QByteArray &bytes)
    {
        view.setText(textOf(bytes));
        view.repaint();
    }

    // The middle of a row (counted from the top of the view) at a column.
    QPoint at(int row, qreal column) const
    {
        const QFontMetricsF metrics(view.font());
        return QPoint(
            int(4 + column * metrics.horizontalAdvance(QLatin1Char('x'))), int(4 + (row + 0.5) * metrics.height()));
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&view, key, modifiers); }

    QAccessibleTextInterface *accessibleText()
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
        return accessible ? accessible->textInterface() : nullptr;
    }

    // The ink in the boxes of the characters from a UTF-16 offset on, as
    // the view paints them once the first is scrolled into sight.
    Ink inkAt(int offset, int characters = 1)
    {
        QAccessibleTextInterface *text = accessibleText();
        if (!text)
            return {};
        text->scrollToSubstring(offset, offset + 1);
        view.repaint();
        QRect boxes;
        for (int at = offset; characters > 0; --characters) {
            boxes |= text->characterRect(at);
            int start = -1;
            text->textAtOffset(at, QAccessible::CharBoundary, &start, &at);
        }
        boxes.moveTopLeft(view.viewport()->mapFromGlobal(boxes.topLeft()));
        return inkIn(view.viewport()->grab().toImage().copy(boxes));
    }

    // The rows on screen that hold the UTF-16 offsets from one to another,
    // as assistive technology reads them.
    QStringList rowsOf(qsizetype from, qsizetype to)
    {
        QStringList rows;
        QAccessibleTextInterface *text = accessibleText();
        if (!text)
            return rows;
        int start = -1;
        int end = -1;
        for (int at = int(from); at < to; at = end) {
            rows.append(text->textAtOffset(at, QAccessible::LineBoundary, &start, &end));
            if (end <= at)
                break;
        }
        return rows;
    }

    PreviewTextView view;
};

TEST_F(PreviewTextViewTest, LaysOutOnlyTheLinesInSight)
{
    const QByteArray lines = numberedLines(300000);
    show(lines);
    EXPECT_LT(view.laidOutSegments(), 100) << "of 300,000 lines, a screen laid out";
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);

    key(Qt::Key_End);
    view.repaint();
    EXPECT_GT(view.topSegment(), 299900);
    EXPECT_LT(view.laidOutSegments(), 200);
    view.selectAll();
    EXPECT_EQ(view.selectedText().toUtf8(), lines);
}

TEST_F(PreviewTextViewTest, ScrollsByKeyboardWheelAndScrollBar)
{
    show(numberedLines(500));
    key(Qt::Key_Down);
    EXPECT_EQ(view.topSegment(), 1);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    EXPECT_EQ(view.topSegment(), 1);
    key(Qt::Key_PageDown);
    EXPECT_GT(view.topSegment(), 10);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.topSegment(), 0);

    QWheelEvent wheel(at(2, 2), view.viewport()->mapToGlobal(at(2, 2)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(view.topSegment(), QApplication::wheelScrollLines());

    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(bar->maximum());
    const qsizetype bottom = view.topSegment();
    key(Qt::Key_Down);
    EXPECT_EQ(view.topSegment(), bottom) << "the last line stays at the bottom of the view";
    EXPECT_GT(bottom, 470);
    key(Qt::Key_Up);
    EXPECT_EQ(bar->value(), bar->maximum() - bar->singleStep() * 1) << "the scroll bar follows the keyboard";
}

// One wrapped line taller than the view still scrolls row by row, and its
// scroll bar shows.
TEST_F(PreviewTextViewTest, AWrappedLineTallerThanTheViewScrolls)
{
    show(QByteArray(4000, 'A'));
    ASSERT_EQ(view.text().segmentCount(), 1);
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "wrapped at the view's width";
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(view.topSegment(), 0);
    EXPECT_EQ(view.topRow(), 2);
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
    key(Qt::Key_End);
    EXPECT_GT(view.topRow(), 2);
}

TEST_F(PreviewTextViewTest, CopiesTheSelectionAsWritten)
{
    show("alpha\r\nbeta 가나\ngamma\n");
    QApplication::setActiveWindow(&view);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(0, 1.2));
    EXPECT_TRUE(view.hasFocus()) << "a click takes the keyboard for scrolling and copying";
    QTest::mouseMove(view.viewport(), at(1, 3.2));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(1, 3.2));
    EXPECT_EQ(view.selectedText(), QStringLiteral("lpha\r\nbet"));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("lpha\r\nbet"));

    // Shift extends the selection across a wide character.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(1, 7.2));
    EXPECT_EQ(view.selectedText(), QStringLiteral("lpha\r\nbeta 가"));

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(2, 2.2));
    EXPECT_EQ(view.selectedText(), QStringLiteral("gamma")) << "a double click takes the word";

    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha\r\nbeta 가나\ngamma\n"));
}

// The pieces of a very long line are shown one after the other; what is
// copied has no break between them.
TEST_F(PreviewTextViewTest, AVeryLongLineIsShownAndCopiedWhole)
{
    const QByteArray line = QStringLiteral("가A😀").repeated(8000).toUtf8();
    show("start\n" + line + "\nend");
    EXPECT_GT(view.text().segmentCount(), 4);
    key(Qt::Key_End);
    view.repaint();
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedText().toUtf8(), "start\n" + line + "\nend");
}

// A long line is cut into pieces of at most 4 KB; a character drawn from
// several code points that lies across such a cut stays whole in one piece,
// so it is drawn whole on one row and read whole to assistive technology.
TEST_F(PreviewTextViewTest, APieceOfALongLineEndsBetweenWholeCharacters)
{
    // Twenty flags: their letters pair from the first, so a cut among them
    // must count from there.
    const QString flags = QStringLiteral("🇰🇷🇯🇵🇮🇳🇷🇺🇨🇳").repeated(4);
    const struct {
        const char *name;
        QString character;
        int bytesBeforeCut; // of the character, before the first cut's place
        bool afterFlags;
    } rows[] = {
        { "combining accent", QStringLiteral("e\u0301"), 1, false },
        { "an accent stacked a hundred times", QStringLiteral("e") + QStringLiteral("\u0301").repeated(100), 101,
            false },
        { "Devanagari conjunct", QStringLiteral("क्ष"), 3, false },
        { "Devanagari conjunct and vowel sign", QStringLiteral("क्षि"), 6, false },
        { "ZWJ emoji", QStringLiteral("👨‍👩‍👧"), 4, false },
        { "flag", QStringLiteral("🇰🇷"), 4, false },
        { "flag after a run of flags", QStringLiteral("🇯🇵"), 4, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString before = row.afterFlags ? flags : QString();
        const QString head
            = QString(KSDPreviewText::kPieceBytes - row.bytesBeforeCut - before.toUtf8().size(), QLatin1Char('a'));
        const QString line = head + before + row.character + QString(12000, QLatin1Char('b'));
        const QString whole = QStringLiteral("head\n") + line + QStringLiteral("\nend");
        show(whole.toUtf8());
        ASSERT_TRUE(view.text().hasLineInPieces());

        // Every piece of the line begins where a character begins.
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, whole);
        qsizetype cuts = 0;
        for (qsizetype i = 1; i + 1 < view.text().segmentCount(); ++i) {
            const KSDPreviewText::Span span = view.text().segment(i);
            if (view.text().utf8()[span.begin - 1] == '\n')
                continue;
            ++cuts;
            characters.setPosition(view.text().utf16Offset(span.begin));
            EXPECT_TRUE(characters.isAtBoundary()) << "piece " << i;
        }
        EXPECT_GE(cuts, 1);

        const int at = int(5 + head.size() + before.size());
        ASSERT_EQ(whole.mid(at, row.character.size()), row.character);
        const int end = int(at + row.character.size());
        QAccessibleTextInterface *text = accessibleText();
        ASSERT_NE(text, nullptr);
        int start = -1;
        int stop = -1;
        EXPECT_EQ(text->textAtOffset(at, QAccessible::CharBoundary, &start, &stop), row.character);
        text->textAtOffset(at, QAccessible::LineBoundary, &start, &stop);
        EXPECT_LE(start, at);
        EXPECT_GE(stop, end) << "the character is on one row";
    }
}

// Lines of prose break between words, short ones and those long enough to
// be laid out in pieces, which are cut where a row may wrap; a line with no
// place to break at all still fills its rows to the view's width.
TEST_F(PreviewTextViewTest, ProseBesideAVeryLongLineWrapsAtWords)
{
    const QString prose
        = QStringLiteral("Hearing the wind, the herons rose from the marshes at dawn. ").repeated(4).trimmed();
    const QString longLine = QStringLiteral("lorem ipsum ").repeated(2000).trimmed();
    const QString longProse
        = QStringLiteral("Hearing the wind, the herons rose from the marshes at dawn. ").repeated(100).trimmed();
    // Its first 4 KB end inside a word.
    const QString longKorean = QStringLiteral("그 ")
        + QStringLiteral("바람 소리에 왜가리들이 새벽 늪에서 날아올랐다. ").repeated(180).trimmed();
    ASSERT_GT(longKorean.size(), KSDPreviewText::kLayoutUnits);
    const QString whole = prose + QLatin1Char('\n') + longLine + QLatin1Char('\n') + prose + QLatin1Char('\n')
        + longProse + QLatin1Char('\n') + longKorean;
    show(whole.toUtf8());
    ASSERT_TRUE(view.text().hasLineInPieces());

    QAccessibleTextInterface *text = accessibleText();
    ASSERT_NE(text, nullptr);
    for (const QString *line : { &prose, &longLine, &longProse, &longKorean }) {
        for (qsizetype first = whole.indexOf(*line); first >= 0; first = whole.indexOf(*line, first + 1)) {
            const qsizetype end = first + line->size();
            if ((first > 0 && whole.at(first - 1) != QLatin1Char('\n'))
                || (end < whole.size() && whole.at(end) != QLatin1Char('\n')))
                continue;
            SCOPED_TRACE(line->left(12).toStdString() + " at " + std::to_string(first));
            const QStringList rows = rowsOf(first, end);
            ASSERT_GT(rows.size(), 2) << "the prose wraps in a 420-pixel view";
            const auto broken = std::find_if(
                rows.begin(), rows.end() - 1, [](const QString &row) { return !row.endsWith(QLatin1Char(' ')); });
            EXPECT_TRUE(broken == rows.end() - 1)
                << "row " << broken - rows.begin() << " breaks a word: " << broken->toStdString();
            EXPECT_EQ(rows.join(QString()).trimmed(), *line);
            int start = -1;
            int stop = -1;
            const QString paragraph = text->textAtOffset(int(end) - 1, QAccessible::ParagraphBoundary, &start, &stop);
            EXPECT_EQ(paragraph.trimmed(), *line) << "one paragraph however it is laid out";
            EXPECT_EQ(start, first);
        }
    }

    show("head\n" + QByteArray(30000, 'A') + "\nend");
    const QStringList dataRows = rowsOf(5, 405);
    ASSERT_GT(dataRows.size(), 2);
    EXPECT_EQ(dataRows[0].size(), dataRows[1].size()) << "full rows, cut anywhere";
}

// However long a line of prose is, at the width the preview sheet gives the
// text, every row of it ends after a space, where the line-break rules let
// a row end, and assistive technology reads the line as one paragraph.
TEST_F(PreviewTextViewTest, LongLinesOfProseWrapAtWordsAndReadAsOneParagraph)
{
    view.resize(752, 520);
    const struct {
        const char *name;
        QString sentence;
    } scripts[] = {
        { "English",
            QStringLiteral("Hearing the wind, the herons rose from the marshes at dawn and flew over the village. ") },
        { "Russian", QStringLiteral("Услышав ветер, цапли поднялись с болот на рассвете и пролетели над деревней. ") },
        { "Korean", QStringLiteral("바람 소리를 들은 왜가리들이 새벽에 늪에서 날아올라 잠든 마을 위를 지나갔다. ") },
    };
    QAccessibleTextInterface *text = accessibleText();
    ASSERT_NE(text, nullptr);
    for (const auto &script : scripts) {
        for (const qsizetype units : { 12000, 20000 }) {
            SCOPED_TRACE(std::string(script.name) + ", " + std::to_string(units) + " units");
            const QString line = unitsOf(script.sentence, units).trimmed();
            const qsizetype first = 5;
            show((QStringLiteral("head\n") + line + QStringLiteral("\nend\n")).toUtf8());
            const QStringList rows = rowsOf(first, first + line.size());
            ASSERT_GT(rows.size(), 50) << "the line wraps";
            EXPECT_TRUE(rows.join(QString()) == line + QLatin1Char('\n')) << "the rows are the line";
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line);
            qsizetype at = 0;
            int wordsBroken = 0;
            int forbidden = 0;
            QString firstBroken;
            for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
                at += rows[i].size();
                breaks.setPosition(at);
                if (!line.at(at - 1).isSpace() && wordsBroken++ == 0)
                    firstBroken = rows[i].right(12) + QLatin1Char('|') + rows[i + 1].left(12);
                forbidden += !breaks.isAtBoundary();
            }
            EXPECT_EQ(wordsBroken, 0) << "of " << rows.size() << " rows; the first: " << firstBroken.toStdString();
            EXPECT_EQ(forbidden, 0) << "rows that end where the line may not break";

            for (const qsizetype offset : { first, first + line.size() / 2, first + line.size() - 1 }) {
                int start = -1;
                int end = -1;
                EXPECT_TRUE(text->textAtOffset(int(offset), QAccessible::ParagraphBoundary, &start, &end)
                    == line + QLatin1Char('\n'))
                    << "one paragraph, read from " << offset;
                EXPECT_EQ(std::pair(start, end), std::pair(int(first), int(first + line.size() + 1)));
            }
            int start = -1;
            int end = -1;
            const QString after = text->textAfterOffset(int(first), QAccessible::ParagraphBoundary, &start, &end);
            EXPECT_TRUE(after == QStringLiteral("end\n")) << "the next paragraph: " << after.left(20).toStdString();
            const QString before
                = text->textBeforeOffset(int(first + line.size() / 2), QAccessible::ParagraphBoundary, &start, &end);
            EXPECT_TRUE(before == QStringLiteral("head\n"))
                << "the paragraph before: " << before.left(20).toStdString();
        }
    }
}

// A line of Japanese, which has no spaces, wraps between characters, but no
// row begins with a character the line-break rules keep off a row's start:
// "。", "、", a closing bracket, a small kana. Nor does a piece of it.
TEST_F(PreviewTextViewTest, ALongJapaneseLineBeginsNoRowWithAClosingMark)
{
    view.resize(752, 520);
    const QString sentence = QStringLiteral(
        "風の音を聞いた鷺たちは、夜明けに沼から飛び立ち、眠っている村の上を渡っていった。「もう春だ」と彼女は言った。");
    const QString keptOff = QStringLiteral("。、」）ぁぃぅぇぉっゃゅょー！？");
    // After a digit, in characters of three bytes each, a full stop begins
    // at the 4 KB mark where the line would be cut by bytes alone.
    const qsizetype atMark = (KSDPreviewText::kPieceBytes - 1) / 3;
    const qsizetype shift
        = ((sentence.indexOf(QStringLiteral("。")) - atMark) % sentence.size() + sentence.size()) % sentence.size();
    const QString rotated = sentence.mid(shift) + sentence.left(shift);
    ASSERT_EQ(rotated.at(atMark % rotated.size()), QChar(u'。'));
    for (const qsizetype units : { 6000, 12000 }) {
        SCOPED_TRACE(std::to_string(units) + " units");
        const QString line = QLatin1Char('1') + unitsOf(rotated, units - 1);
        show((line + QLatin1Char('\n')).toUtf8());
        ASSERT_TRUE(view.text().hasLineInPieces());
        const QStringList rows = rowsOf(0, line.size());
        ASSERT_GT(rows.size(), 50);
        EXPECT_TRUE(rows.join(QString()) == line + QLatin1Char('\n')) << "the rows are the line";
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line);
        qsizetype at = 0;
        QStringList badStarts;
        int forbidden = 0;
        for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
            at += rows[i].size();
            breaks.setPosition(at);
            forbidden += !breaks.isAtBoundary();
            if (keptOff.contains(rows[i + 1].at(0)))
                badStarts.append(rows[i + 1].left(3));
        }
        EXPECT_EQ(forbidden, 0) << "of " << rows.size() << " rows end where the line may not break";
        EXPECT_TRUE(badStarts.isEmpty()) << "rows begin " << badStarts.join(QStringLiteral(", ")).toStdString();
        int start = -1;
        int end = -1;
        ASSERT_NE(accessibleText(), nullptr);
        EXPECT_TRUE(accessibleText()->textAtOffset(int(line.size() / 2), QAccessible::ParagraphBoundary, &start, &end)
            == line + QLatin1Char('\n'))
            << "one paragraph";
    }
}

// Qt's text layout shapes a run of one script in parts of at most 4,096
// UTF-16 units, counted from where the run begins, and cuts there even
// between the halves of a character outside the BMP. Such a character is
// painted as itself wherever it falls in a line: its ink is the ink of the
// same character painted alone, not that of two replacement glyphs.
TEST_F(PreviewTextViewTest, ACharacterOutsideTheBmpIsPaintedWholeAnywhereInALine)
{
    const QString emoji = QStringLiteral("😀");
    const QString extensionB = QStringLiteral("𠮷");
    const QString latin = QStringLiteral("the quick fox ");
    const QString han = QStringLiteral("中文字");
    const QString tail = QStringLiteral(" tail");
    const struct {
        const char *name;
        QString before; // the character follows it after a space
        QString character;
        qsizetype tailUnits;
    } rows[] = {
        { "emoji at 4,000", unitsOf(latin, 3999), emoji, 300 },
        { "emoji at 4,095", unitsOf(latin, 4094), emoji, 300 },
        { "emoji at 4,096", unitsOf(latin, 4095), emoji, 300 },
        { "emoji at 4,097", unitsOf(latin, 4096), emoji, 300 },
        { "emoji at 8,191", unitsOf(latin, 8190), emoji, 300 },
        { "emoji at 8,192", unitsOf(latin, 8191), emoji, 300 },
        { "Extension B at 4,095 of Han", unitsOf(han, 4094), extensionB, 300 },
        { "Extension B at 4,096 of Han", unitsOf(han, 4095), extensionB, 300 },
        { "Extension B at 4,097 of Han", unitsOf(han, 4096), extensionB, 300 },
        { "Extension B at 8,191 of Han", unitsOf(han, 8190), extensionB, 300 },
        { "Extension B at 8,192 of Han", unitsOf(han, 8191), extensionB, 300 },
        { "Extension B 4,095 units into Han after Latin", QString(100, QLatin1Char('a')) + unitsOf(han, 4094),
            extensionB, 300 },
        { "emoji at 4,095 of a very long line", unitsOf(latin, 4094), emoji, 20000 },
    };
    const auto alone = [this](const QString &character) {
        show((QLatin1Char(' ') + character + QLatin1Char(' ')).toUtf8());
        return inkAt(1);
    };
    const Ink replacements = [this] {
        show(QStringLiteral(" \uFFFD\uFFFD ").toUtf8());
        return inkAt(1, 2);
    }();
    const auto near = [](Ink painted, Ink expected) {
        return std::abs(painted.pixels - expected.pixels) <= expected.pixels / 4
            && std::abs(painted.width - expected.width) <= 2;
    };
    for (const QString &character : { emoji, extensionB }) {
        const Ink ink = alone(character);
        ASSERT_GT(ink.pixels, 20) << "the fonts draw " << character.toStdString();
        ASSERT_FALSE(near(replacements, ink)) << "two replacement glyphs look unlike " << character.toStdString();
    }
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Ink expected = alone(row.character);
        const QString line = row.before + QLatin1Char(' ') + row.character + unitsOf(tail, row.tailUnits);
        show(line.toUtf8());
        const int at = int(row.before.size() + 1);
        const Ink painted = inkAt(at);
        EXPECT_TRUE(near(painted, expected)) << "painted " << painted.pixels << " pixels over " << painted.width
                                             << " columns; alone " << expected.pixels << " over " << expected.width;
        int start = -1;
        int end = -1;
        ASSERT_NE(accessibleText(), nullptr);
        EXPECT_EQ(accessibleText()->textAtOffset(at, QAccessible::CharBoundary, &start, &end), row.character);
        view.selectAll();
        EXPECT_EQ(view.selectedText(), line);
    }
}

// Where a line is cut for layout, selecting by keyboard and by mouse across
// the cut, and copying, take the text as written.
TEST_F(PreviewTextViewTest, SelectionAcrossTheCutOfALineIsExact)
{
    // The cut falls inside the emoji's bytes and is moved before it.
    const QString line = QString(4094, QLatin1Char('a')) + QStringLiteral("😀") + QString(3000, QLatin1Char('b'));
    const QString whole = QStringLiteral("head\n") + line + QStringLiteral("\nend");
    show(whole.toUtf8());
    ASSERT_GT(view.text().segmentCount(), 3) << "the line is laid out in parts";
    const int cut = int(view.text().utf16Offset(view.text().segment(1).end));
    ASSERT_EQ(whole.mid(cut, 2), QStringLiteral("😀"));
    QApplication::setActiveWindow(&view);

    QAccessibleTextInterface *text = accessibleText();
    ASSERT_NE(text, nullptr);
    text->setCursorPosition(cut - 2);
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QStringLiteral("aa😀b"));
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QStringLiteral("a")) << "back over the cut";

    // By mouse, from the left edge of the second "a" before the cut to that
    // of the second "b" after it.
    text->scrollToSubstring(cut, cut + 2);
    view.repaint();
    const auto leftEdge = [&](int offset) {
        const QRect box = text->characterRect(offset);
        return view.viewport()->mapFromGlobal(QPoint(box.left() + 1, box.center().y()));
    };
    const QPoint from = leftEdge(cut - 2);
    const QPoint to = leftEdge(cut + 3);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(view.selectedText(), QStringLiteral("aa😀b"));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("aa😀b"));
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
}

TEST_F(PreviewTextViewTest, ReadsToAssistiveTechnologyInCharacters)
{
    QByteArray manyLines;
    for (int i = 0; i < 3000; ++i)
        manyLines += QStringLiteral("줄 %1 가나다라마바사 😀\n").arg(i).toUtf8();
    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        { "korean lines", QStringLiteral("첫 줄입니다\r\n둘째 줄 😀 끝\n셋째\n").toUtf8() },
        { "past many counting marks", manyLines },
        { "a very long line in pieces", "head\n" + QStringLiteral("가A😀").repeated(8000).toUtf8() + "\nend" },
        { "empty", QByteArray() },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        show(row.bytes);
        const QString whole = QString::fromUtf8(row.bytes);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::EditableText);
        EXPECT_TRUE(accessible->state().readOnly);
        EXPECT_TRUE(accessible->state().multiLine);
        EXPECT_TRUE(accessible->text(QAccessible::Value).isEmpty()) << "never the whole text at once";
        QAccessibleTextInterface *text = accessible->textInterface();
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->characterCount(), whole.size()) << "UTF-16 units, not bytes";
        for (const qsizetype n : { qsizetype(0), qsizetype(1), qsizetype(9), whole.size() / 2, whole.size() })
            EXPECT_EQ(text->text(0, int(n)), whole.left(n)) << n;
        // Starts spread over the text, some inside a surrogate pair.
        for (qsizetype start = 1; start < whole.size(); start += whole.size() / 13 + 1)
            EXPECT_EQ(text->text(int(start), int(start + 7)), whole.mid(start, 7)) << start;
        EXPECT_EQ(text->text(int(whole.size()) - 3, int(whole.size()) + 50), whole.right(3)) << "clamped at the end";
    }
}

TEST_F(PreviewTextViewTest, AccessibleLinesAreTheRowsOnScreen)
{
    const QString whole = QStringLiteral("alpha beta 😀\r\n") + QStringLiteral("word ").repeated(200).trimmed()
        + QStringLiteral("\n\nomega");
    show(whole.toUtf8());
    QAccessibleTextInterface *text = accessibleText();
    ASSERT_NE(text, nullptr);
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAtOffset(3, QAccessible::LineBoundary, &start, &end), QStringLiteral("alpha beta 😀\r\n"));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(text->textAtOffset(7, QAccessible::WordBoundary, &start, &end), QStringLiteral("beta"));
    EXPECT_EQ(start, 6);
    EXPECT_EQ(text->textAtOffset(11, QAccessible::CharBoundary, &start, &end), QStringLiteral("😀"));
    EXPECT_EQ(text->textAtOffset(18, QAccessible::ParagraphBoundary, &start, &end),
        QStringLiteral("word ").repeated(200).trimmed() + QLatin1Char('\n'));
    EXPECT_EQ(text->textBeforeOffset(18, QAccessible::LineBoundary, &start, &end), QStringLiteral("alpha beta 😀\r\n"));

    // The lines, read one after another, are the whole text, and the long
    // line is in rows as wrapped at the view's width.
    QString read;
    int lines = 0;
    for (int at = 0; at < whole.size() && lines < 100; ++lines) {
        read += text->textAtOffset(at, QAccessible::LineBoundary, &start, &end);
        ASSERT_EQ(start, at);
        ASSERT_GT(end, at);
        at = end;
    }
    EXPECT_EQ(read, whole);
    EXPECT_GT(lines, 5) << "a 1000-character line wraps in a 420-pixel view";
    EXPECT_EQ(text->textAfterOffset(int(whole.size()) - 2, QAccessible::LineBoundary, &start, &end), QString());
    EXPECT_EQ(start, whole.size());

    // Geometry: the character under a point, and the box of a character.
    const QRect box = text->characterRect(2);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(text->offsetAtPoint(box.center()), 2);
    EXPECT_TRUE(text->characterRect(int(whole.size()) - 1).isEmpty()) << "below the view";

    // A selection made by assistive technology is the view's, and back.
    text->setSelection(0, 6, 13);
    EXPECT_EQ(view.selectedText(), QStringLiteral("beta 😀"));
    EXPECT_EQ(text->cursorPosition(), 13);
    view.selectAll();
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, int(whole.size())));
}

TEST_F(PreviewTextViewTest, ShiftAndTheMovementKeysExtendTheSelection)
{
    show("alpha\r\nbeta 가나\ngamma\n");
    QApplication::setActiveWindow(&view);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(0, 1.2));
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QStringLiteral("lpha\r\nb"));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("lpha\r\nb"));

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *selected;
    } steps[] = {
        { Qt::Key_End, Qt::ShiftModifier, "lpha\r\nbeta 가나" },
        { Qt::Key_Left, Qt::ShiftModifier, "lpha\r\nbeta 가" },
        { Qt::Key_Home, Qt::ShiftModifier, "lpha\r\n" },
        { Qt::Key_Left, Qt::ShiftModifier, "lpha" },
        { Qt::Key_Right, Qt::ShiftModifier, "lpha\r\n" },
        { Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "lpha\r\nbeta " },
        { Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, "lpha\r\nbeta 가나\ngamma\n" },
        { Qt::Key_Up, Qt::ShiftModifier, "lpha\r\nbeta 가나\n" },
        { Qt::Key_Down, Qt::ShiftModifier, "lpha\r\nbeta 가나\ngamma\n" },
        { Qt::Key_Down, Qt::ShiftModifier, "lpha\r\nbeta 가나\ngamma\n" },
        { Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, "a" },
        { Qt::Key_Up, Qt::ShiftModifier, "a" },
    };
    for (const auto &step : steps) {
        key(step.key, step.modifiers);
        EXPECT_EQ(view.selectedText(), QString::fromUtf8(step.selected)) << step.selected;
    }
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a"));
    int start = -1;
    int end = -1;
    ASSERT_NE(accessibleText(), nullptr);
    accessibleText()->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 1));
    EXPECT_EQ(accessibleText()->cursorPosition(), 0) << "the moving end is the caret";
}

// Down from the start of a wrapped row takes that row; a page takes a screen
// and scrolls with it; a caret scrolled out of sight starts at the top.
TEST_F(PreviewTextViewTest, ShiftSelectsByRowsAndPages)
{
    show((QStringLiteral("word ").repeated(60) + QLatin1Char('\n')).toUtf8() + numberedLines(400));
    key(Qt::Key_Down, Qt::ShiftModifier);
    int start = -1;
    int end = -1;
    ASSERT_NE(accessibleText(), nullptr);
    const QString firstRow = accessibleText()->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(view.selectedText(), firstRow);
    EXPECT_LT(firstRow.size(), 100);

    view.setText(textOf(numberedLines(500)));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
    key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_GT(view.topSegment(), 5);
    EXPECT_EQ(view.selectedText().toUtf8(), numberedLines(int(view.topSegment()))) << "a page, and the view with it";

    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
    const qsizetype top = view.topSegment();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.topSegment(), top + 2);
    EXPECT_EQ(view.selectedText(), QStringLiteral("line %1\n").arg(top + 2));

    key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_GT(view.topSegment(), 450) << "the caret is kept in sight";
    EXPECT_TRUE(view.selectedText().endsWith(QStringLiteral("line 499\n")));
}

} // namespace
} // namespace holm
