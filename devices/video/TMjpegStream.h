#pragma once

#include "THttpDevice.h"
#include "TMjpegParser.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Reads one MJPEG stream on a thread of its own. OnConnected runs once the device has
// answered with its stream, before the first picture; OnFrame runs once per picture. Both
// run on the stream's thread. Stop ends the thread promptly, even while the device is
// silent, and returns only once it has ended.
class TMjpegStream {
public:
  struct THandlers {
    std::function<void()> OnConnected;
    TMjpegParser::TFrameHandler OnFrame;
  };

  TMjpegStream(THttpDevice device, std::string path, THandlers handlers);
  ~TMjpegStream();
  TMjpegStream(const TMjpegStream &) = delete;
  TMjpegStream &operator=(const TMjpegStream &) = delete;

  // wait: return once the stream is up (true), or after a failure or timeoutMs (false,
  // the thread has ended). Without wait: true once the thread runs.
  bool Start(bool wait, long timeoutMs);
  void Stop();
  bool IsStreamThread() const { return std::this_thread::get_id() == FThread.get_id(); }

private:
  enum class TPhase { Connecting, Streaming, Ended };

  static size_t OnHeaderLine(char *data, size_t size, size_t count, void *self);
  static size_t OnBody(char *data, size_t size, size_t count, void *self);
  void Run();
  void SetPhase(TPhase phase);

  THttpDevice FDevice;
  std::string FPath;
  THandlers FHandlers;
  CURL *FEasy = nullptr;
  CURLM *FMulti = nullptr;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::mutex FMutex;
  std::condition_variable FPhaseChanged;
  TPhase FPhase = TPhase::Connecting;
  bool FConnected = false;
  // Touched by the stream's thread only.
  long FStatus = 0;
  std::string FContentType;
  std::unique_ptr<TMjpegParser> FParser;
};
