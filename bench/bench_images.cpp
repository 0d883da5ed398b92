// The bounded image decoder on PNGs that are nearly all chunks the picture
// does not need.
//
// BM_DecodePixelAmongTexts: one pixel and N compressed text chunks of about
// 8 KiB, each of which would inflate to 8 MiB (4,100 of them fill the
// envelope limit of 32 MiB). The decoder is handed the pixel's chunks only,
// so the time follows the file's length (one pass over its chunks), not what
// the texts would inflate to.
// Counters:
//   decode_ms  one decoding (target: under 100 for 4,100 chunks)
//
// BM_DecodePixelAmongRepeatedGamma: one pixel and N copies of its gamma chunk
// (16 bytes each; 2,097,146 of them fill 32 MiB), the chunk the decoder would
// read, warn about and apply once per copy. Measured in the same run against
// the physical work: one pass over the file's bytes (a checksum of them, as
// the chunk walk must at least look at every chunk header), and the decoding
// of the same pixel without the copies.
// Counters:
//   decode_ms  one decoding of the file with the copies
//   pass_ms    one checksum pass over the file's bytes
//   clean_ms   one decoding of the pixel without the copies
//   vs_work    decode_ms / (pass_ms + clean_ms) (target: under 5 at 2,097,146
//              copies, about 3 measured; it was about 570 while every copy
//              reached the decoder)

#include "BenchSupport.h"

#include "image/BoundedImage.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

using holm::bench::Clock;
using holm::bench::secondsSince;

quint32 pngCrc(QByteArrayView bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    return QByteArray(bytes, 4);
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &body)
{
    const QByteArray typed = type + body;
    return bigEndian(quint32(body.size())) + typed + bigEndian(pngCrc(typed));
}

QByteArray pixel()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer sink(&png);
    sink.open(QIODevice::WriteOnly);
    image.save(&sink, "PNG");
    return png;
}

// The pixel with copies of a chunk right after its header chunk: signature
// (8) and IHDR (25).
QByteArray pixelWithChunks(const QByteArray &chunk, int copies)
{
    const QByteArray png = pixel();
    return png.left(33) + chunk.repeated(copies) + png.mid(33);
}

QByteArray pixelWithTexts(int texts)
{
    // zTXt: keyword, NUL, compression method 0, then the zlib stream (qCompress
    // puts the inflated length in front of it).
    const QByteArray body = QByteArray("Comment\0\0", 9) + qCompress(QByteArray(8 * 1024 * 1024, 'a'), 9).mid(4);
    return pixelWithChunks(pngChunk("zTXt", body), texts);
}

void BM_DecodePixelAmongTexts(benchmark::State &state)
{
    const QByteArray bytes = pixelWithTexts(int(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const QImage image = holm::image::decodeBounded(bytes);
        total += secondsSince(start);
        if (image.size() != QSize(1, 1))
            state.SkipWithError("the pixel was not decoded");
        benchmark::DoNotOptimize(image);
    }
    state.counters["decode_ms"] = 1000 * total / double(state.iterations());
    state.counters["file_mib"] = double(bytes.size()) / (1024 * 1024);
}
BENCHMARK(BM_DecodePixelAmongTexts)->Arg(100)->Arg(4100)->Unit(benchmark::kMillisecond);

QByteArray pixelWithRepeatedGamma(int copies)
{
    return pixelWithChunks(pngChunk("gAMA", bigEndian(45455)), copies);
}

void BM_DecodePixelAmongRepeatedGamma(benchmark::State &state)
{
    const QByteArray bytes = pixelWithRepeatedGamma(int(state.range(0)));
    const QByteArray clean = pixel();
    double decode = 0;
    double pass = 0;
    double cleanDecode = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const QImage image = holm::image::decodeBounded(bytes);
        decode += secondsSince(start);
        if (image.size() != QSize(1, 1))
            state.SkipWithError("the pixel was not decoded");
        benchmark::DoNotOptimize(image);

        start = Clock::now();
        quint64 sum = 0;
        for (const char byte : bytes)
            sum += uchar(byte);
        benchmark::DoNotOptimize(sum);
        pass += secondsSince(start);

        start = Clock::now();
        const QImage plain = holm::image::decodeBounded(clean);
        cleanDecode += secondsSince(start);
        benchmark::DoNotOptimize(plain);
    }
    const double n = double(state.iterations());
    state.counters["decode_ms"] = 1000 * decode / n;
    state.counters["pass_ms"] = 1000 * pass / n;
    state.counters["clean_ms"] = 1000 * cleanDecode / n;
    state.counters["vs_work"] = pass + cleanDecode > 0 ? decode / (pass + cleanDecode) : 0;
    state.counters["file_mib"] = double(bytes.size()) / (1024 * 1024);
}
BENCHMARK(BM_DecodePixelAmongRepeatedGamma)->Arg(1000)->Arg(2097146)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
