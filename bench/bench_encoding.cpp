// base64 and hex over document-sized buffers (1 MiB and the 256 MiB limit of
// an issued document, whose payload carries it as base64).

#include "encoding/Encoding.h"

#include <benchmark/benchmark.h>

using namespace holm::encoding;

namespace {

QByteArray input(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    char *p = data.data();
    for (qsizetype i = 0; i < size; ++i)
        p[i] = char(i * 31 + (i >> 13));
    return data;
}

void BM_Base64Encode(benchmark::State &state)
{
    const QByteArray data = input(qsizetype(state.range(0)));
    for (auto _ : state) {
        QByteArray text = base64(data);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Base64Decode(benchmark::State &state)
{
    const QByteArray text = base64(input(qsizetype(state.range(0))));
    for (auto _ : state) {
        std::optional<QByteArray> data = decodeBase64(text);
        benchmark::DoNotOptimize(data->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_HexUpper(benchmark::State &state)
{
    const QByteArray data = input(qsizetype(state.range(0)));
    for (auto _ : state) {
        QByteArray text = hexUpper(data);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

constexpr int64_t kOneMiB = int64_t(1) << 20;
constexpr int64_t kLimit = int64_t(256) << 20;

} // namespace

BENCHMARK(BM_Base64Encode)->Arg(kOneMiB)->Arg(kLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Arg(kOneMiB)->Arg(kLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexUpper)->Arg(kOneMiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
