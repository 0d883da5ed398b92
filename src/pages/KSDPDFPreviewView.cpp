/*
 * Provides a PDF preview with a one-line toolbar above it. KSDInlinePDFView refuses every context
 * menu. KSDPDFPreviewView wires each toolbar button to one member action. After any page move,
 * zoom change, zoom-mode change, or viewport resize while fitted, refreshControls rebuilds the
 * page field, page count, percentage and button enablement from the view's state. Zoom steps start
 * from scaleFactor, which computes the fitted scale from the page and viewport sizes, so a step
 * continues from what is on screen; keepingPlace holds the relative scroll position across each
 * change of scale. KSDPDFPreview wraps one view and detaches the document when it is destroyed.
 */
#include "pages/KSDPDFPreviewView.h"

#include "ui/AppLanguage.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace holm {

namespace {

// The toolbar's texts in AppLanguage order (ko, en, ja, zh, hi, ru).
using Texts = std::array<const char16_t *, 6>;

// Each table needs exactly one entry per language, in the order that columnIndex counts, because
// pick indexes the array directly.
constexpr Texts kPreviousHelp { u"이전 페이지", u"Previous page", u"前のページ", u"上一页", u"पिछला पृष्ठ",
    u"Предыдущая страница" };
constexpr Texts kNextHelp { u"다음 페이지", u"Next page", u"次のページ", u"下一页", u"अगला पृष्ठ",
    u"Следующая страница" };
constexpr Texts kZoomOutHelp { u"축소", u"Zoom out", u"縮小", u"缩小", u"छोटा करें", u"Уменьшить" };
constexpr Texts kZoomInHelp { u"확대", u"Zoom in", u"拡大", u"放大", u"बड़ा करें", u"Увеличить" };
constexpr Texts kFitPage { u"화면 맞춤", u"Fit page", u"ページに合わせる", u"适合页面", u"पृष्ठ फ़िट",
    u"По размеру страницы" };
constexpr Texts kPageCaption { u"페이지", u"Page", u"ページ", u"页", u"पृष्ठ", u"Страница" };
constexpr Texts kPageFieldHelp { u"페이지 번호 입력 후 Enter", u"Enter a page number and press Return",
    u"ページ番号を入力してReturn", u"输入页码后按回车", u"पृष्ठ संख्या लिखकर Return दबाएँ",
    u"Введите номер страницы и нажмите Return" };

// Maps the language code to an AppLanguage, then to its column in the table.
QString pick(const Texts &texts, const QString &languageCode)
{
    return QString::fromUtf16(texts[std::size_t(columnIndex(currentLanguage(languageCode)))]);
}

// The toolbar buttons' pale blue bezel and dark slate blue content.
const QColor kBezel = QColor::fromRgbF(0.85f, 0.92f, 1.0f);
const QColor kContentTint = QColor::fromRgbF(0.16f, 0.27f, 0.43f);

// Scales within a hair of a limit count as at the limit, so that a zoom
// that was clamped there does not leave its button enabled.
constexpr qreal kScaleTolerance = 1e-6;

} // namespace

// --- KSDInlinePDFView ---

KSDInlinePDFView::KSDInlinePDFView(QWidget *parent)
    : QPdfView(parent)
{
}

void KSDInlinePDFView::contextMenuEvent(QContextMenuEvent *event)
{
    // Taken here, so that no surrounding widget offers a menu either.
    event->accept();
}

// --- KSDPDFPreviewView ---

