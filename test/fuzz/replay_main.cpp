// A driver that runs a fuzz target on files instead of under libFuzzer: every regular file of
// every directory argument (and every file argument) is read and passed to
// LLVMFuzzerTestOneInput once, in name order. It builds with any compiler, so the committed
// corpora also run where libFuzzer does not exist, such as cross builds under an emulator.
// A failed check stops the process as it does under libFuzzer; the name of the input being run
// is printed first.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that need it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

struct CloseFile
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out)
{
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.string().c_str(), "rb"));
    if (!file) {
        return false;
    }
    out.clear();
    std::array<uint8_t, 4096> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) != 0) {
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return std::ferror(file.get()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<std::filesystem::path> inputs;
    for (int k = 1; k < argc; ++k) {
        const std::filesystem::path arg(argv[k]);
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg, error)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
        } else if (std::filesystem::is_regular_file(arg, error)) {
            inputs.push_back(arg);
        }
        if (error || inputs.empty()) {
            std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], argv[k]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    std::vector<uint8_t> data;
    std::chrono::steady_clock::duration slowest{};
    std::string slowest_input;
    for (const auto& path : inputs) {
        if (!read_file(path, data)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.string().c_str());
            return 2;
        }
        std::fprintf(stderr, "%s\n", path.string().c_str());
        // A copy of exactly the input's size, so that a read past its end is reported.
        const std::vector<uint8_t> input(data);
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(input.data(), input.size());
        const auto took = std::chrono::steady_clock::now() - start;
        if (slowest_input.empty() || took > slowest) {
            slowest = took;
            slowest_input = path.filename().string();
        }
    }
    const double slowest_ms = std::chrono::duration<double, std::milli>(slowest).count();
    std::printf("%s: %zu inputs passed; the slowest took %.2f ms (%s)\n", argv[0], inputs.size(),
                slowest_ms, slowest_input.c_str());
    return 0;
}
