// A bounded random run through the fuzzing entry, so every build exercises it: random
// bytes, and recorded frames of both formats with random bytes changed, cut or inserted.
#include "tests/fuzz-scale/FuzzScaleFrames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

TEST(RandomFrames, ParsersSurviveRandomAndDamagedFrames) {
  const std::vector<std::string> seeds = {
      std::string("\x00\x01", 2) + "=54.3210=54.3210=54.3210",
      std::string("\x81\x01", 2) + "ST=" + "ST54.3210=xx",
      "022B30303132333432460303022B303031323334",
      "2b3939393939392B30303A32333402",
      "= \r\n54.3210\t =3e1==03e1==-0.005=",
      // Frames of the table formats, whole and between noise.
      std::string("\x02+012345218\x03") + "\x02*0 015000000000\r1" + "\x02+15000.0G\x03",
      "ST,GS,+0012.345kg\r\nUS,NT,-0000.500kg\r\nWG004.139kg3D\r\nOL-------kg22\r\n",
  };
  const char alphabet[] = "=+-.eE0123456789ABCDEFabcdef2B \r\n\t\x02\x03STUGNOLWk*,";
  std::mt19937 random(20261222);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };

  for (int round = 0; round < 600000; ++round) {
    std::string input;
    if (round % 4 == 0) {
      input.resize(pick(64));
      for (char &c : input) c = static_cast<char>(pick(256));
    } else {
      input = seeds[pick(seeds.size())];
      for (size_t edits = pick(6); edits > 0 && !input.empty(); --edits) {
        const size_t at = pick(input.size());
        switch (pick(4)) {
          case 0: input[at] = alphabet[pick(sizeof alphabet - 1)]; break;
          case 1: input.erase(at, 1 + pick(4)); break;
          case 2: input.insert(at, 1, alphabet[pick(sizeof alphabet - 1)]); break;
          default: input.resize(at); break;
        }
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
  }
  SUCCEED();
}
