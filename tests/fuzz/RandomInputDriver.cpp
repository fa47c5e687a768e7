// Runs a fuzz target's entry function over a bounded number of random inputs, for builds
// without libFuzzer. Usage: NAME_random [RUNS [SEED]]; the seed is printed so a failing run
// can be repeated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

// Inputs are mostly text in the shapes the targets parse (hex digits, decimal numbers and
// frame marks), with random bytes mixed in, plus some wholly random bytes.
constexpr std::string_view Alphabet = "0123456789ABCDEFabcdef+-.= \x02\x03\r\n";

std::vector<std::uint8_t> NextInput(std::mt19937_64 &random, const std::vector<std::uint8_t> &previous) {
  std::vector<std::uint8_t> input;
  const unsigned kind = random() % 8;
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
  const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::random_device{}();
  std::printf("%ld runs, seed %llu\n", runs, seed);
  std::fflush(stdout);
  std::mt19937_64 random(seed);
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::vector<std::uint8_t> input;
  for (long i = 0; i < runs; ++i) {
    input = NextInput(random, input);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("done\n");
  return 0;
}
