// The QR image of the approval sheet: level M, each module 8 x 8 pixels.

#include "ApprovalTestFixture.h"

#include "platform/qr/QrCode.h"

#include <QImage>

#include <array>

using namespace holm;
using namespace holm::test;

namespace {

// Pixels per module side; readGrid steps through the image in blocks of this size.
constexpr int kScale = 8;

// Reads the module grid back from the image, checking that every module is
// one solid 8 x 8 block of black or white.
struct Grid {
    // Modules per side of the symbol itself, with the quiet zone excluded.
    int size = 0;
    // Row-major with size * size entries; true marks a dark module.
    std::vector<bool> dark;
    // No bounds check, so x and y must lie in 0 to size - 1.
    bool at(int x, int y) const { return dark[size_t(y * size + x)]; }
};

// Samples the top-left pixel of each block, then requires all 64 pixels of that block to match it.
// It stops at the first mixed block, and every module not yet read stays light.
Grid readGrid(const QImage &image)
{
    Grid grid;
    EXPECT_EQ(image.width(), image.height());
    EXPECT_EQ(image.width() % kScale, 0);
    const int total = image.width() / kScale;
    // The quiet zone lies on both sides, so total = size + 2 * kQuietZoneModules; a 29-module
    // symbol spans (29 + 2 * kQuietZoneModules) * 8 pixels.
    grid.size = total - 2 * qr::kQuietZoneModules;
    grid.dark.resize(size_t(grid.size * grid.size));
    for (int my = 0; my < total; ++my) {
        for (int mx = 0; mx < total; ++mx) {
            const int value = qGray(image.pixel(mx * kScale, my * kScale));
            // A grey sample only records a failure; the block check and the grid filling still go
            // on.
            EXPECT_TRUE(value == 0 || value == 255);
            for (int dy = 0; dy < kScale; ++dy) {
                for (int dx = 0; dx < kScale; ++dx) {
                    if (qGray(image.pixel(mx * kScale + dx, my * kScale + dy)) != value) {
                        ADD_FAILURE() << "module " << mx << "," << my << " is not one solid block";
                        return grid;
                    }
                }
            }
            // Coordinates shift into the symbol's frame, so the quiet zone gets negative values or
            // values at least size.
            const int x = mx - qr::kQuietZoneModules;
            const int y = my - qr::kQuietZoneModules;
            const bool inside = x >= 0 && y >= 0 && x < grid.size && y < grid.size;
            if (!inside) {
                EXPECT_EQ(value, 255) << "quiet zone must be light";
            } else {
                grid.dark[size_t(y * grid.size + x)] = value == 0;
            }
        }
    }
    return grid;
}

// The 15 format bits next to the top-left finder pattern and their copy by
// the other two finders, most significant bit first.
std::pair<int, int> formatBits(const Grid &g)
{
    int first = 0;
    // Reads up column 8 and then along row 8. It skips (6,8) and (8,6), where the timing patterns
    // cross, which leaves exactly 15 modules.
    const std::array<std::pair<int, int>, 15> topLeft = {{{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
                                                          {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}}};
    for (const auto &[x, y] : topLeft)
        first = (first << 1) | (g.at(x, y) ? 1 : 0);
    int second = 0;
    const int n = g.size;
    // The second copy reads seven bits up column 8 from the bottom edge, then eight bits rightward
    // along row 8 ending at the right edge.
    for (int i = 0; i < 7; ++i)
        second = (second << 1) | (g.at(8, n - 1 - i) ? 1 : 0);
    for (int i = 0; i < 8; ++i)
        second = (second << 1) | (g.at(n - 8 + i, 8) ? 1 : 0);
    return {first, second};
}

// Matches the 7 x 7 finder with its top-left at (left, top): a dark outer ring, a light ring, and
// a dark 3 x 3 core. It does not check the separator.
bool finderAt(const Grid &g, int left, int top)
{
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            if (g.at(left + x, top + y) != (ring || core))
                return false;
        }
    }
    return true;
}

TEST(QrCode, ModulesAreEightPixelBlocksAtLevelM)
{
    // The inputs are a short URL, a long URL with a query, and a six-fold non-ASCII path encoded
    // as UTF-8, which needs a much larger version.
    const QByteArray inputs[] = {
        QByteArray("http://127.0.0.1:8480/phone/approve/apr_1"),
        QByteArray("https://mfa.holmcrest.example/phone/pair/pair_0123456789abcdef?from=mac&purpose=MACOS_DEVICE_MIGRATION"),
        QStringLiteral("https://예시.example/승인/아주-긴-경로-").repeated(6).toUtf8(),
    };
    for (const QByteArray &input : inputs) {
        SCOPED_TRACE(input.constData());
        const std::optional<QImage> image = qr::encode(input, kScale);
        ASSERT_TRUE(image.has_value());
        const Grid g = readGrid(*image);
        // Versions 1 to 40 have 21 to 177 modules a side, in steps of four.
        EXPECT_GE(g.size, 21);
        // The side is 17 + 4 * version, for example 21 at version 1 and 25 at version 2.
        EXPECT_EQ((g.size - 17) % 4, 0);
        // Only three corners hold a finder; the bottom-right corner has none.
        EXPECT_TRUE(finderAt(g, 0, 0));
        EXPECT_TRUE(finderAt(g, g.size - 7, 0));
        EXPECT_TRUE(finderAt(g, 0, g.size - 7));

        const auto [first, second] = formatBits(g);
        EXPECT_EQ(first, second) << "the two copies of the format information differ";
        // Unmasked, the two leading bits name the correction level: 00 is M.
        const int format = first ^ 0x5412;
        EXPECT_EQ(format >> 13, 0) << "correction level bits " << (format >> 13);
    }
}

TEST(QrCode, LongerTextNeedsMoreModules)
{
    const auto small = qr::encode(QByteArray("https://a.example/1"), kScale);
    const auto large = qr::encode(QByteArray(300, 'x'), kScale);
    ASSERT_TRUE(small && large);
    EXPECT_LT(small->width(), large->width());
    // Beyond what version 40 holds at level M there is no image.
    EXPECT_FALSE(qr::encode(QByteArray(2400, 'x'), kScale).has_value());
}

class ApprovalQrImage : public ApprovalTest {};

TEST_F(ApprovalQrImage, FollowsTheApprovalAddress)
{
    customSettings.pollInterval = std::chrono::seconds(60);
    auto service = signedInService(1);
    // There is no image until a pairing has produced an approval address.
    EXPECT_FALSE(service->approvalQRCodeImage().has_value());
    run(service->startPhonePairing(false, QStringLiteral("PHONE_PAIRING")));
    ASSERT_TRUE(service->approvalURL().has_value());
    const auto shown = service->approvalQRCodeImage();
    // The expected image comes from the fully encoded URL bytes at the same scale, so the two
    // images must be equal pixel for pixel.
    const auto expected = qr::encode(service->approvalURL()->toString(QUrl::FullyEncoded).toUtf8(), kScale);
    ASSERT_TRUE(shown && expected);
    EXPECT_EQ(*shown, *expected);
    // Resetting the pairing state takes the image away again.
    service->resetPairingState();
    EXPECT_FALSE(service->approvalQRCodeImage().has_value());
}

} // namespace
