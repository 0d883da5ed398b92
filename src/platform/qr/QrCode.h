#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace holm::qr {

// The quiet zone around the code, in modules, as scanners expect it.
constexpr int kQuietZoneModules = 4;

// Encodes the bytes as a QR code (byte mode, error correction level M) and
// draws it with each module scale x scale pixels, dark on white, inside a
// white quiet zone. None when the bytes do not fit into a QR code.
std::optional<QImage> encode(const QByteArray &bytes, int scale = 8);

} // namespace holm::qr
