// What the image decoder is handed of a PNG: the chunks that make the
// picture, never the texts and profiles it would inflate for nothing.

#include "image/BoundedImage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>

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
