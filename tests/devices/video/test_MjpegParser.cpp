/*
 * Feeds hand-built multipart bodies to TMjpegParser and compares what its callback receives with
 * the exact bytes put in. A table pairs a body and its boundary parameter with the expected
 * frames, and the parameterised test runs each entry through Feed in several slicings. The
 * remaining tests cover input that Feed must refuse by returning false, the limit on a part's
 * size, and reading the boundary out of a Content-Type value.
 */
#include "devices/video/TMjpegParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TParserCase {
  const char *Name;
  std::string Boundary;  // as the Content-Type names it
  std::string Body;
  std::vector<std::string> Frames;
};

// The payload holds a line that starts with two dashes but is no delimiter; a parser that cut
// there would give a frame shorter than these 29 bytes.
const std::string Jpeg1 = std::string("\xFF\xD8", 2) + "first\r\n--not-a-boundary\r\n" + std::string("\xFF\xD9", 2);
const std::string Jpeg2 = std::string("\xFF\xD8", 2) + "second picture" + std::string("\xFF\xD9", 2);

std::vector<TParserCase> Cases() {
  return {
      {"WithLengths", "frame",
       "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(Jpeg1.size()) + "\r\n\r\n" + Jpeg1 +
           "\r\n--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(Jpeg2.size()) + "\r\n\r\n" +
           Jpeg2 + "\r\n",
       {Jpeg1, Jpeg2}},
      {"WithoutLengths", "frame",
       "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + Jpeg1 + "\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n" + Jpeg2 +
           "\r\n--frame\r\n",
       {Jpeg1, Jpeg2}},
      {"BoundaryFromBody", "",
       "--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: " + std::to_string(Jpeg2.size()) + "\r\n\r\n" + Jpeg2 +
           "\r\n--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: " + std::to_string(Jpeg1.size()) + "\r\n\r\n" +
           Jpeg1 + "\r\n",
       {Jpeg2, Jpeg1}},
      {"DashesInParameterAndPreamble", "--frame",
       "preamble text\r\n--frame\r\nContent-Length: " + std::to_string(Jpeg2.size()) + "\r\n\r\n" + Jpeg2 + "\r\n",
       {Jpeg2}},
      // boundary=--frame as RFC 2046 reads it: every delimiter line is "--" + "--frame".
      {"DashedParameterWithLengths", "--frame",
       "----frame\r\nContent-Length: " + std::to_string(Jpeg1.size()) + "\r\n\r\n" + Jpeg1 +
           "\r\n----frame\r\nContent-Length: " + std::to_string(Jpeg2.size()) + "\r\n\r\n" + Jpeg2 + "\r\n",
       {Jpeg1, Jpeg2}},
      {"DashedParameterWithoutLengths", "--frame",
       "----frame\r\nContent-Type: image/jpeg\r\n\r\n" + Jpeg1 + "\r\n----frame\r\n\r\n" + Jpeg2 +
           "\r\n----frame--\r\n",
       {Jpeg1, Jpeg2}},
      // The common reading: the delimiter line is the parameter itself.
      {"DashedParameterAsTheLineWithoutLengths", "--frame",
       "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + Jpeg2 + "\r\n--frame\r\n\r\n" + Jpeg1 + "\r\n--frame\r\n",
       {Jpeg2, Jpeg1}},
      {"DashedBoundaryFromBody", "",
       "----frame\r\n\r\n" + Jpeg1 + "\r\n----frame\r\n\r\n" + Jpeg2 + "\r\n----frame\r\n",
       {Jpeg1, Jpeg2}},
  };
}

class MjpegParserTest : public testing::TestWithParam<TParserCase> {};

// Network reads cut the body anywhere: whole, in single bytes and in odd slices.
TEST_P(MjpegParserTest, YieldsEachPartOnceWhateverTheSlicing) {
  const TParserCase &c = GetParam();
  for (const size_t slice : {c.Body.size(), size_t{1}, size_t{7}, size_t{64}}) {
    SCOPED_TRACE("slice " + std::to_string(slice));
    std::vector<std::string> frames;
    // A new parser for each slicing, since it carries unfinished input from one Feed to the next.
    // The callback copies the bytes, so the comparison does not lean on the parser's buffer.
    TMjpegParser parser(c.Boundary, [&frames](const uint8_t *data, size_t size) {
      frames.emplace_back(reinterpret_cast<const char *>(data), size);
    });
    for (size_t at = 0; at < c.Body.size(); at += slice) {
      // The last slice takes what is left over. A delimiter between two parts, with its leading
      // line break, is at least nine bytes long, so slices of one and seven bytes always split it
      // between calls.
      const size_t n = std::min(slice, c.Body.size() - at);
      ASSERT_TRUE(parser.Feed(reinterpret_cast<const uint8_t *>(c.Body.data() + at), n));
    }
    EXPECT_EQ(frames, c.Frames);
  }
}

// The case name becomes part of the test's name, so it must be unique and hold no spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(Bodies, MjpegParserTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<TParserCase> &info) { return std::string(info.param.Name); });

TEST(MjpegParser, RefusesWhatIsNoMultipartStream) {
  struct {
    const char *Name;
    std::string Body;
  } const bad[] = {
      {"HugeLength", "--frame\r\nContent-Length: 999999999999\r\n\r\n"},
      {"NegativeLength", "--frame\r\nContent-Length: -5\r\n\r\n"},
      {"NoLineAtAll", std::string(5000, 'x')},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.Name);
    // The part limit here is 1048576 bytes, far below the huge length. The 5000 bytes without a
    // line end are under that limit and still refused, so the wait for a first line has a tighter
    // bound.
    TMjpegParser parser("frame", [](const uint8_t *, size_t) { ADD_FAILURE() << "no frame expected"; }, 1 << 20);
    EXPECT_FALSE(parser.Feed(reinterpret_cast<const uint8_t *>(b.Body.data()), b.Body.size()));
  }
}

// A part without a length ends at its delimiter; the part is refused once it is over the
// limit, also when the delimiter comes within the last few bytes the search may reach.
TEST(MjpegParser, APartWithoutLengthOverTheLimitIsRefused) {
  // 100 is the limit itself and passes; 101 is the first size over it. The line break and
  // "--frame" make nine bytes, so 109 is the limit plus one such delimiter.
  for (const size_t size : {size_t{100}, size_t{101}, size_t{103}, size_t{109}}) {
    SCOPED_TRACE(size);
    const std::string body = "--frame\r\n\r\n" + std::string(size, 'x') + "\r\n--frame\r\n";
    std::vector<size_t> frames;
    TMjpegParser parser("frame", [&frames](const uint8_t *, size_t n) { frames.push_back(n); }, 100);
    const bool ok = parser.Feed(reinterpret_cast<const uint8_t *>(body.data()), body.size());
    EXPECT_EQ(ok, size <= 100);
    EXPECT_EQ(frames, size <= 100 ? std::vector<size_t>{size} : std::vector<size_t>{});
  }
}

TEST(MjpegParser, BoundaryOfContentType) {
  EXPECT_EQ(TMjpegParser::BoundaryOf("multipart/x-mixed-replace; boundary=velmoraframe"), "velmoraframe");
  // The parameter name matches in another letter case, the quotes are dropped, and the parameter
  // after the next semicolon is not taken along.
  EXPECT_EQ(TMjpegParser::BoundaryOf("multipart/x-mixed-replace;Boundary=\"a b\"; charset=x"), "a b");
  EXPECT_EQ(TMjpegParser::BoundaryOf("application/octet-stream"), "");
}

}  // namespace
