// Replays a corpus through a fuzz target without libFuzzer: every file of
// each folder (or each file) named on the command line is fed to
// LLVMFuzzerTestOneInput once, in name order. A finding aborts, which fails
// the test and names the input last printed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

// Every input is small, so one allocation of more than 512 MiB is a fault
// (a size taken from the input), as libFuzzer's -malloc_limit_mb in
// scripts/fuzz counts it. Read by AddressSanitizer before ASAN_OPTIONS.
extern "C" const char *__asan_default_options()
{
    return "max_allocation_size_mb=512";
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            }
        } else if (std::filesystem::is_regular_file(path)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 2;
        }
    }
    // An empty corpus would pass without testing anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());

    for (const auto &path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> content { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), content.size());
        // A copy of exactly the input's size, so reading past its end is seen
        // by AddressSanitizer as it is under libFuzzer.
        std::vector<uint8_t> exact(content.begin(), content.end());
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