KSDPDFPreviewView::KSDPDFPreviewView(const QString &languageCode, QWidget *parent)
    : QWidget(parent)
    , m_pdfView(new KSDInlinePDFView)
    , m_pageField(new QLineEdit(QStringLiteral("1")))
    , m_totalLabel(new QLabel(QStringLiteral("/ 0")))
    , m_zoomLabel(new QLabel(QStringLiteral("100%")))
{
    // The object names let findChild reach each toolbar part by name.
    m_pdfView->setObjectName(QStringLiteral("pdfView"));
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    // Page breaks: a visible gap between the pages.
    m_pdfView->setPageSpacing(8);
    // Fit-in-view is the starting mode; setDocument returns to it for every new document.
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitInView);

    // Buttons are created with no help text; setLanguage below supplies the localised help, so
    // every button must exist before it runs.
    m_previousButton = makeToolbarButton(QStringLiteral("‹"), &KSDPDFPreviewView::previousPage, QString());
    m_previousButton->setObjectName(QStringLiteral("previousPageButton"));
    m_nextButton = makeToolbarButton(QStringLiteral("›"), &KSDPDFPreviewView::nextPage, QString());
    m_nextButton->setObjectName(QStringLiteral("nextPageButton"));
    m_zoomOutButton = makeToolbarButton(QStringLiteral("−"), &KSDPDFPreviewView::zoomOut, QString());
    m_zoomOutButton->setObjectName(QStringLiteral("zoomOutButton"));
    m_zoomInButton = makeToolbarButton(QStringLiteral("+"), &KSDPDFPreviewView::zoomIn, QString());
    m_zoomInButton->setObjectName(QStringLiteral("zoomInButton"));
    // The fit button has no glyph, so its title, and thus its help, comes from setLanguage.
    m_fitPageButton = makeToolbarButton(QString(), &KSDPDFPreviewView::fitPage, QString());
    m_fitPageButton->setObjectName(QStringLiteral("fitPageButton"));
    m_pageCaption = new QLabel;
    m_pageCaption->setObjectName(QStringLiteral("pageCaption"));

    m_pageField->setObjectName(QStringLiteral("pageField"));
    m_pageField->setAlignment(Qt::AlignCenter);
    m_pageField->setFixedWidth(pageFieldWidth);
    connect(m_pageField, &QLineEdit::returnPressed, this, &KSDPDFPreviewView::jumpToEnteredPage);
    // Leaving the field ends the typing; the next change of page shows the page again.
    connect(m_pageField, &QLineEdit::editingFinished, this, [this] { m_pageField->setModified(false); });
    m_totalLabel->setObjectName(QStringLiteral("totalLabel"));
    m_zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    m_zoomLabel->setMinimumWidth(zoomLabelMinimumWidth);
    // Called only after all buttons and the caption exist, because setLanguage dereferences each
    // of them.
    setLanguage(languageCode);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    for (QWidget *item : std::initializer_list<QWidget *> { m_previousButton, m_nextButton, m_pageCaption, m_pageField,
             m_totalLabel, m_zoomOutButton, m_zoomLabel, m_zoomInButton, m_fitPageButton })
        toolbar->addWidget(item, 0, Qt::AlignVCenter);
    toolbar->addStretch(1);
    auto *toolbarArea = new QWidget;
    toolbarArea->setObjectName(QStringLiteral("pdfToolbar"));
    toolbarArea->setLayout(toolbar);
    toolbar->setContentsMargins(8, 8, 8, 0);
    // The 8-point top margin plus a 36-point button height.
    toolbarArea->setMinimumHeight(8 + 36);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(toolbarArea);
    column->addWidget(m_pdfView, 1);

    // Page and scale changes, and a resize while fitted (the scale follows it).
    connect(
        m_pdfView->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, &KSDPDFPreviewView::refreshControls);
    connect(m_pdfView, &QPdfView::zoomFactorChanged, this, &KSDPDFPreviewView::refreshControls);
    connect(m_pdfView, &QPdfView::zoomModeChanged, this, &KSDPDFPreviewView::refreshControls);
    // Viewport resizes reach eventFilter, which refreshes the percentage while the page is fitted.
    m_pdfView->viewport()->installEventFilter(this);
    // With no document this shows "0", "/ 0" and the view's zoom factor, and disables everything
    // except fit.
    refreshControls();
}

QPushButton *KSDPDFPreviewView::makeToolbarButton(
    const QString &title, void (KSDPDFPreviewView::*action)(), const QString &help)
{
    auto *button = new QPushButton(title);
    // This keeps a toolbar button from becoming the default that a Return in the page field would
    // press inside a dialog.
    button->setAutoDefault(false);
    // A one-glyph title needs no more than a square's width.
    if (title.size() == 1)
        button->setFixedWidth(std::max(36, button->fontMetrics().horizontalAdvance(title) + 20));
    QPalette colours = button->palette();
    colours.setColor(QPalette::Button, kBezel);
    // Only Active and Inactive are tinted; Disabled keeps the style's colour, so disabled buttons
    // still look disabled.
    colours.setColor(QPalette::Active, QPalette::ButtonText, kContentTint);
    colours.setColor(QPalette::Inactive, QPalette::ButtonText, kContentTint);
    button->setPalette(colours);
    setHelp(button, title, help);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void KSDPDFPreviewView::setHelp(QPushButton *button, const QString &title, const QString &help)
{
    const QString text = help.isEmpty() ? title : help;
    button->setToolTip(text);
    button->setAccessibleName(text);
}

void KSDPDFPreviewView::setLanguage(const QString &languageCode)
{
    // The glyph buttons keep their glyph as text and take the localised word as tooltip and
    // accessible name.
    setHelp(m_previousButton, m_previousButton->text(), pick(kPreviousHelp, languageCode));
    setHelp(m_nextButton, m_nextButton->text(), pick(kNextHelp, languageCode));
    setHelp(m_zoomOutButton, m_zoomOutButton->text(), pick(kZoomOutHelp, languageCode));
    setHelp(m_zoomInButton, m_zoomInButton->text(), pick(kZoomInHelp, languageCode));
    m_fitPageButton->setText(pick(kFitPage, languageCode));
    // An empty help makes the fit button's own localised text its tooltip and accessible name.
    setHelp(m_fitPageButton, m_fitPageButton->text(), QString());
    m_pageCaption->setText(pick(kPageCaption, languageCode));
    m_pageField->setToolTip(pick(kPageFieldHelp, languageCode));
    m_pageField->setAccessibleName(m_pageCaption->text());
}

QPdfDocument *KSDPDFPreviewView::document() const
{
    return m_pdfView->document();
}

int KSDPDFPreviewView::pageCount() const
{
    const QPdfDocument *shown = m_pdfView->document();
    // A negative count from the document is read as no pages.
    return shown ? std::max(0, shown->pageCount()) : 0;
}

void KSDPDFPreviewView::setDocument(QPdfDocument *document)
{
    // Handing in the same document again returns here, so the reader keeps page, zoom and scroll
    // position.
    if (m_pdfView->document() == document)
        return;
    m_pdfView->setDocument(document);
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitInView);
    if (pageCount() > 0) {
        // Only with pages: jump to the first page at the current zoom and scroll to the top.
        m_pdfView->pageNavigator()->jump(0, {}, m_pdfView->zoomFactor());
        m_pdfView->verticalScrollBar()->setValue(0);
    }
    refreshControls();
}

