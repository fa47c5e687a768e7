// The MJPEG stream parser under any body and any slicing: a body fed in random pieces gives
// the same pictures, and the same verdict, as the body fed whole; no picture is over the
// limit or empty. Inputs are mostly streams put together from the pieces a camera sends
// (delimiter lines, part headers, lengths right and wrong, JPEG bytes), the rest raw.
#include "devices/video/TMjpegParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

constexpr size_t kMaxFrame = 2048;

struct TRun {
  std::vector<std::string> Frames;
  bool Ok = true;
};

TRun Parse(const std::string &boundary, const std::string &body, const std::vector<size_t> &cuts) {
  TRun run;
  TMjpegParser parser(boundary, [&run](const uint8_t *data, size_t size) {
    Check(size > 0 && size <= kMaxFrame && data != nullptr, "a picture within the limit");
    run.Frames.emplace_back(reinterpret_cast<const char *>(data), size);
  }, kMaxFrame);
  size_t at = 0;
  for (size_t cut : cuts) {
    if (!run.Ok || at >= body.size()) break;
    const size_t piece = std::min(cut, body.size() - at);
    run.Ok = parser.Feed(reinterpret_cast<const uint8_t *>(body.data()) + at, piece);
    at += piece;
  }
  if (run.Ok && at < body.size())
    run.Ok = parser.Feed(reinterpret_cast<const uint8_t *>(body.data()) + at, body.size() - at);
  return run;
}

// A stream made of a camera's pieces, chosen by the input's bytes.
std::string Compose(const uint8_t *data, size_t size, const std::string &boundary) {
  static const char *const kPieces[] = {"\r\n", "\n", "Content-Type: image/jpeg\r\n", "content-length: ",
                                        "Content-Length: 5\r\n", "Content-Length: 99999999999999999999\r\n",
                                        "Content-Length: -1\r\n", "X-Other: 1\r\n", "\xFF\xD8\xFF\xE0", "\xFF\xD9", "--",
                                        "--\r\n", " ", ":", "0", "7", "JFIF"};
  std::string body;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b < 24) {
      body += "--" + boundary + (b % 2 ? "\r\n" : "--\r\n");
    } else if (b < 24 + 2 * std::size(kPieces)) {
      body += kPieces[(b - 24) / 2];
    } else {
      body += char(b);
    }
  }
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t slicing = data[1];
  data += 2;
  size -= 2;
  std::string boundary;
  std::string body;
  if (mode % 4 == 0) {
    // The raw input: a Content-Type line, then the body.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t newline = text.find('\n');
    boundary = TMjpegParser::BoundaryOf(text.substr(0, newline));
    body = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  } else {
    boundary = mode % 4 == 1 ? std::string() : mode % 4 == 2 ? "myboundary" : "--frame";
    body = Compose(data, size, mode % 4 == 1 ? "edge" : boundary);
  }
  // BoundaryOf never reads past its text and gives back part of it.
  const std::string type = "multipart/x-mixed-replace; boundary=" + boundary;
  Check(TMjpegParser::BoundaryOf(type).size() <= type.size(), "the boundary is part of its header");

  const TRun whole = Parse(boundary, body, {});
  std::vector<size_t> cuts;
  uint32_t seed = slicing * 2654435761u + 1;
  for (size_t total = 0; total < body.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t cut = 1 + (seed >> 16) % (slicing % 3 == 0 ? 3 : 64);
    cuts.push_back(cut);
    total += cut;
  }
  const TRun pieces = Parse(boundary, body, cuts);
  Check(pieces.Ok == whole.Ok, "the same verdict in pieces as whole");
  // A stream that failed may have failed at another point; the pictures before agree.
  const size_t common = std::min(whole.Frames.size(), pieces.Frames.size());
  for (size_t i = 0; i < common; ++i)
    Check(whole.Frames[i] == pieces.Frames[i], "the same pictures in pieces as whole");
  Check(!whole.Ok || whole.Frames.size() == pieces.Frames.size(), "as many pictures in pieces as whole");
  return 0;
}
