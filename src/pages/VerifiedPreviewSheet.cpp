#include "pages/VerifiedPreviewSheet.h"

#include "pages/KSDPDFPreviewView.h"
#include "pages/PageHost.h"
#include "pages/PreviewImageView.h"
#include "pages/PreviewTextView.h"
#include "ui/PhraseTranslator.h"
#include "ui/SymbolLabel.h"
#include "ui/ViewComponents.h"

#include "defaults/Defaults.h"
#include "documents/KSDDocumentService.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace holm {

namespace {

// The verified mark's green.
const QColor kVerifiedGreen = QColor::fromRgbF(0.2f, 0.65f, 0.32f);
constexpr int kPdfMinimumHeight = 380;

} // namespace

VerifiedPreviewSheet::VerifiedPreviewSheet(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_header(new SymbolLabel(
          systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold), QStringLiteral("checkmark.seal.fill")))
    , m_close(new QPushButton)
    , m_title(makeLabel(FontRole::headline))
    , m_summary(makeLabel(FontRole::caption))
    , m_stack(new QStackedWidget)
    , m_empty(new QWidget)
    , m_image(new PreviewImageView)
    , m_text(new PreviewTextView)
{
    setObjectName(QStringLiteral("verifiedPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    setTextColor(m_header, kVerifiedGreen);
    m_header->setSymbolColor(kVerifiedGreen);
    m_header->setObjectName(QStringLiteral("verifiedPreviewHeader"));
    m_close->setObjectName(QStringLiteral("closePreviewButton"));
    m_close->setFlat(true);
    m_close->setAutoDefault(false);
    m_close->setFont(roleFont(FontRole::body));
    // The title takes the row's free width, so it keeps to one line where it fits.
    header->addWidget(m_header, 1, Qt::AlignVCenter);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_title->setObjectName(QStringLiteral("previewTitle"));
    column->addWidget(m_title);
    m_summary->setObjectName(QStringLiteral("previewSummary"));
    setSecondary(m_summary);
    column->addWidget(m_summary);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    setSecondary(line);
    column->addWidget(line);

    m_image->setObjectName(QStringLiteral("previewImage"));
    m_text->setObjectName(QStringLiteral("previewText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(roleFont(FontRole::body).pixelSize());
    m_text->setFont(mono);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_text);
    column->addWidget(m_stack, 1);

    connect(m_close, &QPushButton::clicked, this,
        [this] { m_host.callDocumentService([](KSDDocumentService &ksd) { ksd.closePreview(); }); });
    KSDDocumentService &ksd = m_host.ksd();
    for (auto signal : { &KSDDocumentService::previewTitleChanged, &KSDDocumentService::verificationSummaryChanged })
        connect(&ksd, signal, this, &VerifiedPreviewSheet::render);
    connect(&ksd, &KSDDocumentService::previewPDFChanged, this, &VerifiedPreviewSheet::renderPdf);
    connect(&ksd, &KSDDocumentService::previewImageChanged, this, &VerifiedPreviewSheet::renderImage);
    connect(&ksd, &KSDDocumentService::previewTextChanged, this, &VerifiedPreviewSheet::renderText);
    connect(&m_host.hostSignals(), &PageHostSignals::languageCodeChanged, this, [this] {
        render();
        // The sheet is modal, so the language changes under it only when
        // set from outside the window; the toolbar follows it then too.
        if (m_pdf)
            m_pdf->view()->setLanguage(storedLanguage());
    });
    render();
    renderPdf();
    renderImage();
    renderText();
}

QString VerifiedPreviewSheet::storedLanguage() const
{
    return m_host.platform().defaults->string(QStringLiteral("holm.language")).value_or(QString());
}

QWidget *VerifiedPreviewSheet::content() const
{
    QWidget *shown = m_stack->currentWidget();
    return shown == m_empty ? nullptr : shown;
}

void VerifiedPreviewSheet::render()
{
    const UIText text = m_host.text();
    const KSDDocumentService &ksd = m_host.ksd();
    m_header->setText(text.t(u"verifiedPreview"));
    m_close->setText(text.t(u"close"));
    m_title->setText(ksd.previewTitle());
    // A screen reader names the text by its document, as the title shows it.
    m_text->setAccessibleName(ksd.previewTitle());
    const std::optional<QString> summary = ksd.verificationSummary();
    m_summary->setText(summary ? holm::tr(*summary, text.language()) : QString());
    m_summary->setVisible(summary.has_value());
}

void VerifiedPreviewSheet::renderPdf()
{
    QPdfDocument *pdf = m_host.ksd().previewPDF();
    if (pdf && m_pdf) {
        m_pdf->setDocument(pdf);
    } else if (pdf) {
        // The toolbar speaks the language stored when the view is made.
        m_pdf = new KSDPDFPreview(pdf, storedLanguage());
        m_pdf->setObjectName(QStringLiteral("pdfPreview"));
        m_pdf->setMinimumHeight(kPdfMinimumHeight);
        m_stack->addWidget(m_pdf);
    } else if (m_pdf) {
        // Torn down with its document, which the service deletes next.
        m_stack->removeWidget(m_pdf);
        delete m_pdf;
        m_pdf = nullptr;
    }
    chooseContent();
}

void VerifiedPreviewSheet::renderImage()
{
    m_image->setImage(m_host.ksd().previewImage());
    chooseContent();
}

void VerifiedPreviewSheet::renderText()
{
    // The view lays out only the lines in sight, so a text of any size shows
    // at once; a line too long to wrap at word boundaries wraps anywhere.
    const std::optional<KSDPreviewText> &text = m_host.ksd().previewText();
    if (text)
        m_text->setText(*text);
    else
        m_text->clear();
    chooseContent();
}

void VerifiedPreviewSheet::chooseContent()
{
    const KSDDocumentService &ksd = m_host.ksd();
    if (m_pdf)
        m_stack->setCurrentWidget(m_pdf);
    else if (!ksd.previewImage().isNull())
        m_stack->setCurrentWidget(m_image);
    else if (ksd.previewText())
        m_stack->setCurrentWidget(m_text);
    else
        m_stack->setCurrentWidget(m_empty);
}

} // namespace holm
