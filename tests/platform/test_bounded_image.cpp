// What the image decoder is handed of a PNG: the chunks that make the
// picture, never the texts and profiles it would inflate for nothing.

#include "image/BoundedImage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QLoggingCategory>
#include <QMutex>

#include <utility>

#include <gtest/gtest.h>

using namespace holm::image;

namespace {

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The chunk types of a well-formed PNG, in file order.
QList<QByteArray> chunkTypes(const QByteArray &bytes)
{
    QList<QByteArray> types;
    qsizetype position = 8;
    while (bytes.size() - position >= 12) {
        const quint32 length = quint32(uchar(bytes[position])) << 24 | quint32(uchar(bytes[position + 1])) << 16
            | quint32(uchar(bytes[position + 2])) << 8 | quint32(uchar(bytes[position + 3]));
        types.append(bytes.mid(position + 4, 4));
        position += 12 + qsizetype(length);
    }
    return types;
}

// A small paletted picture with a see-through entry (tRNS), and everything
// a PNG may carry besides: short and long Latin-1 texts (tEXt, zTXt), a
// Korean one (iTXt) and a colour profile (iCCP).
QImage describedPicture()
{
    QImage image(3, 2, QImage::Format_Indexed8);
    image.setColorTable({ qRgba(0, 0, 0, 0), qRgb(200, 30, 40), qRgba(10, 90, 250, 128) });
    image.fill(1);
    image.setPixel(0, 0, 0);
    image.setPixel(2, 1, 2);
    image.setText(QStringLiteral("Title"), QStringLiteral("envelope"));
    image.setText(QStringLiteral("Comment"), QString(8192, QLatin1Char('a')));
    image.setText(QStringLiteral("Author"), QStringLiteral("발신기관 안내문"));
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    return image;
}

// Every pixel, row by row, with its alpha.
QList<QRgb> pixels(const QImage &image)
{
    QList<QRgb> values;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            values.append(image.pixel(x, y));
    }
    return values;
}

QByteArray bigEndian(quint32 value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    return QByteArray(bytes, 4);
}

// A whole chunk: length, type, data and CRC.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray typed = type + data;
    quint32 crc = 0xffffffffu;
    for (const char byte : typed) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return bigEndian(quint32(data.size())) + typed + bigEndian(~crc);
}

// The chunk with its CRC spoilt: the decoder passes over such an ancillary
// chunk with a warning.
QByteArray withBadCrc(QByteArray chunk)
{
    chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 0x5a);
    return chunk;
}

// The bytes with chunks put in just after the first chunk of a type.
QByteArray insertedAfter(const QByteArray &bytes, const QByteArray &type, const QByteArray &chunks)
{
    const qsizetype at = bytes.indexOf(type) - 4;
    const quint32 length = quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16
        | quint32(uchar(bytes[at + 2])) << 8 | quint32(uchar(bytes[at + 3]));
    QByteArray result = bytes;
    result.insert(at + 12 + qsizetype(length), chunks);
    return result;
}

// What the image reader says while it runs: libpng's warnings come through it.
class ReaderMessages {
public:
    ReaderMessages()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=true"));
        s_messages.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            const QMutexLocker lock(&s_mutex);
            s_messages.append(message);
        });
    }
    ~ReaderMessages()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList taken()
    {
        const QMutexLocker lock(&s_mutex);
        return std::exchange(s_messages, {});
    }

private:
    static inline QMutex s_mutex;
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

// Where the first chunk of the type starts.
qsizetype chunkPosition(const QByteArray &bytes, const QByteArray &type)
{
    return bytes.indexOf(type) - 4;
}

} // namespace

