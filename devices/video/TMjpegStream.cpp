/*
 * Holds one long GET open on its own thread and passes on the pictures in its multipart body.
 * Start prepares the handles and launches Run, from which libcurl calls OnHeaderLine and OnBody,
 * so the parser and the handlers it feeds work on that thread. The end of a 200's headers creates
 * the parser and sets the phase to Streaming; leaving Run sets Ended. Stop raises FStop, which the
 * loop and the callbacks check.
 */
#include "TMjpegStream.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long ConnectTimeoutMs = 3000;
constexpr long StalledSeconds = 10;  // a stream silent this long has ended

// The prefix must be given in lower case, as only the text is lowered.
bool StartsWithNoCase(const std::string &text, const char *prefix) {
  const size_t length = std::strlen(prefix);
  if (text.size() < length)
    return false;
  for (size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
      return false;
  return true;
}

}  // namespace

TMjpegStream::TMjpegStream(THttpDevice device, std::string path, THandlers handlers)
    : FDevice(std::move(device)), FPath(std::move(path)), FHandlers(std::move(handlers)) {}

// The thread is stopped before the handles it uses are freed, and the easy handle leaves the multi
// handle before either is cleaned up.
TMjpegStream::~TMjpegStream() {
  Stop();
  if (FMulti != nullptr) {
    if (FEasy != nullptr)
      curl_multi_remove_handle(FMulti, FEasy);
    curl_multi_cleanup(FMulti);
  }
  if (FEasy != nullptr)
    curl_easy_cleanup(FEasy);
}

// Call once per object, as it overwrites the handles and the thread. Without `wait`, true means
// only that the thread was started; with it, that a 200 arrived within timeoutMs.
bool TMjpegStream::Start(bool wait, long timeoutMs) {
  FEasy = curl_easy_init();
  FMulti = curl_multi_init();
  if (FEasy == nullptr || FMulti == nullptr)
    return false;
  FDevice.ApplyTo(FEasy, FPath, ConnectTimeoutMs);
  curl_easy_setopt(FEasy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(FEasy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(FEasy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(FEasy, CURLOPT_WRITEDATA, this);
  // A live stream gets no total time limit; instead, less than 1 byte a second for StalledSeconds
  // ends it.
  curl_easy_setopt(FEasy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(FEasy, CURLOPT_LOW_SPEED_TIME, StalledSeconds);
  curl_multi_add_handle(FMulti, FEasy);
  FThread = std::thread([this] { Run(); });
  if (!wait)
    return true;
  std::unique_lock lock(FMutex);
  FPhaseChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return FPhase != TPhase::Connecting; });
  // FConnected is asked rather than FPhase, because a short stream may have gone from Streaming to
  // Ended before this thread woke.
  const bool up = FConnected;
  // Stop joins the stream thread, which needs FMutex to set its last phase; holding the lock here
  // would deadlock.
  lock.unlock();
  if (!up)
    Stop();
  return up;
}

void TMjpegStream::Stop() {
  FStop = true;
  // Ends the current poll at once instead of after up to a second.
  if (FMulti != nullptr)
    curl_multi_wakeup(FMulti);
  if (FThread.joinable() && !IsStreamThread())
    FThread.join();
}

void TMjpegStream::SetPhase(TPhase phase) {
  {
    std::lock_guard lock(FMutex);
    FPhase = phase;
    FConnected = FConnected || phase == TPhase::Streaming;
  }
  FPhaseChanged.notify_all();
}

size_t TMjpegStream::OnHeaderLine(char *data, size_t size, size_t count, void *context) {
  auto *self = static_cast<TMjpegStream *>(context);
  const size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // Every response of the exchange (a 401 before the authenticated retry) starts here.
    const size_t blank = line.find(' ');
    // "HTTP/1.1 200 OK" gives 200, as strtol stops at the next blank; a line without a blank gives
    // 0.
    self->FStatus = blank == std::string::npos ? 0 : std::strtol(line.c_str() + blank + 1, nullptr, 10);
    self->FContentType.clear();
  } else if (StartsWithNoCase(line, "content-type:")) {
    self->FContentType = line.substr(13);
  } else if (line.empty() && self->FStatus == 200 && !self->FParser) {
    TMjpegStream *stream = self;
    self->FParser = std::make_unique<TMjpegParser>(
        TMjpegParser::BoundaryOf(self->FContentType),
        [stream](const uint8_t *frame, size_t frameSize) {
          if (!stream->FStop && stream->FHandlers.OnFrame)
            stream->FHandlers.OnFrame(frame, frameSize);
        });
    // The phase changes first, so a waiting Start may return before OnConnected has run.
    self->SetPhase(TPhase::Streaming);
    if (self->FHandlers.OnConnected)
      self->FHandlers.OnConnected();
  }
  // Any count other than the one given makes libcurl end the transfer.
  return self->FStop ? 0 : bytes;
}

size_t TMjpegStream::OnBody(char *data, size_t size, size_t count, void *context) {
  auto *self = static_cast<TMjpegStream *>(context);
  const size_t bytes = size * count;
  if (self->FStop)
    return 0;
  if (!self->FParser)
    return bytes;  // the body of a refusal or of an authentication challenge
  return self->FParser->Feed(reinterpret_cast<const uint8_t *>(data), bytes) ? bytes : 0;
}

void TMjpegStream::Run() {
  int running = 1;
  while (!FStop && running > 0) {
    if (curl_multi_perform(FMulti, &running) != CURLM_OK)
      break;
    if (running > 0 && curl_multi_poll(FMulti, nullptr, 0, 1000, nullptr) != CURLM_OK)
      break;
  }
  // Reached after failures too, so a waiting Start learns of a refused connection without sitting
  // out its timeout.
  SetPhase(TPhase::Ended);
}