bool KSDPDFPreviewView::autoScales() const
{
    return m_pdfView->zoomMode() != QPdfView::ZoomMode::Custom;
}

qreal KSDPDFPreviewView::scaleFactor() const
{
    // In Custom mode the stored factor is the scale, but while fitting the stored factor need not
    // match what is drawn, so it is computed instead.
    const std::optional<int> page = currentPageIndex();
    if (!autoScales() || !page)
        return m_pdfView->zoomFactor();
    // Fitted: the whole current page inside the view, as the view lays it out.
    const QSizeF points = m_pdfView->document()->pagePointSize(*page);
    const QScreen *screen = m_pdfView->screen() ? m_pdfView->screen() : QGuiApplication::primaryScreen();
    // Page sizes are in points (1/72 inch); with no screen, 96 dpi is assumed, giving 1.333 pixels
    // per point.
    const qreal pixelsPerPoint = screen ? screen->logicalDotsPerInch() / 72.0 : 96.0 / 72.0;
    const QMargins margins = m_pdfView->documentMargins();
    const QSize viewport = m_pdfView->viewport()->size();
    const qreal width = viewport.width() - margins.left() - margins.right();
    // The width loses the side margins, the height only the page spacing.
    const qreal height = viewport.height() - m_pdfView->pageSpacing();
    // With an empty page or a collapsed viewport no fit can be computed, so the stored factor is
    // returned instead.
    if (points.isEmpty() || width <= 0 || height <= 0)
        return m_pdfView->zoomFactor();
    // The smaller ratio lets the whole page fit. For example, an A4 page of 595 by 842 points at
    // 96 dpi is about 793 by 1123 pixels; 793 by 561 available pixels give min(1.0, 0.5) = 0.5,
    // shown as 50%.
    return std::min(width / (points.width() * pixelsPerPoint), height / (points.height() * pixelsPerPoint));
}

std::optional<int> KSDPDFPreviewView::currentPageIndex() const
{
    const int count = pageCount();
    if (count < 1)
        return std::nullopt;
    const int page = m_pdfView->pageNavigator()->currentPage();
    // A page index from the navigator that falls outside the document is treated as no page.
    if (page < 0 || page >= count)
        return std::nullopt;
    return page;
}

void KSDPDFPreviewView::refreshControls()
{
    const int count = pageCount();
    const std::optional<int> index = currentPageIndex();
    // What the reader is typing stays until Return or until the field is left.
    if (!m_pageField->isModified())
        m_pageField->setText(index ? QString::number(*index + 1) : QStringLiteral("0"));
    m_totalLabel->setText(QStringLiteral("/ ") + QString::number(count));
    const qreal scale = scaleFactor();
    // Rounded to whole percent: 0.625 shows as 63%.
    m_zoomLabel->setText(QString::number(std::llround(scale * 100.0)) + QLatin1Char('%'));

    const bool hasPages = count >= 1;
    m_previousButton->setEnabled(hasPages && index && *index > 0);
    m_nextButton->setEnabled(hasPages && index && *index < count - 1);
    m_pageField->setEnabled(hasPages);
    // A scale exactly at a limit counts as reached, so the matching button turns off.
    m_zoomOutButton->setEnabled(hasPages && scale > minimumScaleFactor + kScaleTolerance);
    m_zoomInButton->setEnabled(hasPages && scale < maximumScaleFactor - kScaleTolerance);
    // Fit stays available even without pages, since it only switches the view's mode.
    m_fitPageButton->setEnabled(true);
}

