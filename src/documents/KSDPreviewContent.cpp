#include "KSDPreviewContent.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfDocument>
#include <QStringDecoder>

#include "image/BoundedImage.h"
#include "memory/LargeBuffer.h"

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

std::optional<KSDPreviewContent> KSDPreviewContent::make(const QByteArray &bytes, const QString &name)
{
    KSDPreviewContent content;
    if (QFileInfo(name).suffix().toLower() == QLatin1String("pdf") || bytes.startsWith("%PDF-")) {
        auto pdf = loadPdf(bytes);
        if (!pdf || pdf->pageCount() < 1)
            return std::nullopt;
        content.kind = Kind::pdf;
        content.pdf = std::move(pdf);
        return content;
    }

    // Measured before it is decoded: a header may claim far more than the
    // document holds.
    content.image = image::decodeBounded(bytes);
    if (!content.image.isNull()) {
        content.kind = Kind::image;
        return content;
    }

    // Decoded into a buffer sized up front (UTF-8 never gives more UTF-16
    // units than bytes) and backed by huge pages when large: the text of a
    // large document is twice its size in fresh memory.
    QString text(bytes.size(), Qt::Uninitialized);
    adviseHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QChar *end = decoder.appendToBuffer(text.data(), bytes);
    if (decoder.hasError())
        return std::nullopt;
    text.truncate(end - text.constData());
    content.kind = Kind::text;
    content.text = std::move(text);
    return content;
}

} // namespace holm
