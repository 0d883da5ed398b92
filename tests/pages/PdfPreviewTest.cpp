// The PDF preview view: its toolbar against documents written here with
// QPdfWriter, and the fitted image view.

#include "support/TestSupport.h"

#include "pages/KSDPDFPreviewView.h"
#include "pages/PreviewImageView.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace holm;
using namespace holm::test;

namespace {

// A PDF of A4 pages, each with its number written on it. With no pages the
// writer is never painted on, and what it leaves is no document at all.
QByteArray writePdf(int pages)
{
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    {
        // Scoped so the painter and the writer are both gone before the bytes are returned; the
        // painter's destruction ends painting and completes the document in the buffer.
        QPdfWriter writer(&sink);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dots per inch one unit is one point, so the text at 72, 72 sits an inch in from
        // the top left of each A4 page.
        writer.setResolution(72);
        if (pages > 0) {
            QPainter painter(&writer);
            // Creating the painter starts the first page, so newPage runs only before pages 2 and
            // on; for 3 pages that is two calls.
            for (int page = 1; page <= pages; ++page) {
                if (page > 1)
                    writer.newPage();
                painter.drawText(72, 72, QStringLiteral("Page %1").arg(page));
            }
        }
    }
    return bytes;
}

// Loads the bytes into a document the caller owns; the zero-page output still yields a document
// object, whose page count the first test checks is 0.
std::unique_ptr<QPdfDocument> loadPdf(const QByteArray &bytes)
{
    auto document = std::make_unique<QPdfDocument>();
    // Parented to the document, so the device it reads from lives exactly as long as the document
    // and is deleted with it.
    auto *buffer = new QBuffer(document.get());
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    document->load(buffer);
    return document;
}

class PdfPreviewTest : public ::testing::Test {
protected:
    // Each test starts from a view built with the Korean language code, sized so fit-to-page has a
    // real 760 by 560 area, and shown before any document is set.
    PdfPreviewTest()
        : view(QStringLiteral("ko"))
    {
        view.resize(760, 560);
        view.show();
        spin(std::chrono::milliseconds(20));
    }

    // The field shows a one-based number, so outside editing this is currentPageIndex plus one;
    // text that is not a number reads as 0.
    int shownPage() const { return view.pageField()->text().toInt(); }
    // Types into the page field as a reader does and presses Return.
    void enterPage(const QString &typed)
    {
        QLineEdit *field = view.pageField();
        // Selecting everything first makes the typed text replace the current number rather than
        // add to it; for an empty entry the Backspace clears the selection, so Return commits an
        // empty field.
        field->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        // Key by key with its text, which also carries letters beyond ASCII.
        for (const QChar typedChar : typed)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(typedChar), Qt::NoModifier);
        // Return is what commits the entry; typing alone leaves the page as it was, as the typing
        // test shows.
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Checks the five controls that can be disabled in one call, in toolbar order, and that
    // fit-page stays enabled in every state.
    void expectEnablement(bool previous, bool next, bool field, bool zoomOut, bool zoomIn)
    {
        EXPECT_EQ(view.previousButton()->isEnabled(), previous);
        EXPECT_EQ(view.nextButton()->isEnabled(), next);
        EXPECT_EQ(view.pageField()->isEnabled(), field);
        EXPECT_EQ(view.zoomOutButton()->isEnabled(), zoomOut);
        EXPECT_EQ(view.zoomInButton()->isEnabled(), zoomIn);
        EXPECT_TRUE(view.fitPageButton()->isEnabled()) << "fit-page is never disabled";
    }

    // One view per test, so no page, zoom or document state carries over between tests.
    KSDPDFPreviewView view;
};

} // namespace