void KSDPDFPreviewView::goToPage(qint64 n)
{
    const int count = pageCount();
    if (count < 1)
        return;
    // The clamp takes 0 or a negative number to page 1 and 99 in a five-page document to page 5;
    // the index is then made 0-based.
    const int page = int(std::clamp<qint64>(n, 1, count)) - 1;
    m_pdfView->pageNavigator()->jump(page, {}, m_pdfView->zoomFactor());
    refreshControls();
}

void KSDPDFPreviewView::previousPage()
{
    if (const std::optional<int> index = currentPageIndex(); index && *index > 0)
        m_pdfView->pageNavigator()->jump(*index - 1, {}, m_pdfView->zoomFactor());
    refreshControls();
}

void KSDPDFPreviewView::nextPage()
{
    if (const std::optional<int> index = currentPageIndex(); index && *index < pageCount() - 1)
        m_pdfView->pageNavigator()->jump(*index + 1, {}, m_pdfView->zoomFactor());
    refreshControls();
}

void KSDPDFPreviewView::setScale(qreal scale)
{
    // The requested scale is clamped to 0.1 to 5.0; for example, zooming in from a fitted 0.5
    // gives 0.625.
    keepingPlace([&] {
        // The factor first: the view leaves the fit already at the new scale.
        m_pdfView->setZoomFactor(std::clamp(scale, minimumScaleFactor, maximumScaleFactor));
        m_pdfView->setZoomMode(QPdfView::ZoomMode::Custom);
    });
}

void KSDPDFPreviewView::keepingPlace(const std::function<void()> &rescale)
{
    // The view keeps the scroll offset in pixels across a new scale, which
    // lands elsewhere in the document; keep the reader's place instead.
    QScrollBar *scroll = m_pdfView->verticalScrollBar();
    // The position is a fraction of the scroll range: 300 of a 1200 maximum is 0.25, which becomes
    // 600 once the maximum grows to 2400.
    const qreal place = scroll->maximum() > 0 ? qreal(scroll->value()) / scroll->maximum() : 0;
    rescale();
    scroll->setValue(int(std::lround(place * scroll->maximum())));
}

void KSDPDFPreviewView::zoomOut()
{
    // Starts from the drawn scale, so the first step out of a fit is relative to the fitted size;
    // 0.12 divided by 1.25 is clamped up to 0.1.
    setScale(scaleFactor() / zoomStep);
    refreshControls();
}

void KSDPDFPreviewView::zoomIn()
{
    setScale(scaleFactor() * zoomStep);
    refreshControls();
}

void KSDPDFPreviewView::fitPage()
{
    // Fitting changes the scale too, so it also keeps the reader's place.
    keepingPlace([&] { m_pdfView->setZoomMode(QPdfView::ZoomMode::FitInView); });
    refreshControls();
}

void KSDPDFPreviewView::jumpToEnteredPage()
{
    const std::optional<qint64> entered = parsePageNumber(m_pageField->text());
    // Typing is over: the field shows the page that is current afterwards.
    m_pageField->setModified(false);
    if (entered)
        goToPage(*entered);
    else
        refreshControls();
}

std::optional<qint64> KSDPDFPreviewView::parsePageNumber(const QString &text)
{
    // Anchored to the whole string, so " 3", "1.5", an empty field and non-ASCII digits are all
    // rejected.
    static const QRegularExpression form(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The conversion fails on overflow, for example a 20-digit number, which then yields none.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool KSDPDFPreviewView::eventFilter(QObject *watched, QEvent *event)
{
    // Only fitted views need this, since only the fitted scale depends on the viewport's size.
    if (watched == m_pdfView->viewport() && event->type() == QEvent::Resize && autoScales())
        refreshControls();
    return QWidget::eventFilter(watched, event);
}

// --- KSDPDFPreview ---

KSDPDFPreview::KSDPDFPreview(QPdfDocument *document, const QString &languageCode, QWidget *parent)
    : QWidget(parent)
    , m_view(new KSDPDFPreviewView(languageCode))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view);
    // The view is in the layout before the document arrives; setDocument fits the document and
    // refreshes the toolbar.
    m_view->setDocument(document);
}

KSDPDFPreview::~KSDPDFPreview()
{
    // The document belongs to the document service; the view lets go of it.
    m_view->pdfView()->setDocument(nullptr);
    // Brings the toolbar back to its empty state with no pages.
    m_view->refreshControls();
}

void KSDPDFPreview::setDocument(QPdfDocument *document)
{
    // The view ignores the same document again, so updates that bring no new document leave the
    // reader's place alone.
    m_view->setDocument(document);
}

} // namespace holm