TEST(BoundedImageTest, TheDecoderSeesThePixelsButNoTextOrProfile)
{
    const QByteArray bytes = png(describedPicture());
    const QList<QByteArray> types = chunkTypes(bytes);
    for (const char *carried : { "tRNS", "tEXt", "zTXt", "iTXt", "iCCP" })
        ASSERT_TRUE(types.contains(carried)) << carried << " is missing from the fixture";
    QImage plain;
    ASSERT_TRUE(plain.loadFromData(bytes));
    ASSERT_FALSE(plain.textKeys().isEmpty()) << "a plain decode reads the texts";

    const QImage decoded = decodeBounded(bytes);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.textKeys(), QStringList()) << "no text chunk reached the decoder";
    EXPECT_FALSE(decoded.colorSpace().isValid()) << "nor the colour profile";
    EXPECT_EQ(decoded.size(), plain.size());
    EXPECT_EQ(pixels(decoded), pixels(plain)) << "the pixels, transparency included, are the same";
    EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 0);
}

TEST(BoundedImageTest, OnlyThePictureChunksAreHandedOn)
{
    const QByteArray bytes = png(describedPicture());
    const std::optional<QByteArray> picture = pngPictureBytes(bytes);
    ASSERT_TRUE(picture.has_value());
    EXPECT_TRUE(picture->startsWith("\x89PNG\r\n\x1a\n"));
    QList<QByteArray> expected;
    for (const QByteArray &type : chunkTypes(bytes)) {
        if (type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "pHYs" || type == "IDAT" || type == "IEND")
            expected.append(type);
    }
    EXPECT_EQ(chunkTypes(*picture), expected);

    // Nothing to leave out: the very bytes, not a copy.
    QImage bare(2, 2, QImage::Format_RGB32);
    bare.fill(Qt::green);
    const QByteArray plain = png(bare);
    ASSERT_EQ(chunkTypes(plain), (QList<QByteArray> { "IHDR", "pHYs", "IDAT", "IEND" }));
    const std::optional<QByteArray> same = pngPictureBytes(plain);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->constData(), plain.constData());

    // Bytes that are no PNG are the decoder's to judge.
    const QByteArray gif("GIF89a\x01\x00\x01\x00", 10);
    EXPECT_EQ(pngPictureBytes(gif), gif);
}

// Thousands of compressed texts around a single pixel: the file is accepted
// for its pixel, and none of the texts is inflated on the way.
TEST(BoundedImageTest, ManyCompressedTextsAroundOnePixelAreNotRead)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(qRgb(1, 2, 3));
    for (int i = 0; i < 2000; ++i)
        pixel.setText(QStringLiteral("Note%1").arg(i), QString(4096, QLatin1Char('x')));
    const QByteArray bytes = png(pixel);
    ASSERT_EQ(chunkTypes(bytes).count("zTXt"), 2000);

    const std::optional<QByteArray> picture = pngPictureBytes(bytes);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(chunkTypes(*picture), (QList<QByteArray> { "IHDR", "pHYs", "IDAT", "IEND" }));
    const QImage decoded = decodeBounded(bytes);
    ASSERT_EQ(decoded.size(), QSize(1, 1));
    EXPECT_EQ(decoded.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(decoded.textKeys(), QStringList());
}

TEST(BoundedImageTest, AChunkLongerThanTheFileIsRefused)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.setText(QStringLiteral("Comment"), QString(100, QLatin1Char('c')));
    QByteArray bytes = png(pixel);
    // The text chunk, before the pixels, claims 2 GiB.
    ASSERT_LT(chunkPosition(bytes, "zTXt"), chunkPosition(bytes, "IDAT"));
    bytes.replace(chunkPosition(bytes, "zTXt"), 4, QByteArray("\x7f\xff\xff\xff", 4));
    EXPECT_FALSE(pngChunksFit(bytes));
    EXPECT_EQ(pngPictureBytes(bytes), std::nullopt) << "even though the chunk would be left out";
    EXPECT_TRUE(decodeBounded(bytes).isNull());
}

