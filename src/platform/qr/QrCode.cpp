#include "qr/QrCode.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace holm::qr {

namespace {

struct QrCodeDeleter {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

std::optional<QImage> encode(const QByteArray &bytes, int scale)
{
    if (scale < 1 || bytes.isEmpty())
        return std::nullopt;
    // Version 0 lets the encoder pick the smallest version that holds the data.
    std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M));
    if (!code || code->width < 1)
        return std::nullopt;

    const int modules = code->width;
    const int side = (modules + 2 * kQuietZoneModules) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module byte says whether it is dark.
            if (!(code->data[y * modules + x] & 1))
                continue;
            const int left = (x + kQuietZoneModules) * scale;
            const int top = (y + kQuietZoneModules) * scale;
            for (int row = top; row < top + scale; ++row) {
                uchar *line = image.scanLine(row);
                std::fill(line + left, line + left + scale, uchar(0));
            }
        }
    }
    return image;
}

} // namespace holm::qr
