/*
 * Cuts a multipart body into pictures with a state machine over one buffer. Feed appends bytes and
 * repeats Step until it needs more, so a half-received line or picture simply waits for the next
 * call. The states go from Preamble, which looks for a delimiter line, through PartHeaders to Body
 * and back; Failed is final.
 */
#include "TMjpegParser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

TMjpegParser::TMjpegParser(std::string boundary, TFrameHandler onFrame, size_t maxFrame)
    : FOnFrame(std::move(onFrame)), FMaxFrame(maxFrame) {
  // For the parameter "--frame" both readings are kept: FDelimiter is "----frame" and
  // FBareDelimiter is "--frame". An empty parameter leaves both empty.
  if (!boundary.empty())
    FDelimiter = "--" + boundary;
  // Some servers write the delimiter line itself into the parameter: boundary=--frame with
  // delimiter lines "--frame" instead of "----frame". Whichever comes first is the stream's.
  if (boundary.rfind("--", 0) == 0)
    FBareDelimiter = boundary;
}

std::string TMjpegParser::BoundaryOf(const std::string &contentType) {
  const std::string lower = Lower(contentType);
  const size_t at = lower.find("boundary=");
  if (at == std::string::npos)
    return {};
  // The search uses the lowered copy but the value comes from the original, as boundaries are
  // case-sensitive: Boundary="aB"; x=1 gives aB.
  std::string value = contentType.substr(at + 9);
  const size_t end = value.find(';');
  if (end != std::string::npos)
    value.erase(end);
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

bool TMjpegParser::Feed(const uint8_t *data, size_t size) {
  if (FState == TState::Failed)
    return false;
  FBuffer.append(reinterpret_cast<const char *>(data), size);
  while (Step()) {
  }
  return FState != TState::Failed;
}

bool TMjpegParser::ParseHeaderLine(const std::string &line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos)
    return true;
  if (Lower(Trim(line.substr(0, colon))) == "content-length") {
    const std::string value = Trim(line.substr(colon + 1));
    char *end = nullptr;
    const long long length = std::strtoll(value.c_str(), &end, 10);
    // The whole value must be a number: "12ab" stops at 'a' and is refused. A length equal to
    // FMaxFrame is still accepted.
    if (value.empty() || *end != '\0' || length < 0 || static_cast<size_t>(length) > FMaxFrame)
      return false;
    FContentLength = length;
  }
  return true;
}

// The handler gets a pointer into FBuffer, valid only during the call, and must not call Feed,
// which would change the buffer. Empty parts are passed over.
void TMjpegParser::Emit(size_t size) {
  if (size > 0 && FOnFrame)
    FOnFrame(reinterpret_cast<const uint8_t *>(FBuffer.data()), size);
}

// One step of the state machine over the buffer; false when it needs more bytes.
bool TMjpegParser::Step() {
  switch (FState) {
  case TState::Preamble: {
    const size_t eol = FBuffer.find('\n');
    if (eol == std::string::npos) {
      // Bounds the buffer when no line end ever comes.
      if (FBuffer.size() > 4096)
        FState = TState::Failed;
      return false;
    }
    const std::string line = Trim(FBuffer.substr(0, eol));
    FBuffer.erase(0, eol + 1);
    if (line.rfind("--", 0) == 0) {
      if (FDelimiter.empty())
        FDelimiter = line;
      else if (!FBareDelimiter.empty() && line == FBareDelimiter)
        FDelimiter = line;
      // The whole line must match, so a closing "--xyz--" starts no part and is skipped like other
      // text.
      if (line == FDelimiter) {
        FBareDelimiter.clear();
        FState = TState::PartHeaders;
        // Forgets the last part's length, which would otherwise cut this one in the wrong place.
        FContentLength = -1;
      }
    }
    return true;
  }
  case TState::PartHeaders: {
    const size_t eol = FBuffer.find('\n');
    if (eol == std::string::npos) {
      if (FBuffer.size() > 8192)
        FState = TState::Failed;
      return false;
    }
    const std::string line = Trim(FBuffer.substr(0, eol));
    FBuffer.erase(0, eol + 1);
    if (line.empty())
      FState = TState::Body;
    else if (!ParseHeaderLine(line))
      FState = TState::Failed;
    return true;
  }
  case TState::Body: {
    if (FContentLength >= 0) {
      const size_t length = static_cast<size_t>(FContentLength);
      if (FBuffer.size() < length)
        return false;
      Emit(length);
      FBuffer.erase(0, length);
      // What follows (CRLF, then the delimiter) is skipped as preamble.
      FState = TState::Preamble;
      return true;
    }
    const std::string delimiter = "\n" + FDelimiter;
    const size_t at = FBuffer.find(delimiter, FScanned);
    if (at == std::string::npos) {
      // After a picture of exactly FMaxFrame bytes, a '\r' and all but the last delimiter byte may
      // be waiting. For "\n--frame" that is 1 + 7 = 8 bytes, just within the allowance.
      if (FBuffer.size() > FMaxFrame + delimiter.size())
        FState = TState::Failed;
      // The delimiter may be split between two calls, so its possible beginning is searched again.
      // With 100 bytes and an 8-byte delimiter the next search starts at 93.
      FScanned = FBuffer.size() >= delimiter.size() ? FBuffer.size() - delimiter.size() + 1 : 0;
      return false;
    }
    FScanned = 0;
    size_t end = at;
    if (end > 0 && FBuffer[end - 1] == '\r')
      --end;
    // The delimiter may end past the limit's search window: the picture itself must not.
    if (end > FMaxFrame) {
      FState = TState::Failed;
      return false;
    }
    Emit(end);
    // Leaves the delimiter line for Preamble to read. In "JPEG\r\n--frame\r\n" the match is at 5,
    // the picture ends at 4, and 6 bytes go.
    FBuffer.erase(0, at + 1);
    FState = TState::Preamble;
    return true;
  }
  case TState::Failed:
    return false;
  }
  return false;
}