// Each kept ancillary chunk goes to the decoder once, in a place the PNG
// rules allow: the copy the decoder itself uses (none of gamma,
// chromaticities and sRGB once any of them repeats: the decoder then drops
// all three). The picture is what a decoder given the whole file makes of
// it, and it meets no duplicate, nothing out of place and no copy it
// passes over.
TEST(BoundedImageTest, EachPictureChunkIsHandedOnOnceInItsPlace)
{
    QImage rgb(2, 1, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(10, 20, 30));
    rgb.setPixel(1, 0, qRgb(200, 100, 50));
    const QByteArray truecolour = png(rgb);
    ASSERT_EQ(chunkTypes(truecolour), (QList<QByteArray> { "IHDR", "pHYs", "IDAT", "IEND" }));
    QImage palette(2, 1, QImage::Format_Indexed8);
    palette.setColorTable({ qRgb(0, 0, 0), qRgb(200, 30, 40), qRgb(10, 90, 250) });
    palette.setPixel(0, 0, 1);
    palette.setPixel(1, 0, 2);
    const QByteArray indexed = png(palette);
    ASSERT_EQ(chunkTypes(indexed), (QList<QByteArray> { "IHDR", "PLTE", "pHYs", "IDAT", "IEND" }));

    const auto gamma = [](quint32 value) { return chunk("gAMA", bigEndian(value)); };
    const auto repeated = [](const QByteArray &chunks, int times) { return chunks.repeated(times); };
    const QByteArray chromaticities = chunk("cHRM",
        bigEndian(31270) + bigEndian(32900) + bigEndian(64000) + bigEndian(33000) + bigEndian(30000) + bigEndian(60000)
            + bigEndian(15000) + bigEndian(6000));
    const QByteArray intent = chunk("sRGB", QByteArray(1, '\0'));
    const QByteArray significant = chunk("sBIT", QByteArray(3, '\x08'));
    const auto density
        = [](quint32 perMetre) { return chunk("pHYs", bigEndian(perMetre) + bigEndian(perMetre) + '\x01'); };
    // Truecolour: the colour made transparent and the background, two bytes
    // a sample (the high one zero at 8 bits a sample).
    const auto seeThrough = [](char red) { return chunk("tRNS", QByteArray("\0", 1) + red + QByteArray(4, '\0')); };
    const QByteArray background = chunk("bKGD", QByteArray::fromHex("007f007f007f"));
    // Indexed: alpha of the first entries, background by index.
    const auto paletteAlpha = [](char alpha) { return chunk("tRNS", QByteArray(1, '\xff') + alpha); };
    const QByteArray paletteBackground = chunk("bKGD", QByteArray(1, '\x01'));

    struct Row {
        const char *what;
        QByteArray bytes;
        QList<QByteArray> expected;
        // Chunks that must be among those handed on, as they stand.
        QList<QByteArray> handedOn = {};
    };
    const std::vector<Row> rows {
        { "gamma a thousand times", insertedAfter(truecolour, "IHDR", repeated(gamma(45455), 1000)),
            { "IHDR", "pHYs", "IDAT", "IEND" } },
        { "each kept chunk twice",
            insertedAfter(truecolour, "IHDR",
                repeated(gamma(45455) + chromaticities + intent + significant + seeThrough(20) + background, 2)
                    + density(2835)),
            { "IHDR", "sBIT", "tRNS", "bKGD", "pHYs", "IDAT", "IEND" } },
        { "the first of two differing copies", insertedAfter(truecolour, "IHDR", gamma(100000) + gamma(45455)),
            { "IHDR", "pHYs", "IDAT", "IEND" } },
        { "gamma, chromaticities and sRGB once each, among repeated others",
            insertedAfter(
                truecolour, "IHDR", gamma(45455) + chromaticities + intent + significant + significant + density(2835)),
            { "IHDR", "gAMA", "cHRM", "sRGB", "sBIT", "pHYs", "IDAT", "IEND" } },
        { "transparency that differs", insertedAfter(truecolour, "IHDR", seeThrough(10) + seeThrough(11)),
            { "IHDR", "tRNS", "pHYs", "IDAT", "IEND" } },
        { "density that differs", insertedAfter(truecolour, "IHDR", density(5000)),
            { "IHDR", "pHYs", "IDAT", "IEND" } },
        { "chunks after the pixels", insertedAfter(truecolour, "IDAT", gamma(45455) + density(1) + seeThrough(10)),
            { "IHDR", "pHYs", "IDAT", "IEND" } },
        { "colour chunks after the palette",
            insertedAfter(indexed, "PLTE", gamma(45455) + chromaticities + intent + significant),
            { "IHDR", "PLTE", "pHYs", "IDAT", "IEND" } },
        { "colour chunks before the palette, twice",
            insertedAfter(indexed, "IHDR", repeated(gamma(45455) + intent + significant, 2)),
            { "IHDR", "sBIT", "PLTE", "pHYs", "IDAT", "IEND" } },
        { "palette alpha and background before the palette, then after it, twice",
            insertedAfter(insertedAfter(indexed, "IHDR", paletteAlpha(0) + paletteBackground), "PLTE",
                repeated(paletteAlpha(char(0x80)) + paletteBackground, 2)),
            { "IHDR", "PLTE", "tRNS", "bKGD", "pHYs", "IDAT", "IEND" } },
        // Copies the decoder passes over, for a length wrong for the kind
        // or the colour type, a bad CRC or values it refuses, are no
        // copies to it: the first sound one after them is the one it uses.
        { "density of a wrong length, then with a bad CRC, then sound",
            insertedAfter(truecolour, "IHDR",
                chunk("pHYs", bigEndian(5000) + bigEndian(5000)) + withBadCrc(density(6000)) + density(7000)),
            { "IHDR", "pHYs", "IDAT", "IEND" }, { density(7000) } },
        { "gamma with a bad CRC, then sound, with chromaticities",
            insertedAfter(truecolour, "IHDR", withBadCrc(gamma(100000)) + gamma(45455) + chromaticities),
            { "IHDR", "gAMA", "cHRM", "pHYs", "IDAT", "IEND" }, { gamma(45455) } },
        { "gamma of a wrong length, then sound, with chromaticities",
            insertedAfter(truecolour, "IHDR", chunk("gAMA", bigEndian(100000) + '\0') + gamma(45455) + chromaticities),
            { "IHDR", "gAMA", "cHRM", "pHYs", "IDAT", "IEND" }, { gamma(45455) } },
        { "chromaticities beyond 2^31, then sound, with gamma",
            insertedAfter(truecolour, "IHDR",
                gamma(45455) + chunk("cHRM", QByteArray(32, '\xff')) + withBadCrc(chromaticities) + chromaticities),
            { "IHDR", "gAMA", "cHRM", "pHYs", "IDAT", "IEND" }, { chromaticities } },
        { "sRGB of a wrong length, then with a bad CRC, then sound",
            insertedAfter(truecolour, "IHDR", chunk("sRGB", QByteArray(2, '\0')) + withBadCrc(intent) + intent),
            { "IHDR", "sRGB", "pHYs", "IDAT", "IEND" }, { intent } },
        { "significant bits of the grey length, of zero bits, then sound",
            insertedAfter(truecolour, "IHDR",
                chunk("sBIT", QByteArray(1, '\x08')) + chunk("sBIT", QByteArray(3, '\0'))
                    + chunk("sBIT", QByteArray(3, '\x09')) + significant),
            { "IHDR", "sBIT", "pHYs", "IDAT", "IEND" }, { significant } },
        { "background of the grey length, with a bad CRC, with a high byte, then sound",
            insertedAfter(truecolour, "IHDR",
                chunk("bKGD", QByteArray(2, '\0')) + withBadCrc(background) + chunk("bKGD", QByteArray(6, '\x01'))
                    + background),
            { "IHDR", "bKGD", "pHYs", "IDAT", "IEND" }, { background } },
        { "background of an index past the palette, then sound",
            insertedAfter(indexed, "PLTE", chunk("bKGD", QByteArray(1, '\x03')) + paletteBackground),
            { "IHDR", "PLTE", "bKGD", "pHYs", "IDAT", "IEND" }, { paletteBackground } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<QByteArray> picture = pngPictureBytes(row.bytes);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(chunkTypes(*picture), row.expected);
        for (const QByteArray &handed : row.handedOn)
            EXPECT_TRUE(picture->contains(handed)) << handed.mid(4, 4).toStdString() << " is not the copy handed on";

        ReaderMessages messages;
        const QImage decoded = decodeBounded(row.bytes);
        const QStringList heard = messages.taken();
        EXPECT_TRUE(heard.filter(QStringLiteral("duplicate")).isEmpty()) << heard.mid(0, 3).join(u'\n').toStdString();
        EXPECT_TRUE(heard.filter(QStringLiteral("out of place")).isEmpty())
            << heard.mid(0, 3).join(u'\n').toStdString();
        // Nor a copy it passes over.
        EXPECT_TRUE(heard.filter(QStringLiteral("invalid")).isEmpty()) << heard.mid(0, 3).join(u'\n').toStdString();
        EXPECT_TRUE(heard.filter(QStringLiteral("CRC error")).isEmpty()) << heard.mid(0, 3).join(u'\n').toStdString();
        QImage whole;
        ASSERT_TRUE(whole.loadFromData(row.bytes));
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.format(), whole.format());
        EXPECT_EQ(pixels(decoded), pixels(whole));
        EXPECT_EQ(decoded.dotsPerMeterX(), whole.dotsPerMeterX());
        EXPECT_EQ(decoded.colorSpace(), whole.colorSpace());
    }
}

