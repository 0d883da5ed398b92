// AES-256-GCM and SHA-256 over document-sized buffers (1 MiB and the
// 256 MiB limit of an issued document).

#include "crypto/Crypto.h"

#include <benchmark/benchmark.h>

using namespace holm::crypto;

namespace {

const QByteArray &key()
{
    static const QByteArray k = randomBytes(aesgcm::kKeySize);
    return k;
}

QByteArray input(qsizetype size)
{
    // Touch every page up front so the first iteration does not pay for it.
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i * 31);
    return data;
}

void setBytes(benchmark::State &state, qsizetype size)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_AesGcmSealCombined(benchmark::State &state)
{
    const qsizetype size = qsizetype(state.range(0));
    const QByteArray plaintext = input(size);
    for (auto _ : state) {
        QByteArray sealed = aesgcm::sealCombined(key(), plaintext);
        benchmark::DoNotOptimize(sealed.data());
    }
    setBytes(state, size);
}

void BM_AesGcmSeal(benchmark::State &state)
{
    const qsizetype size = qsizetype(state.range(0));
    const QByteArray plaintext = input(size);
    for (auto _ : state) {
        aesgcm::SealedBox box = aesgcm::seal(key(), plaintext);
        benchmark::DoNotOptimize(box.ciphertext.data());
    }
    setBytes(state, size);
}

void BM_AesGcmOpenCombined(benchmark::State &state)
{
    const qsizetype size = qsizetype(state.range(0));
    const QByteArray sealed = aesgcm::sealCombined(key(), input(size));
    for (auto _ : state) {
        QByteArray plaintext = aesgcm::openCombined(key(), sealed);
        benchmark::DoNotOptimize(plaintext.data());
    }
    setBytes(state, size);
}

void BM_Sha256(benchmark::State &state)
{
    const qsizetype size = qsizetype(state.range(0));
    const QByteArray data = input(size);
    for (auto _ : state) {
        QByteArray digest = sha256(data);
        benchmark::DoNotOptimize(digest.data());
    }
    setBytes(state, size);
}

constexpr int64_t kOneMiB = int64_t(1) << 20;
constexpr int64_t kLimit = int64_t(256) << 20;

} // namespace

BENCHMARK(BM_AesGcmSealCombined)->Arg(kOneMiB)->Arg(kLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesGcmSeal)->Arg(kOneMiB)->Arg(kLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesGcmOpenCombined)->Arg(kOneMiB)->Arg(kLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256)->Arg(kOneMiB)->Arg(kLimit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
