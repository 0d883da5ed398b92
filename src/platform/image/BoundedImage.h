#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <optional>

namespace holm::image {

// The largest image decoded: one hundred million pixels (10000 by 10000;
// an 8000 by 8000 photograph opens), and at most 512 MiB for the decoded
// image itself.
inline constexpr qint64 kMaxPixels = 100'000'000;
inline constexpr int kAllocationLimitMiB = 512;

// Whether every chunk of a PNG, up to its end chunk, lies within the bytes.
// A chunk that claims more than the file holds makes the decoder reserve
// what it claims. Bytes that are no PNG pass.
bool pngChunksFit(QByteArrayView bytes);

// What the decoder is given of a PNG: its critical chunks and the few small
// ancillary ones that change the pixels (transparency, gamma, chromaticities,
// sRGB intent, significant bits, background, pixel size), in their order,
// up to the end chunk; each of those once, where the PNG rules place it (the
// copy the decoder would use: the first there it takes, of the right length
// and with a sound CRC, so the picture is the same). Text, profile and all
// other ancillary chunks are left out: the decoder would inflate every compressed one, so that a file of
// thousands of them costs seconds for a single pixel. None when a chunk
// claims more than the file holds; bytes that are no PNG come back as they are.
std::optional<QByteArray> pngPictureBytes(const QByteArray &bytes);

// The image decoder behind a measure taken first: the declared chunk
// lengths and size are read from the header, and an image that would need
// more than the bounds above is refused before decoding. Only the chunks of
// pngPictureBytes reach the decoder, so the cost follows the pixel count.
// A 16-bit truecolour PNG's transparent colour is applied here, since the
// decoder reads such a file wrongly, and a photograph is turned the way up
// its EXIF orientation states. A null image for bytes refused or not
// decodable.
QImage decodeBounded(const QByteArray &bytes);

} // namespace holm::image