// The first transparency chunk the decoder takes is the one handed on: a
// copy before it of a length wrong for the colour type (or longer than the
// palette), or with a bad CRC, the decoder passes over, so the copy after
// it makes pixels see-through. The picture is the decoder's picture of the
// whole file, for truecolour, grey and indexed images alike.
TEST(BoundedImageTest, TheTransparencyHandedOnIsTheFirstTheDecoderTakes)
{
    QImage rgb(2, 1, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(10, 20, 30));
    rgb.setPixel(1, 0, qRgb(200, 100, 50));
    const QByteArray truecolour = png(rgb);
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(10, 10, 10));
    grey.setPixel(1, 0, qRgb(200, 200, 200));
    const QByteArray greyscale = png(grey);
    QImage palette(2, 1, QImage::Format_Indexed8);
    palette.setColorTable({ qRgb(0, 0, 0), qRgb(200, 30, 40), qRgb(10, 90, 250) });
    palette.setPixel(0, 0, 1);
    palette.setPixel(1, 0, 2);
    const QByteArray indexed = png(palette);
    // Colour type, byte 9 of the header's data: 2 truecolour, 0 grey, 3 indexed.
    ASSERT_EQ(truecolour[8 + 8 + 9], 2);
    ASSERT_EQ(greyscale[8 + 8 + 9], 0);
    ASSERT_EQ(indexed[8 + 8 + 9], 3);
    ASSERT_EQ(chunkTypes(indexed), (QList<QByteArray> { "IHDR", "PLTE", "pHYs", "IDAT", "IEND" }));

    // Each makes the first pixel see-through.
    const QByteArray rgbKey = chunk("tRNS", QByteArray::fromHex("000a0014001e"));
    const QByteArray greyKey = chunk("tRNS", QByteArray::fromHex("000a"));
    const QByteArray entryAlpha = chunk("tRNS", QByteArray::fromHex("ff00"));

    struct Row {
        const char *what;
        QByteArray bytes;
        bool seeThrough; // a copy the decoder takes is among them
    };
    const auto rgbAfter = [&](const QByteArray &chunks) { return insertedAfter(truecolour, "IHDR", chunks); };
    const auto greyAfter = [&](const QByteArray &chunks) { return insertedAfter(greyscale, "IHDR", chunks); };
    const auto paletteAfter = [&](const QByteArray &chunks) { return insertedAfter(indexed, "PLTE", chunks); };
    const std::vector<Row> rows {
        { "truecolour: the grey length, then sound", rgbAfter(chunk("tRNS", QByteArray::fromHex("000a")) + rgbKey),
            true },
        { "truecolour: eight bytes, then sound", rgbAfter(chunk("tRNS", QByteArray(8, '\0')) + rgbKey), true },
        { "truecolour: a bad CRC, then sound", rgbAfter(withBadCrc(rgbKey) + rgbKey), true },
        { "truecolour: empty, a bad CRC, then sound",
            rgbAfter(chunk("tRNS", {}) + withBadCrc(chunk("tRNS", QByteArray(6, '\0'))) + rgbKey), true },
        { "truecolour: a bad CRC only", rgbAfter(withBadCrc(rgbKey)), false },
        { "grey: the truecolour length, then sound",
            greyAfter(chunk("tRNS", QByteArray::fromHex("000a0014001e")) + greyKey), true },
        { "grey: a bad CRC, then sound", greyAfter(withBadCrc(greyKey) + greyKey), true },
        { "grey: empty, then sound", greyAfter(chunk("tRNS", {}) + greyKey), true },
        { "indexed: longer than the palette, then sound",
            paletteAfter(chunk("tRNS", QByteArray::fromHex("ffff0000")) + entryAlpha), true },
        { "indexed: empty, then sound", paletteAfter(chunk("tRNS", {}) + entryAlpha), true },
        { "indexed: a bad CRC, then sound", paletteAfter(withBadCrc(entryAlpha) + entryAlpha), true },
        { "indexed: longer than the palette only", paletteAfter(chunk("tRNS", QByteArray(4, '\0'))), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QImage whole;
        ASSERT_TRUE(whole.loadFromData(row.bytes));
        ASSERT_EQ(qAlpha(whole.pixel(0, 0)), row.seeThrough ? 0 : 255) << "the row shows what it means to";
        EXPECT_EQ(qAlpha(whole.pixel(1, 0)), 255);

        const std::optional<QByteArray> picture = pngPictureBytes(row.bytes);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(chunkTypes(*picture).count("tRNS"), row.seeThrough ? 1 : 0);
        const QImage decoded = decodeBounded(row.bytes);
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.format(), whole.format());
        EXPECT_EQ(pixels(decoded), pixels(whole));
    }
}