TEST_F(PdfPreviewTest, WithoutPagesOnlyFitPageIsEnabled)
{
    const std::unique_ptr<QPdfDocument> noPages = loadPdf(writePdf(0));
    ASSERT_EQ(noPages->pageCount(), 0);
    // A null document and a loaded one with no pages must leave the toolbar in the same state.
    struct Case {
        const char *name;
        QPdfDocument *document;
    };
    for (const Case &c : { Case { "no document", nullptr }, Case { "no pages", noPages.get() } }) {
        SCOPED_TRACE(c.name);
        view.setDocument(c.document);
        EXPECT_EQ(view.pageField()->text(), QStringLiteral("0"));
        EXPECT_EQ(view.totalLabel()->text(), QStringLiteral("/ 0"));
        EXPECT_EQ(view.zoomLabel()->text(), QStringLiteral("100%"));
        expectEnablement(false, false, false, false, false);
        // Actions on an empty view change nothing and fail nothing.
        view.goToPage(2);
        view.nextPage();
        EXPECT_EQ(view.pageField()->text(), QStringLiteral("0"));
    }
}

TEST_F(PdfPreviewTest, ThreePagesOpenOnTheFirstFitted)
{
    const std::unique_ptr<QPdfDocument> document = loadPdf(writePdf(3));
    view.setDocument(document.get());
    EXPECT_EQ(view.pageField()->text(), QStringLiteral("1"));
    EXPECT_EQ(view.totalLabel()->text(), QStringLiteral("/ 3"));
    EXPECT_TRUE(view.autoScales());
    // The label is the scale times 100 rounded to the nearest whole number, so a fitted scale of
    // 0.857 would read 86%.
    EXPECT_EQ(view.zoomLabel()->text(), QString::number(std::llround(view.scaleFactor() * 100)) + QLatin1Char('%'));
    EXPECT_LT(view.scaleFactor(), 1.0) << "an A4 page fitted into 760 by 560 is drawn smaller";
    expectEnablement(false, true, true, true, true);

    // Two clicks from the first page reach the last; the field shows 3 while the zero-based index
    // is 2, and next turns off there.
    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    EXPECT_EQ(shownPage(), 3);
    EXPECT_EQ(view.currentPageIndex(), 2);
    expectEnablement(true, false, true, true, true);
    QTest::mouseClick(view.previousButton(), Qt::LeftButton);
    EXPECT_EQ(shownPage(), 2);
    expectEnablement(true, true, true, true, true);
}

