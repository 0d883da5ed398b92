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

namespace {

// Bytes decoded per round: small enough to release the document's memory
// close behind the decoding.
constexpr qsizetype kTextChunk = qsizetype(4) << 20;

// Where a chunk may end without cutting a UTF-8 sequence in two: before the
// lead byte of a sequence that would run past end (a stray continuation byte
// is left to the decoder to refuse).
qsizetype sequenceBoundary(const char *data, qsizetype end, qsizetype limit)
{
    if (end >= limit)
        return limit;
    for (qsizetype back = 1; back <= 3 && end - back >= 0; ++back) {
        const auto c = static_cast<unsigned char>(data[end - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? end - back : end;
    }
    return end;
}

std::optional<KSDPreviewContent> makeContent(const QByteArray &bytes, const QString &name, QByteArray *release)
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

    // Decoded into a buffer sized up front (UTF-8 never gives more UTF-16
    // units than bytes) and backed by huge pages when large: the text of a
    // large document is twice its size in fresh memory. Decoded in chunks
    // cut between sequences, each on its own (the same result as decoding the
    // whole), so the bytes behind the decoding can be given back.
    QString text(bytes.size(), Qt::Uninitialized);
    adviseHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    QChar *end = text.data();
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype to = sequenceBoundary(bytes.constData(), at + kTextChunk, bytes.size());
        QStringDecoder decoder(
            QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        end = decoder.appendToBuffer(end, QByteArrayView(bytes).sliced(at, to - at));
        if (decoder.hasError())
            return std::nullopt;
        if (release)
            releasePages(release->data(), to);
        at = to;
    }
    text.truncate(end - text.constData());
    content.kind = KSDPreviewContent::Kind::text;
    content.text = std::move(text);
    return content;
}

} // namespace

std::optional<KSDPreviewContent> KSDPreviewContent::make(const QByteArray &bytes, const QString &name)
{
    return makeContent(bytes, name, nullptr);
}

std::optional<KSDPreviewContent> KSDPreviewContent::make(QByteArray &&bytes, const QString &name)
{
    QByteArray owned = std::move(bytes);
    // Only memory no one else sees may go.
    return makeContent(owned, name, owned.isDetached() ? &owned : nullptr);
}

} // namespace holm
