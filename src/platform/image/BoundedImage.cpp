#include "image/BoundedImage.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>

namespace holm::image {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype kSignatureSize = sizeof kSignature - 1;

quint32 bigEndian32(const char *p)
{
    return quint32(uchar(p[0])) << 24 | quint32(uchar(p[1])) << 16 | quint32(uchar(p[2])) << 8 | quint32(uchar(p[3]));
}

bool isPng(QByteArrayView bytes)
{
    return bytes.startsWith(QByteArrayView(kSignature, kSignatureSize));
}

// Critical chunks (an upper-case first letter) all go to the decoder, so an
// unknown one is refused there as before. Of the ancillary ones only those
// that hold a few plain values for the pixels are kept: none of them is
// inflated, and the decoder reads at most a few hundred bytes of each.
bool makesThePicture(QByteArrayView type)
{
    if (!(uchar(type.front()) & 0x20))
        return true;
    static constexpr std::array<QByteArrayView, 7> kPictureChunks { "tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD",
        "pHYs" };
    return std::find(kPictureChunks.begin(), kPictureChunks.end(), type) != kPictureChunks.end();
}

struct Walk {
    bool fits = true;
    // Where the chunks end: just past the end chunk, or where too few bytes
    // remain for another chunk header.
    qsizetype end = 0;
    bool reachedEndChunk = false;
};

// Calls visit(position, size, type) for each whole chunk of a PNG, up to and
// including the end chunk. Each chunk: a 4-byte length, a 4-byte type, the
// data and a 4-byte CRC. Bytes after the end chunk are no concern of the
// decoder's.
template <typename Visit> Walk walkChunks(QByteArrayView bytes, Visit visit)
{
    qsizetype position = kSignatureSize;
    while (bytes.size() - position >= 8) {
        const quint32 length = bigEndian32(bytes.data() + position);
        if (length > 0x7fffffffu || qint64(length) + 12 > bytes.size() - position)
            return { false, position, false };
        const QByteArrayView type = bytes.sliced(position + 4, 4);
        const qsizetype size = 12 + qsizetype(length);
        visit(position, size, type);
        position += size;
        if (type == QByteArrayView("IEND"))
            return { true, position, true };
    }
    // Too short for another chunk header: nothing more is claimed.
    return { true, position, false };
}

} // namespace

bool pngChunksFit(QByteArrayView bytes)
{
    if (!isPng(bytes))
        return true;
    return walkChunks(bytes, [](qsizetype, qsizetype, QByteArrayView) {}).fits;
}

std::optional<QByteArray> pngPictureBytes(const QByteArray &bytes)
{
    if (!isPng(bytes))
        return bytes;
    // Measure first, so that a file with nothing to leave out is handed on
    // without a copy, and one with something is copied once into its size.
    qsizetype kept = kSignatureSize;
    bool leftOut = false;
    const Walk walk = walkChunks(bytes, [&](qsizetype, qsizetype size, QByteArrayView type) {
        if (makesThePicture(type))
            kept += size;
        else
            leftOut = true;
    });
    if (!walk.fits)
        return std::nullopt;
    if (!leftOut)
        return bytes;
    // Without an end chunk, the few bytes after the last whole chunk go on as
    // they are, so the decoder sees the same ending.
    const qsizetype tail = walk.reachedEndChunk ? 0 : bytes.size() - walk.end;
    QByteArray picture;
    picture.reserve(kept + tail);
    picture.append(bytes.constData(), kSignatureSize);
    walkChunks(bytes, [&](qsizetype position, qsizetype size, QByteArrayView type) {
        if (makesThePicture(type))
            picture.append(bytes.constData() + position, size);
    });
    picture.append(bytes.constData() + walk.end, tail);
    return picture;
}

QImage decodeBounded(const QByteArray &bytes)
{
    const std::optional<QByteArray> picture = pngPictureBytes(bytes);
    if (!picture)
        return {};
    QBuffer buffer;
    buffer.setData(*picture);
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
