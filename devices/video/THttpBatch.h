#pragma once

#include "THttpDevice.h"

#include <curl/curl.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One GET of a batch: the kept connection it goes on (null: a handle of its own) and what
// comes back.
struct THttpRequest {
  THttpConnection *Connection = nullptr;
  const THttpDevice *Device = nullptr;
  std::string Path;
  long TimeoutMs = 0;
  size_t MaxBody = 0;
  THttpAnswer Answer;
};

// Runs GETs at once on the calling thread through one multi handle, each within its own
// limit, so a batch takes as long as its slowest request and no thread is started for it.
// The multi handle is kept, and with it the connections the requests leave open, so the
// next batch to the same devices makes no new connection. One batch at a time runs on
// it; another thread's batch meanwhile runs on a multi handle of its own.
class THttpBatch {
public:
  THttpBatch() = default;
  THttpBatch(const THttpBatch &) = delete;
  THttpBatch &operator=(const THttpBatch &) = delete;
  ~THttpBatch();

  // `sent`, if given, is called once the requests are on their way, before the first wait:
  // work that needs no answer fits there. `done`, if given, is called with a request's
  // index as soon as its answer is complete, while the others may still be on their way.
  using TSent = std::function<void()>;
  using TDone = std::function<void(size_t)>;
  void Run(std::vector<THttpRequest> &requests, const TSent &sent = {}, const TDone &done = {});
  // Ends the connections kept for later batches (at a logout, or before libcurl's cleanup).
  void CloseConnections();

private:
  static void RunOn(CURLM *multi, std::vector<THttpRequest> &requests, const TSent &sent, const TDone &done);

  std::mutex FBusy;
  CURLM *FMulti = nullptr;
};
