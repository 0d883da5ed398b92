// The safe viewer's text view over large texts: it lays out only what is in
// sight, scrolls by keyboard, wheel and scroll bar, and copies what is
// selected exactly as the document holds it.

#include "support/TestSupport.h"

#include "pages/PreviewTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace holm {
namespace {

KSDPreviewText textOf(const QByteArray &bytes)
{
    std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(bytes);
    EXPECT_TRUE(text.has_value());
    return text.value_or(KSDPreviewText());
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
    show(QByteArray(9000, 'A'));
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
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_GT(view.text().segmentCount(), 4);
    key(Qt::Key_End);
    view.repaint();
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedText().toUtf8(), "start\n" + line + "\nend");
}

} // namespace
} // namespace holm
