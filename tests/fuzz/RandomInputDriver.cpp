// Runs a fuzz target's entry function over a bounded number of random inputs, for builds
// without libFuzzer. Usage: NAME_random [RUNS [SEED]] [FOLDER...]; the seed is printed so a
// failing run can be repeated. Every file of the FOLDERs (the entry's corpus: seeds and the
// inputs of earlier findings) runs first, and the random inputs start from them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

// Inputs are mostly text in the shapes the targets parse (hex digits, decimal numbers and
// frame marks), with random bytes mixed in, plus some wholly random bytes.
constexpr std::string_view Alphabet = "0123456789ABCDEFabcdef+-.= \x02\x03\r\n";

std::vector<std::uint8_t> NextInput(std::mt19937_64 &random, const std::vector<std::uint8_t> &previous,
                                    bool mutate = false) {
  std::vector<std::uint8_t> input;
  const unsigned kind = mutate ? 0 : random() % 8;
  if (kind == 0 && !previous.empty()) {
    input = previous;  // a few point mutations of the last input
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
      input[random() % input.size()] = static_cast<std::uint8_t>(random());
    return input;
  }
  const std::size_t length = random() % (kind == 1 ? 4096 : 160);
  input.resize(length);
  const bool raw = kind == 2;
  // Hex digits alone, the first 22 characters of the alphabet.
  const std::size_t letters = kind == 3 || kind == 4 ? 22 : Alphabet.size();
  for (auto &byte : input) {
    if (raw || (letters == Alphabet.size() && random() % 64 == 0))
      byte = static_cast<std::uint8_t>(random());
    else
      byte = static_cast<std::uint8_t>(Alphabet[random() % letters]);
  }
  return input;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<const char *> numbers;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto &entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      numbers.push_back(argv[i]);
    }
  }
  std::sort(files.begin(), files.end());
  const long runs = numbers.size() > 0 ? std::strtol(numbers[0], nullptr, 10) : 20000;
  const unsigned long long seed = numbers.size() > 1 ? std::strtoull(numbers[1], nullptr, 10) : std::random_device{}();
  std::printf("%ld runs, seed %llu, %zu corpus files\n", runs, seed, files.size());
  std::fflush(stdout);
  std::mt19937_64 random(seed);
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::vector<std::vector<std::uint8_t>> corpus;
  for (const auto &file : files) {
    std::ifstream stream(file, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    std::printf("corpus %s\n", file.filename().c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(corpus.back().data(), corpus.back().size());
  }
  std::vector<std::uint8_t> input;
  for (long i = 0; i < runs; ++i) {
    // Now and then a corpus file is the next one to change.
    const bool fromCorpus = !corpus.empty() && random() % 8 == 0;
    input = NextInput(random, fromCorpus ? corpus[random() % corpus.size()] : input, fromCorpus);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("done\n");
  return 0;
}
