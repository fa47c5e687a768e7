#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Splits a multipart/x-mixed-replace body into its JPEG parts. Bytes go in as they
// arrive, in any slicing; each complete part comes out once. Parts with a Content-Length
// are cut by it; parts without one end at the next boundary line.
class TMjpegParser {
public:
  using TFrameHandler = std::function<void(const uint8_t *data, size_t size)>;

  // boundary: the parameter of the response's Content-Type, as it stands; the delimiter
  // lines are "--" + boundary (RFC 2046), or the parameter itself when it begins with "--"
  // and the body writes it so. Empty: taken from the first delimiter line of the body.
  TMjpegParser(std::string boundary, TFrameHandler onFrame, size_t maxFrame = 8u << 20);

  // False once the body can no longer be read as a multipart stream.
  bool Feed(const uint8_t *data, size_t size);

  // "multipart/x-mixed-replace; boundary=xyz" -> "xyz"; "" if there is none.
  static std::string BoundaryOf(const std::string &contentType);

private:
  enum class TState { Preamble, PartHeaders, Body, Failed };

  bool Step();
  bool ParseHeaderLine(const std::string &line);
  void Emit(size_t size);

  std::string FDelimiter;      // the delimiter line, once known
  std::string FBareDelimiter;  // the other reading, until the first delimiter decides
  TFrameHandler FOnFrame;
  size_t FMaxFrame;
  TState FState = TState::Preamble;
  std::string FBuffer;
  long long FContentLength = -1;
  size_t FScanned = 0;  // body bytes already searched for the delimiter
};
