#include "image/BoundedImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QRgba64>

#include <boost/crc.hpp>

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

constexpr quint32 chunkType(const char (&name)[5])
{
    return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 | quint32(uchar(name[2])) << 8
        | quint32(uchar(name[3]));
}

bool isPng(QByteArrayView bytes)
{
    return bytes.startsWith(QByteArrayView(kSignature, kSignatureSize));
}

// Critical chunks (an upper-case first letter) all go to the decoder, so an
// unknown one is refused there as before. Of the ancillary ones only those
// that hold a few plain values for the pixels are kept: none of them is
// inflated, and the decoder reads at most a few hundred bytes of each. Each
// is kept once, where the PNG rules allow it, since the decoder reads (and
// warns about) every copy and would otherwise work for the file's length,
// not its pixels. The copy kept is the one the decoder uses: the first in
// its place that it takes; it ignores those out of place and the copies
// after the one it took. A copy it passes over (a length wrong for the
// kind or the colour type, a bad CRC, values it refuses) it does not count
// as a copy, so the next one is still taken. A second gamma, chromaticities
// or sRGB chunk that it takes in its place makes the decoder drop all three,
// so then none of them is kept.
class PictureChunks {
public:
    explicit PictureChunks(bool keepColour)
        : m_keepColour(keepColour)
    {
    }

    // Whether the decoder is given the chunk, a whole one (length, type,
    // data and CRC); type as its four bytes read big-endian.
    bool keep(quint32 type, QByteArrayView chunk)
    {
        const QByteArrayView data = chunk.sliced(8, chunk.size() - 12);
        m_keptColour = false;
        if (!(type & 0x20000000u)) {
            if (type == chunkType("IHDR")) {
                m_header = true;
                if (data.size() > 9) {
                    m_bitDepth = uchar(data[8]);
                    m_colourType = uchar(data[9]);
                }
            } else if (type == chunkType("PLTE")) {
                m_paletteSeen = true;
                // The decoder reads no more entries than the bit depth can
                // index.
                m_paletteEntries
                    = int(std::min<qsizetype>(data.size() / 3, indexed() ? 1 << std::min(m_bitDepth, 8) : 256));
            } else if (type == chunkType("IDAT")) {
                m_pixelsSeen = true;
            }
            return true;
        }
        const auto found = std::find(kPictureChunks.begin(), kPictureChunks.end(), type);
        if (found == kPictureChunks.end())
            return false;
        // Before the header the decoder refuses the file at the first one,
        // as it did.
        if (!m_header)
            return true;
        const std::size_t index = std::size_t(found - kPictureChunks.begin());
        if (m_pixelsSeen)
            return false;
        switch (kPlaces[index]) {
        case Place::colour:
        case Place::beforePalette:
            if (m_paletteSeen)
                return false;
            break;
        case Place::afterPalette:
            if (indexed() && !m_paletteSeen)
                return false;
            break;
        case Place::beforePixels:
            break;
        }
        const bool colour = kPlaces[index] == Place::colour;
        if (m_kept[index]) {
            m_colourRepeated = m_colourRepeated || (colour && takes(type, chunk));
            return false;
        }
        if (!takes(type, chunk))
            return false;
        if (colour && !m_keepColour)
            return false;
        m_kept[index] = true;
        m_keptColour = colour;
        return true;
    }

    bool colourRepeated() const { return m_colourRepeated; }
    // Whether the chunk kept last is a gamma, chromaticities or sRGB chunk
    // that goes when colour chunks are not kept.
    bool keptColour() const { return m_keptColour; }

private:
    bool indexed() const { return m_colourType == 3; }

