// The safe preview's heavy displays: a PDF of 500 pages handed to the PDF
// preview view (Qt renders pages on demand; what remains is laying out the
// page sizes), and a photograph of 8000 by 8000 pixels fitted into the image
// view, first shown and then resized. For comparison, the decoding of that
// photograph, which the document service does before the view sees it.
//
// BM_TextPreview opens a text of 50 or 200 MiB (lines of prose in two
// scripts; the second argument 1 makes it one line of base64, 2 one line of
// that prose, each shown in pieces) into the text view the sheet shows it
// in, from the decrypted document's bytes: the check that they are UTF-8,
// their line index, the first layout and the first painting. Counters:
//   first_paint_ms  that time (target: under 300)
//   peak_rss_mib    peak resident memory meanwhile, the document included

#include "BenchSupport.h"

#include "documents/KSDPreviewContent.h"
#include "pages/KSDPDFPreviewView.h"
#include "pages/PreviewImageView.h"
#include "pages/PreviewTextView.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using holm::bench::Clock;
using holm::bench::peakRssMiB;
using holm::bench::resetPeakRss;
using holm::bench::secondsSince;

QByteArray pdfOfPages(int pages)
{
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    QPdfWriter writer(&sink);
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.drawText(72, 72, QStringLiteral("Page %1").arg(page));
    }
    painter.end();
    return bytes;
}

QByteArray photograph(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor(40, 110, 220));
    gradient.setColorAt(1, QColor(250, 200, 60));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    image.save(&sink, "PNG", 50);
    return bytes;
}

void BM_PdfViewTakes500Pages(benchmark::State &state)
{
    const QByteArray bytes = pdfOfPages(500);
    for (auto _ : state) {
        std::unique_ptr<QPdfDocument> document = holm::KSDPreviewContent::loadPdf(bytes);
        holm::KSDPDFPreviewView view(QStringLiteral("en"));
        view.resize(752, 520);
        view.show();
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        view.setDocument(document.get());
        view.repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(secondsSince(start));
        if (view.currentPageIndex() != 0)
            state.SkipWithError("the document did not open");
        view.setDocument(nullptr);
    }
}

void BM_ImageViewFits8000Square(benchmark::State &state)
{
    QImage image;
    image.loadFromData(photograph(100)); // warms the decoder
    image = QImage(8000, 8000, QImage::Format_RGB32);
    image.fill(QColor(40, 110, 220));
    for (auto _ : state) {
        holm::PreviewImageView view;
        view.resize(752, 480);
        auto start = Clock::now();
        view.setImage(image);
        const QImage first = view.displayedImage();
        const double firstSeconds = secondsSince(start);
        view.resize(900, 560);
        start = Clock::now();
        const QImage resized = view.displayedImage();
        const double resizeSeconds = secondsSince(start);
        state.SetIterationTime(firstSeconds);
        state.counters["resize_ms"] = resizeSeconds * 1000;
        if (first.isNull() || resized.isNull())
            state.SkipWithError("nothing was drawn");
    }
}

void BM_Decode8000SquarePng(benchmark::State &state)
{
    const QByteArray bytes = photograph(8000);
    for (auto _ : state) {
        const auto start = Clock::now();
        std::optional<holm::KSDPreviewContent> content = holm::KSDPreviewContent::make(bytes, QStringLiteral("a.png"));
        state.SetIterationTime(secondsSince(start));
        if (!content || content->image.size() != QSize(8000, 8000))
            state.SkipWithError("the image did not decode");
    }
}

// Numbered lines of about 70 bytes, Latin and Hangul, until the size is
// reached; with oneLine, their sentences one after another on one line.
QByteArray proseOfMiB(qsizetype mebibytes, bool oneLine = false)
{
    const qsizetype size = mebibytes << 20;
    QByteArray bytes;
    bytes.reserve(size + 128);
    for (qsizetype line = 0; bytes.size() < size; ++line) {
        bytes += QByteArray::number(line);
        bytes
            += line % 3 ? " The quick brown fox jumps over the lazy dog, twice." : " 다람쥐 헌 쳇바퀴에 타고파, 두 번.";
        bytes += oneLine ? ' ' : '\n';
    }
    bytes.truncate(size);
    return bytes;
}

// One line of base64 characters without a break.
QByteArray base64LineOfMiB(qsizetype mebibytes)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray bytes(mebibytes << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = alphabet[(i * 7 + i / 64) % 64];
    return bytes;
}

void BM_TextPreview(benchmark::State &state)
{
    const qsizetype mebibytes = state.range(0);
    double peak = 0;
    double total = 0;
    for (auto _ : state) {
        QByteArray bytes
            = state.range(1) == 1 ? base64LineOfMiB(mebibytes) : proseOfMiB(mebibytes, state.range(1) == 2);
        holm::PreviewTextView view;
        view.resize(752, 520);
        view.show();
        QCoreApplication::processEvents();
        resetPeakRss();
        const auto start = Clock::now();
        std::optional<holm::KSDPreviewContent> content
            = holm::KSDPreviewContent::make(std::move(bytes), QStringLiteral("notes.txt"));
        if (!content || content->kind != holm::KSDPreviewContent::Kind::text) {
            state.SkipWithError("the text did not decode");
            break;
        }
        view.setText(content->text);
        view.repaint();
        QCoreApplication::processEvents();
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
        peak = std::max(peak, peakRssMiB());
        if (view.text().utf8().size() != (mebibytes << 20))
            state.SkipWithError("the view does not hold the text");
    }
    state.counters["first_paint_ms"]
        = total * 1000 / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["peak_rss_mib"] = peak;
}

BENCHMARK(BM_PdfViewTakes500Pages)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(holm::bench::iterationsOf(3));
BENCHMARK(BM_ImageViewFits8000Square)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(holm::bench::iterationsOf(3));
BENCHMARK(BM_Decode8000SquarePng)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(holm::bench::iterationsOf(3));
BENCHMARK(BM_TextPreview)
    ->Args({ 50, 0 })
    ->Args({ 200, 0 })
    ->Args({ 200, 1 })
    ->Args({ 200, 2 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(holm::bench::iterationsOf(3));

} // namespace

int main(int argc, char **argv)
{
    return holm::bench::runBenchmarks<QApplication>(argc, argv);
}
