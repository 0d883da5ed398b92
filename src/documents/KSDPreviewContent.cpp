#include "KSDPreviewContent.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfDocument>
#include <QScopeGuard>

#include "image/BoundedImage.h"
#include "memory/Wipe.h"

namespace holm {

namespace {

// The bytes a preview is made of were decrypted: zeroed when the document
// lets go of them.
class WipedBuffer final : public QBuffer {
public:
    using QBuffer::QBuffer;
    ~WipedBuffer() override
    {
        close();
        wipe(buffer());
    }
};

} // namespace

KSDPreviewContent::KSDPreviewContent() = default;
KSDPreviewContent::KSDPreviewContent(KSDPreviewContent &&) noexcept = default;
KSDPreviewContent &KSDPreviewContent::operator=(KSDPreviewContent &&) noexcept = default;
KSDPreviewContent::~KSDPreviewContent() = default;

std::unique_ptr<QPdfDocument> KSDPreviewContent::loadPdf(const QByteArray &bytes)
{
    auto document = std::make_unique<QPdfDocument>();
    // The document reads its pages from the device as they are drawn, so the
    // buffer lives as the document's child.
    auto *buffer = new WipedBuffer(document.get());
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
    // Whatever is made of them, the bytes are not kept past this unless the
    // preview holds them.
    const auto wipeBytes = qScopeGuard([&bytes] { wipe(bytes); });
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

    // Kept as its own bytes: the viewer decodes only the lines in sight. The
    // text shares them, so they are zeroed when it goes.
    std::optional<KSDPreviewText> text = KSDPreviewText::fromUtf8(bytes);
    if (!text)
        return std::nullopt;
    content.kind = KSDPreviewContent::Kind::text;
    content.text = std::move(*text);
    return content;
}

} // namespace holm