namespace {

// A 16-bit truecolour PNG (colour type 2) of the samples, red, green and
// blue for each pixel row by row, with the chunks given put between the
// header and the pixels. Rows go unfiltered.
QByteArray wideTruecolourPng(int width, int height, const QList<quint16> &samples, const QByteArray &chunks)
{
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        rows.append('\0');
        for (int x = 0; x < width * 3; ++x) {
            const quint16 sample = samples[qsizetype(y) * width * 3 + x];
            rows.append(char(sample >> 8)).append(char(sample));
        }
    }
    // qCompress puts the length before the zlib stream.
    const QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x10\x02\0\0\0", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunks
        + chunk("IDAT", qCompress(rows, 9).sliced(4)) + chunk("IEND", {});
}

QByteArray colourKey(quint16 red, quint16 green, quint16 blue)
{
    const char key[6] = { char(red >> 8), char(red), char(green >> 8), char(green), char(blue >> 8), char(blue) };
    return chunk("tRNS", QByteArray(key, 6));
}

// Where two images first differ, or nothing.
QString firstDifference(const QImage &seen, const QList<QRgba64> &expected, int width)
{
    const QImage wide = seen.convertToFormat(QImage::Format_RGBA64);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const int x = int(i % width);
        const int y = int(i / width);
        const QRgba64 pixel = reinterpret_cast<const QRgba64 *>(wide.constScanLine(y))[x];
        if (pixel != expected[i]) {
            return QStringLiteral("(%1, %2): %3 instead of %4")
                .arg(x)
                .arg(y)
                .arg(quint64(pixel), 16, 16, QLatin1Char('0'))
                .arg(quint64(expected[i]), 16, 16, QLatin1Char('0'));
        }
    }
    return {};
}

} // namespace