// From page 2 of three, what the reader types and what the field then shows.
TEST_F(PdfPreviewTest, EnteredPagesAreClampedAndAnythingElseRestoresThePage)
{
    const std::unique_ptr<QPdfDocument> document = loadPdf(writePdf(3));
    view.setDocument(document.get());
    struct Case {
        QString typed;
        int page;
    };
    // Each row is typed over page 2. Numbers outside 1 to 3 clamp to the nearer end (99 to 3, 0
    // and -5 to 1) and a leading plus is accepted; text that does not parse, including spaces,
    // trailing letters, a digit outside ASCII, an empty entry and values beyond the 64-bit range,
    // puts back 2, while the 64-bit maximum itself parses and clamps to 3.
    const QList<Case> cases {
        { QStringLiteral("99"), 3 },
        { QStringLiteral("0"), 1 },
        { QStringLiteral("-5"), 1 },
        { QStringLiteral("+3"), 3 },
        { QStringLiteral("3"), 3 },
        { QStringLiteral("abc"), 2 },
        { QStringLiteral(" 3"), 2 },
        { QStringLiteral("3 "), 2 },
        { QStringLiteral("3a"), 2 },
        { QStringLiteral("99999999999999999999"), 2 },
        { QStringLiteral("-99999999999999999999"), 2 },
        { QStringLiteral("9223372036854775807"), 3 },
        { QStringLiteral("٣"), 2 },
        { QString(), 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each row starts again from page 2, asserted before typing, so no row's result can come
        // from the row before.
        view.goToPage(2);
        ASSERT_EQ(shownPage(), 2);
        enterPage(c.typed);
        EXPECT_EQ(view.currentPageIndex(), c.page - 1);
        // The field must show the page actually reached, not what was typed: 99 becomes 3 and abc
        // becomes 2.
        EXPECT_EQ(view.pageField()->text(), QString::number(c.page));
    }
}

TEST_F(PdfPreviewTest, PageNumbersParseAsWrittenOnly)
{
    // Leading zeros and a sign are allowed, and the 64-bit minimum parses exactly, so the parser
    // covers the whole signed 64-bit range rather than page counts alone.
    EXPECT_EQ(KSDPDFPreviewView::parsePageNumber(QStringLiteral("+0012")), 12);
    EXPECT_EQ(
        KSDPDFPreviewView::parsePageNumber(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
    // Each of these yields nullopt: empty or sign-only text, a decimal, an exponent, hex,
    // full-width digits, an inner space and a doubled sign.
    for (const char *text : { "", "+", "-", "1.5", "1e3", "0x10", "１２", "1 2", "--1" })
        EXPECT_EQ(KSDPDFPreviewView::parsePageNumber(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST_F(PdfPreviewTest, TypingIsNotOverwrittenByPageChanges)
{
    const std::unique_ptr<QPdfDocument> document = loadPdf(writePdf(3));
    view.setDocument(document.get());
    QLineEdit *field = view.pageField();
    field->selectAll();
    // keyClicks sends no Return, so the 3 sits in the field uncommitted.
    QTest::keyClicks(field, QStringLiteral("3"));
    // The page moves to index 1, but the field, still being edited, keeps the reader's 3.
    view.nextPage();
    EXPECT_EQ(view.currentPageIndex(), 1);
    EXPECT_EQ(field->text(), QStringLiteral("3")) << "the reader's typing stays";
    // Leaving the field ends the typing; the next change shows the page again.
    Q_EMIT field->editingFinished();
    view.previousPage();
    // The expected 1 shows the signal did not jump to the typed 3: previousPage goes from index 1
    // to index 0.
    EXPECT_EQ(field->text(), QStringLiteral("1"));
}

TEST_F(PdfPreviewTest, ZoomStepsStopAtTheLimitsAndFitTurnsBackOn)
{
    const std::unique_ptr<QPdfDocument> document = loadPdf(writePdf(3));
    view.setDocument(document.get());
    // Kept to check both the first zoom step and that fit-page later restores the same value.
    const qreal fitted = view.scaleFactor();

    view.zoomIn();
    EXPECT_FALSE(view.autoScales()) << "zooming turns fit-to-page off";
    EXPECT_NEAR(view.scaleFactor(), fitted * KSDPDFPreviewView::zoomStep, 1e-9);
    // Forty clicks are expected to run past the upper limit; the scale must then stop at exactly
    // 5.0 with zoom in turned off.
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(view.zoomInButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 5.0);
    EXPECT_EQ(view.zoomLabel()->text(), QStringLiteral("500%"));
    EXPECT_FALSE(view.zoomInButton()->isEnabled());
    EXPECT_TRUE(view.zoomOutButton()->isEnabled());

    // One step down from the 5.0 ceiling reads 400%.
    view.zoomOut();
    EXPECT_EQ(view.zoomLabel()->text(), QStringLiteral("400%"));
    // Forty more steps must stop at the 0.1 floor, shown as 10%, with only zoom out disabled.
    for (int i = 0; i < 40; ++i)
        view.zoomOut();
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 0.1);
    EXPECT_EQ(view.zoomLabel()->text(), QStringLiteral("10%"));
    EXPECT_FALSE(view.zoomOutButton()->isEnabled());
    EXPECT_TRUE(view.zoomInButton()->isEnabled());

    // Fit-page turns auto scaling back on, returns to the fitted scale and enables both zoom
    // buttons again.
    QTest::mouseClick(view.fitPageButton(), Qt::LeftButton);
    EXPECT_TRUE(view.autoScales());
    EXPECT_NEAR(view.scaleFactor(), fitted, 1e-9);
    EXPECT_TRUE(view.zoomOutButton()->isEnabled());
    EXPECT_TRUE(view.zoomInButton()->isEnabled());
}

// Zooming and fitting keep the reader on the page being read.
TEST_F(PdfPreviewTest, ZoomKeepsTheReadersPage)
{
    const std::unique_ptr<QPdfDocument> document = loadPdf(writePdf(5));
    view.setDocument(document.get());
    // goToPage takes a one-based number, so page 3 is index 2.
    view.goToPage(3);
    ASSERT_EQ(view.currentPageIndex(), 2);
    view.zoomIn();
    view.zoomIn();
    // The pauses let the rescaled layout settle, so the page is read back after any scrolling the
    // new scale causes.
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(view.currentPageIndex(), 2);
    view.fitPage();
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(view.currentPageIndex(), 2);
    EXPECT_EQ(view.pageField()->text(), QStringLiteral("3"));
}

TEST_F(PdfPreviewTest, TheSameDocumentKeepsPlaceAndZoomAnotherStartsAfresh)
{
    const std::unique_ptr<QPdfDocument> first = loadPdf(writePdf(3));
    const std::unique_ptr<QPdfDocument> second = loadPdf(writePdf(3));
    view.setDocument(first.get());
    view.goToPage(3);
    view.zoomIn();
    const qreal zoomed = view.scaleFactor();

    // Setting the same pointer again keeps index 2 and the manual zoom.
    view.setDocument(first.get());
    EXPECT_EQ(view.currentPageIndex(), 2);
    EXPECT_FALSE(view.autoScales());
    EXPECT_DOUBLE_EQ(view.scaleFactor(), zoomed);

    // The second document has identical content, so only its identity differs; it still resets to
    // the first page and fit-to-page.
    view.setDocument(second.get());
    EXPECT_EQ(view.document(), second.get());
    EXPECT_EQ(view.currentPageIndex(), 0);
    EXPECT_EQ(view.pageField()->text(), QStringLiteral("1"));
    EXPECT_TRUE(view.autoScales());
}

TEST_F(PdfPreviewTest, FiveHundredPagesOpenAndNavigate)
{
    const std::unique_ptr<QPdfDocument> document = loadPdf(writePdf(500));
    ASSERT_EQ(document->pageCount(), 500);
    view.setDocument(document.get());
    EXPECT_EQ(view.totalLabel()->text(), QStringLiteral("/ 500"));
    // Typing the last of 500 pages reaches index 499 and disables next; 250 then shows as typed
    // since it lies in range.
    enterPage(QStringLiteral("500"));
    EXPECT_EQ(view.currentPageIndex(), 499);
    EXPECT_FALSE(view.nextButton()->isEnabled());
    enterPage(QStringLiteral("250"));
    EXPECT_EQ(view.pageField()->text(), QStringLiteral("250"));
}

TEST_F(PdfPreviewTest, SecondaryClickOffersNoMenu)
{
    const std::unique_ptr<QPdfDocument> document = loadPdf(writePdf(1));
    // A surrounding widget that would offer its own menu if the click reached it.
    QWidget around;
    // With this policy the parent emits customContextMenuRequested for any context menu event that
    // reaches it unaccepted.
    around.setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy asked(&around, &QWidget::customContextMenuRequested);
    KSDPDFPreviewView inside(QStringLiteral("ko"), &around);
    inside.setDocument(document.get());
    around.resize(600, 500);
    around.show();
    spin(std::chrono::milliseconds(20));

    QWidget *viewport = inside.pdfView()->viewport();
    const QPoint at = viewport->rect().center();
    // Built as from the mouse at the viewport's centre, with the matching global position, and
    // sent straight to the viewport.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &click);
    // Accepted, no signal on the parent and no popup open together mean the view took the click
    // without showing any menu.
    EXPECT_TRUE(click.isAccepted());
    EXPECT_EQ(asked.count(), 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// The toolbar's tooltips, accessible names and texts in each interface
// language; any other code reads Korean.
TEST(PdfToolbarTextsTest, FollowTheLanguageGiven)
{
    struct Case {
        const char *code;
        const char *previous;
        const char *next;
        const char *zoomIn;
        const char *fit;
        const char *caption;
    };
    // The last two rows expect Korean: "fr" is not a supported code, and "EN" is treated as
    // unknown because the case differs.
    const Case cases[] = {
        { "ko", "이전 페이지", "다음 페이지", "확대", "화면 맞춤", "페이지" },
        { "en", "Previous page", "Next page", "Zoom in", "Fit page", "Page" },
        { "ja", "前のページ", "次のページ", "拡大", "ページに合わせる", "ページ" },
        { "zh", "上一页", "下一页", "放大", "适合页面", "页" },
        { "hi", "पिछला पृष्ठ", "अगला पृष्ठ", "बड़ा करें", "पृष्ठ फ़िट", "पृष्ठ" },
        { "ru", "Предыдущая страница", "Следующая страница", "Увеличить", "По размеру страницы", "Страница" },
        { "fr", "이전 페이지", "다음 페이지", "확대", "화면 맞춤", "페이지" },
        { "EN", "이전 페이지", "다음 페이지", "확대", "화면 맞춤", "페이지" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        KSDPDFPreviewView view(QString::fromLatin1(c.code));
        // The button glyphs stay the same in every language; only tooltips, accessible names, the
        // fit text and the caption change.
        EXPECT_EQ(view.previousButton()->text(), QStringLiteral("‹"));
        EXPECT_EQ(view.previousButton()->toolTip(), QString::fromUtf8(c.previous));
        EXPECT_EQ(view.previousButton()->accessibleName(), QString::fromUtf8(c.previous));
        EXPECT_EQ(view.nextButton()->toolTip(), QString::fromUtf8(c.next));
        EXPECT_EQ(view.zoomInButton()->text(), QStringLiteral("+"));
        EXPECT_EQ(view.zoomInButton()->accessibleName(), QString::fromUtf8(c.zoomIn));
        EXPECT_EQ(view.zoomOutButton()->text(), QStringLiteral("−"));
        EXPECT_EQ(view.fitPageButton()->text(), QString::fromUtf8(c.fit));
        EXPECT_EQ(view.fitPageButton()->toolTip(), QString::fromUtf8(c.fit));
        EXPECT_EQ(view.pageCaption()->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(view.pageField()->accessibleName(), QString::fromUtf8(c.caption));
        // The page field keeps one fixed width whatever the caption's language.
        EXPECT_EQ(view.pageField()->width(), KSDPDFPreviewView::pageFieldWidth);
    }
}

TEST(PreviewImageViewTest, FitsTheImageWithItsAspectKept)
{
    struct Case {
        QSize image;
        QRect drawn;
    };
    // In a 600 by 400 view.
    const Case cases[] = {
        { { 8000, 4000 }, { 0, 50, 600, 300 } },
        { { 1000, 2000 }, { 200, 0, 200, 400 } },
        { { 30, 20 }, { 0, 0, 600, 400 } },
        { { 40, 10 }, { 0, 125, 600, 150 } },
    };
    // Each image is scaled by the smaller of 600/width and 400/height and centred: 8000 by 4000
    // takes 0.075, giving 600 by 300 at y 50; 1000 by 2000 takes 0.2, giving 200 by 400 at x 200;
    // 30 by 20 is enlarged 20 times to fill the view; 40 by 10 takes 15, giving 600 by 150 at y
    // 125.
    PreviewImageView view;
    view.resize(600, 400);
    for (const Case &c : cases) {
        QImage image(c.image, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        view.setImage(image);
        EXPECT_EQ(view.imageRect(), c.drawn) << c.image.width() << "x" << c.image.height();
        const QImage shown = view.displayedImage();
        // The displayed image is in device pixels, so on a ratio-2 screen a 600 by 300 rect holds
        // a 1200 by 600 image.
        EXPECT_EQ(shown.size(), c.drawn.size() * view.devicePixelRatioF());
        // The centre pixel keeps the fill colour, so the image is scaled rather than replaced.
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::darkCyan));
    }
    // A null image clears both the rect and the displayed image.
    view.setImage(QImage());
    EXPECT_TRUE(view.imageRect().isNull());
    EXPECT_TRUE(view.displayedImage().isNull());
}