    // Whether the decoder (libpng 1.6) takes a copy of a kept kind in its
    // place: of the length the kind has for the image's colour type, with a
    // sound CRC (it warns about a bad one in an ancillary chunk and passes
    // over the chunk), and with values it does not turn down before taking
    // it. Values it takes and then finds wrong (a gamma out of range, an
    // unknown sRGB intent) make it drop the colour chunks as a second copy
    // does; such a copy is kept, so the decoder does the same.
    bool takes(quint32 type, QByteArrayView chunk) const
    {
        const QByteArrayView data = chunk.sliced(8, chunk.size() - 12);
        const auto byte = [&data](qsizetype i) { return uchar(data[i]); };
        // Samples per pixel by colour type: grey, -, truecolour, indexed,
        // grey and alpha, -, truecolour and alpha.
        static constexpr std::array<int, 7> kChannels { 1, 0, 3, 1, 2, 0, 4 };
        const int channels = m_colourType >= 0 && std::size_t(m_colourType) < kChannels.size()
            ? kChannels[std::size_t(m_colourType)]
            : 0;
        const bool colourSamples = m_colourType & 2;
        bool sound = false;
        if (type == chunkType("tRNS")) {
            // None with an alpha channel; an indexed image's entries up to
            // the palette's.
            if (m_colourType == 0)
                sound = data.size() == 2;
            else if (m_colourType == 2)
                sound = data.size() == 6;
            else if (indexed())
                sound = data.size() >= 1 && data.size() <= m_paletteEntries;
        } else if (type == chunkType("gAMA")) {
            sound = data.size() == 4;
        } else if (type == chunkType("cHRM")) {
            // Eight values, each below 2^31.
            sound = data.size() == 32;
            for (qsizetype i = 0; sound && i < 32; i += 4)
                sound = byte(i) < 0x80;
        } else if (type == chunkType("sRGB")) {
            sound = data.size() == 1;
        } else if (type == chunkType("sBIT")) {
            // An indexed image's palette has three 8-bit samples.
            const int samples = indexed() ? 3 : channels;
            const int depth = indexed() ? 8 : m_bitDepth;
            sound = samples > 0 && data.size() == samples;
            for (qsizetype i = 0; sound && i < data.size(); ++i)
                sound = byte(i) >= 1 && byte(i) <= depth;
        } else if (type == chunkType("bKGD")) {
            // An index into the palette, or a sample for each colour
            // (grey or red, green, blue) of two bytes, within the bit depth.
            if (indexed()) {
                sound = data.size() == 1 && byte(0) < m_paletteEntries;
            } else if (colourSamples) {
                sound = data.size() == 6 && (m_bitDepth > 8 || (byte(0) == 0 && byte(2) == 0 && byte(4) == 0));
            } else {
                sound = data.size() == 2 && (m_bitDepth > 8 || (byte(0) == 0 && byte(1) < (1 << m_bitDepth)));
            }
        } else if (type == chunkType("pHYs")) {
            sound = data.size() == 9;
        }
        if (!sound)
            return false;
        // The CRC covers the type and the data.
        boost::crc_32_type crc;
        crc.process_bytes(chunk.data() + 4, std::size_t(chunk.size() - 8));
        return crc.checksum() == bigEndian32(chunk.data() + chunk.size() - 4);
    }

    // Gamma, chromaticities and sRGB go before the palette too.
    enum class Place { colour, beforePalette, afterPalette, beforePixels };
    static constexpr std::array<quint32, 7> kPictureChunks { chunkType("tRNS"), chunkType("gAMA"), chunkType("cHRM"),
        chunkType("sRGB"), chunkType("sBIT"), chunkType("bKGD"), chunkType("pHYs") };
    // tRNS and bKGD of an indexed image refer to its palette.
    static constexpr std::array<Place, 7> kPlaces { Place::afterPalette, Place::colour, Place::colour, Place::colour,
        Place::beforePalette, Place::afterPalette, Place::beforePixels };

    bool m_keepColour;
    std::array<bool, 7> m_kept {};
    bool m_colourRepeated = false;
    bool m_keptColour = false;
    bool m_header = false;
    int m_bitDepth = 0;
    int m_colourType = -1;
    bool m_paletteSeen = false;
    int m_paletteEntries = 0;
    bool m_pixelsSeen = false;
};

struct Walk {
    bool fits = true;
    // Where the chunks end: just past the end chunk, or where too few bytes
    // remain for another chunk header.
    qsizetype end = 0;
    bool reachedEndChunk = false;
};

// Calls visit(position, size, type, data) for each whole chunk of a PNG, up to and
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
        const quint32 type = bigEndian32(bytes.data() + position + 4);
        const qsizetype size = 12 + qsizetype(length);
        visit(position, size, type, bytes.sliced(position + 8, qsizetype(length)));
        position += size;
        if (type == chunkType("IEND"))
            return { true, position, true };
    }
    // Too short for another chunk header: nothing more is claimed.
    return { true, position, false };
}