// A 16-bit truecolour PNG with a transparent colour is shown with the file's
// own pixels: each sample as written, and see-through exactly where all
// three samples are the colour's. The decoder must not leave part of a row
// to whatever the memory held, so two decodes of the same bytes are alike.
TEST(BoundedImageTest, AWideTruecolourPngWithATransparentColourShowsItsOwnPixels)
{
    // Wide enough that each row spans more memory than a fresh allocation
    // is filled with under the address sanitizer.
    const int width = 320;
    const int height = 40;
    const quint16 keyRed = 0x0a0a;
    const quint16 keyGreen = 0x7b7c;
    const quint16 keyBlue = 0xc0de;
    QList<quint16> samples;
    QList<quint16> otherKeySamples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            quint16 red = quint16(x * 199 + y);
            quint16 green = quint16(y * 1601 + x);
            quint16 blue = quint16(0xffff - x * 97);
            // The colour itself, the colour but for the low byte of one
            // sample, and the colour but for a high byte.
            if (x % 8 >= 3 && x % 8 <= 5) {
                red = x % 8 == 5 ? quint16(keyRed + 0x100) : keyRed;
                green = keyGreen;
                blue = x % 8 == 4 ? quint16(keyBlue + 1) : keyBlue;
            }
            samples << red << green << blue;
        }
    }
    const auto expectedPixels = [&](bool keyed) {
        QList<QRgba64> pixels;
        for (qsizetype i = 0; i < samples.size(); i += 3) {
            const bool seeThrough
                = keyed && samples[i] == keyRed && samples[i + 1] == keyGreen && samples[i + 2] == keyBlue;
            pixels.append(QRgba64::fromRgba64(samples[i], samples[i + 1], samples[i + 2], seeThrough ? 0 : 0xffff));
        }
        return pixels;
    };
    const QByteArray key = colourKey(keyRed, keyGreen, keyBlue);

    struct Row {
        const char *what;
        QByteArray bytes;
        bool keyed;
    };
    const std::vector<Row> rows {
        { "the colour", wideTruecolourPng(width, height, samples, key), true },
        { "the colour after a copy with a bad CRC",
            wideTruecolourPng(width, height, samples, withBadCrc(colourKey(1, 2, 3)) + key), true },
        { "the colour with gamma and significant bits",
            wideTruecolourPng(
                width, height, samples, chunk("gAMA", bigEndian(45455)) + key + chunk("sBIT", QByteArray(3, '\x10'))),
            true },
        { "no transparent colour", wideTruecolourPng(width, height, samples, {}), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QImage first = decodeBounded(row.bytes);
        ASSERT_EQ(first.size(), QSize(width, height));
        // Memory of the same size, written over and given back, for the
        // second decode to be handed.
        {
            QImage scribble(width, height, QImage::Format_RGBA64);
            scribble.fill(QColor(1, 2, 3, 4));
        }
        const QImage second = decodeBounded(row.bytes);
        EXPECT_EQ(first, second) << "two decodes of the same bytes differ";
        EXPECT_EQ(first.format(), row.keyed ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        EXPECT_EQ(firstDifference(first, expectedPixels(row.keyed), width).toStdString(), "");
    }
}

// A photograph is turned the way its EXIF orientation says after the size
// its header declares was measured: a turn keeps the pixel count, so a
// header that claims more than the bound is refused before any pixel is
// decoded, turned or not, and one within it is turned.
TEST(BoundedImageTest, ATurnedPhotographKeepsItsBound)
{
    QImage landscape(64, 48, QImage::Format_RGB32);
    landscape.fill(Qt::white);
    QByteArray jpeg;
    {
        QBuffer sink(&jpeg);
        sink.open(QIODevice::WriteOnly);
        landscape.save(&sink, "JPEG", 90);
    }
    // The EXIF segment (APP1) after the start marker: a big-endian TIFF
    // header and one directory holding the orientation, 6 (turn clockwise).
    const QByteArray exif
        = QByteArray("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32);
    const QByteArray segment = QByteArray("\xff\xe1\0", 3) + char(exif.size() + 2) + exif;
    const QByteArray turned = jpeg.left(2) + segment + jpeg.sliced(2);
    ASSERT_EQ(decodeBounded(turned).size(), QSize(48, 64));

    // The frame header (SOF0) gives the height, then the width, after its
    // length and precision: 12000 by 9000 is over the bound whichever way up.
    const qsizetype frame = turned.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    QByteArray claimed = turned;
    claimed.replace(frame + 5, 4, bigEndian(quint32(12000) << 16 | 9000));
    ASSERT_GT(qint64(12000) * 9000, kMaxPixels);
    EXPECT_TRUE(decodeBounded(claimed).isNull());
}
