// The safe preview's heavy displays: a PDF of 500 pages handed to the PDF
// preview view (Qt renders pages on demand; what remains is laying out the
// page sizes), and a photograph of 8000 by 8000 pixels fitted into the image
// view, first shown and then resized. For comparison, the decoding of that
// photograph, which the document service does before the view sees it.

#include "BenchSupport.h"

#include "documents/KSDPreviewContent.h"
#include "pages/KSDPDFPreviewView.h"
#include "pages/PreviewImageView.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using holm::bench::Clock;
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

BENCHMARK(BM_PdfViewTakes500Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImageViewFits8000Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decode8000SquarePng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return holm::bench::runBenchmarks<QApplication>(argc, argv);
}
