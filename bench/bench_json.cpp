// The JSON writers and reader on a document the size of the largest sealed
// envelope: one object holding a 256 MiB base64 string.
#include "json/Json.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

const std::size_t kPayloadSize = std::size_t(holm::bench::sizeOf(qsizetype(256) << 20));

const boost::json::value &document()
{
    static const boost::json::value doc = [] {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        boost::json::string payload;
        payload.resize(kPayloadSize);
        std::mt19937_64 rng(1);
        for (std::size_t i = 0; i < kPayloadSize; i += 8) {
            std::uint64_t r = rng();
            for (std::size_t j = 0; j < 8 && i + j < kPayloadSize; ++j, r >>= 6)
                payload[i + j] = alphabet[r & 63];
        }
        boost::json::object o;
        o["schema"] = "kestrune.holmcrest.bench.v1";
        o["documentId"] = "hcksd_0123456789abcdef0123456789abcdef";
        o["issuedAt"] = 787654321.123456;
        o["ciphertext"] = std::move(payload);
        return boost::json::value(std::move(o));
    }();
    return doc;
}

void run(benchmark::State &state, holm::json::WriteOptions options)
{
    const auto &doc = document();
    for (auto _ : state) {
        QByteArray out = holm::json::write(doc, options);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
}

// Canonical text: no escapes in base64, so one scan and one copy.
void BM_WriteCanonical(benchmark::State &state)
{
    run(state, { false, false });
}
// Pretty, "/" as is: the envelope file.
void BM_WritePrettySorted(benchmark::State &state)
{
    run(state, { true, false });
}
// Pretty, "/" escaped: one base64 character in 64 becomes two.
void BM_WriteStore(benchmark::State &state)
{
    run(state, { true, true });
}

void BM_Parse(benchmark::State &state)
{
    const QByteArray text = holm::json::writePrettySorted(document());
    for (auto _ : state) {
        boost::json::value v = holm::json::parse(text);
        benchmark::DoNotOptimize(&v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_WriteCanonical)->Unit(benchmark::kMillisecond)->Iterations(holm::bench::iterationsOf(5));
BENCHMARK(BM_WritePrettySorted)->Unit(benchmark::kMillisecond)->Iterations(holm::bench::iterationsOf(5));
BENCHMARK(BM_WriteStore)->Unit(benchmark::kMillisecond)->Iterations(holm::bench::iterationsOf(5));
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->Iterations(holm::bench::iterationsOf(3));

} // namespace

BENCHMARK_MAIN();
