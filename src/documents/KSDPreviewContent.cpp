#include "KSDPreviewContent.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfDocument>

#include "image/BoundedImage.h"

namespace holm {

KSDPreviewContent::KSDPreviewContent() = default;
KSDPreviewContent::KSDPreviewContent(KSDPreviewContent &&) noexcept = default;
KSDPreviewContent &KSDPreviewContent::operator=(KSDPreviewContent &&) noexcept = default;
KSDPreviewContent::~KSDPreviewContent() = default;

std::unique_ptr<QPdfDocument> KSDPreviewContent::loadPdf(const QByteArray &bytes)
{
    auto document = std::make_unique<QPdfDocument>();
    // The document reads its pages from the device as they are drawn, so the
    // buffer lives as the document's child.
    auto *buffer = new QBuffer(document.get());
    buffer->setData(bytes);
    if (!buffer->open(QIODevice::ReadOnly))
        return nullptr;
    document->load(buffer);
    if (document->status() != QPdfDocument::Status::Ready || document->error() != QPdfDocument::Error::None)
        return nullptr;
    return document;
}

std::optional<KSDPreviewContent> KSDPreviewContent::make(QByteArray bytes, const QString &name)
{
    KSDPreviewContent content;
    if (QFileInfo(name).suffix().toLower() == QLatin1String("pdf") || bytes.startsWith("%PDF-")) {
        auto pdf = KSDPreviewContent::loadPdf(bytes);
        if (!pdf || pdf->pageCount() < 1)
            return std::nullopt;
        content.kind = KSDPreviewContent::Kind::pdf;
        content.pdf = std::move(pdf);
        return content;
    }

    // Measured before it is decoded: a header may claim far more than the
    // document holds.
    content.image = image::decodeBounded(bytes);
    if (!content.image.isNull()) {
        content.kind = KSDPreviewContent::Kind::image;
        return content;
    }

    // Kept as its own bytes: the viewer decodes only the lines in sight.
    std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(std::move(bytes));
    if (!text)
        return std::nullopt;
    content.kind = KSDPreviewContent::Kind::text;
    content.text = std::move(*text);
    return content;
}

} // namespace holm
