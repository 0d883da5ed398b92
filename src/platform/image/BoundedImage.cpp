#include "image/BoundedImage.h"

#include <QBuffer>
#include <QImageReader>

namespace holm::image {

namespace {

quint32 bigEndian32(const char *p)
{
    return quint32(uchar(p[0])) << 24 | quint32(uchar(p[1])) << 16 | quint32(uchar(p[2])) << 8 | quint32(uchar(p[3]));
}

} // namespace

bool pngChunksFit(QByteArrayView bytes)
{
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    constexpr qsizetype kSignatureSize = sizeof kSignature - 1;
    if (!bytes.startsWith(QByteArrayView(kSignature, kSignatureSize)))
        return true;
    // Each chunk: a 4-byte length, a 4-byte type, the data and a 4-byte CRC.
    // Bytes after the end chunk are no concern of the decoder's.
    qsizetype position = kSignatureSize;
    while (bytes.size() - position >= 8) {
        const quint32 length = bigEndian32(bytes.data() + position);
        if (length > 0x7fffffffu || qint64(length) + 12 > bytes.size() - position)
            return false;
        if (bytes.sliced(position + 4, 4) == QByteArrayView("IEND"))
            return true;
        position += 12 + qsizetype(length);
    }
    // Too short for another chunk header: nothing more is claimed.
    return true;
}

QImage decodeBounded(const QByteArray &bytes)
{
    if (!pngChunksFit(bytes))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMiB);
    // The size the header declares, read before any pixel is; formats that
    // cannot tell it without decoding are held by the allocation limit.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) > kMaxPixels)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace holm::image