// Qt 6.4 reads a 16-bit truecolour PNG with a transparent colour into
// 64-bit pixels without asking libpng for the alpha channel: libpng writes
// three samples a pixel where four are read, so the pixels come out shifted
// and the last quarter of each row is whatever the memory held. Without the
// transparent colour the same file reads right, with an opaque fourth
// sample; so the colour is taken out of the picture here and applied after.
// The picture holds at most one transparency chunk after its header, the
// one the decoder would use. Returns the colour, red, green and blue as
// written, when one was taken out.
std::optional<QRgba64> takeWideColourKey(QByteArray &picture)
{
    if (!isPng(picture))
        return std::nullopt;
    bool wideTruecolour = false;
    qsizetype position = -1;
    qsizetype size = 0;
    QRgba64 key {};
    walkChunks(picture, [&](qsizetype at, qsizetype length, quint32 type, QByteArrayView data) {
        if (type == chunkType("IHDR") && data.size() > 9) {
            wideTruecolour = uchar(data[8]) == 16 && uchar(data[9]) == 2;
        } else if (type == chunkType("tRNS") && wideTruecolour && position < 0 && data.size() == 6) {
            const auto sample = [&data](qsizetype i) { return quint16(uchar(data[i]) << 8 | uchar(data[i + 1])); };
            key = QRgba64::fromRgba64(sample(0), sample(2), sample(4), 0xffff);
            position = at;
            size = length;
        }
    });
    if (position < 0)
        return std::nullopt;
    picture.remove(position, size);
    return key;
}

// What the decoder makes of the file with its transparent colour: a pixel
// whose three samples are the colour's is see-through, every other pixel
// opaque, each keeping its samples.
void applyColourKey(QImage &image, QRgba64 key)
{
    image.convertTo(QImage::Format_RGBA64);
    for (int y = 0; y < image.height(); ++y) {
        auto *pixels = reinterpret_cast<QRgba64 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (pixels[x].red() == key.red() && pixels[x].green() == key.green() && pixels[x].blue() == key.blue())
                pixels[x].setAlpha(0);
        }
    }
}

} // namespace

bool pngChunksFit(QByteArrayView bytes)
{
    if (!isPng(bytes))
        return true;
    return walkChunks(bytes, [](qsizetype, qsizetype, quint32, QByteArrayView) {}).fits;
}

std::optional<QByteArray> pngPictureBytes(const QByteArray &bytes)
{
    if (!isPng(bytes))
        return bytes;
    // Measure first, so that a file with nothing to leave out is handed on
    // without a copy, and one with something is copied once into its size.
    qsizetype kept = kSignatureSize;
    qsizetype keptColour = 0;
    bool leftOut = false;
    PictureChunks measured(true);
    const Walk walk = walkChunks(bytes, [&](qsizetype position, qsizetype size, quint32 type, QByteArrayView) {
        if (measured.keep(type, QByteArrayView(bytes).sliced(position, size))) {
            kept += size;
            if (measured.keptColour())
                keptColour += size;
        } else {
            leftOut = true;
        }
    });
    // A repeated colour chunk: the copies kept first go too.
    const bool keepColour = !measured.colourRepeated();
    if (!keepColour)
        kept -= keptColour;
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
    PictureChunks copied(keepColour);
    walkChunks(bytes, [&](qsizetype position, qsizetype size, quint32 type, QByteArrayView) {
        if (copied.keep(type, QByteArrayView(bytes).sliced(position, size)))
            picture.append(bytes.constData() + position, size);
    });
    picture.append(bytes.constData() + walk.end, tail);
    return picture;
}

QImage decodeBounded(const QByteArray &bytes)
{
    std::optional<QByteArray> picture = pngPictureBytes(bytes);
    if (!picture)
        return {};
    const std::optional<QRgba64> colourKey = takeWideColourKey(*picture);
    QBuffer buffer;
    buffer.setData(*picture);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMiB);
    // A photograph is shown the way up its file states (EXIF orientation),
    // as a camera or phone that stores it turned means it to be seen.
    reader.setAutoTransform(true);
    // The size the header declares, read before any pixel is; formats that
    // cannot tell it without decoding are held by the allocation limit. The
    // size is the stored one; a turn keeps the pixel count.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) > kMaxPixels)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    if (colourKey)
        applyColourKey(image, *colourKey);
    return image;
}

} // namespace holm::image
