/*
 * Runs a batch of GETs together on the calling thread and hands each answer on as it completes.
 * Run picks the multi handle: the kept one while it holds FBusy, or that of a temporary batch when
 * FBusy is taken. RunOn gives each request a kept or fresh easy handle, drives them all in one
 * loop and finds a finished one's request by its place in an array. Each request is finished once,
 * even if its transfer never started, so `done` hears of every index.
 */
#include "THttpBatch.h"

#include <memory>
#include <utility>

THttpBatch::~THttpBatch() {
  if (FMulti != nullptr)
    curl_multi_cleanup(FMulti);
}

void THttpBatch::CloseConnections() {
  // Waits for a batch on the kept handle to end, since cleaning up the handle under it would break
  // it. For the same reason `sent` and `done` must not call this: their thread may already hold
  // FBusy.
  std::lock_guard busy(FBusy);
  if (FMulti != nullptr)
    curl_multi_cleanup(FMulti);
  FMulti = nullptr;
}

void THttpBatch::Run(std::vector<THttpRequest> &requests, const TSent &sent, const TDone &done) {
  std::unique_lock busy(FBusy, std::try_to_lock);
  if (!busy.owns_lock()) {
    THttpBatch own;
    own.Run(requests, sent, done);
    return;
  }
  if (FMulti == nullptr)
    FMulti = curl_multi_init();
  if (FMulti == nullptr) {
    if (sent)
      sent();
    for (size_t i = 0; i < requests.size(); ++i) {
      requests[i].Answer.Code = CURLE_FAILED_INIT;
      if (done)
        done(i);
    }
    return;
  }
  RunOn(FMulti, requests, sent, done);
}

void THttpBatch::RunOn(CURLM *multi, std::vector<THttpRequest> &requests, const TSent &sent, const TDone &done) {
  struct TTransfer {
    CURL *Curl = nullptr;
    bool Kept = false;  // the request's connection's handle, given back at the end
    bool Added = false;
    bool Finished = false;
    THttpSink Sink;
  };
  const size_t count = requests.size();
  // The array must stay where it is until the end: libcurl holds pointers to its elements, and the
  // index of a finished transfer is its element's distance from the start.
  std::unique_ptr<TTransfer[]> transfers(new TTransfer[count]);
  // Gives the handle back (or frees it) and hands the answer on.
  const auto finish = [&](size_t i) {
    THttpRequest &request = requests[i];
    TTransfer &transfer = transfers[i];
    transfer.Finished = true;
    if (transfer.Curl != nullptr) {
      // The handle leaves the multi handle and gives up its status before Release, which may free
      // it or let another thread take it.
      if (transfer.Added)
        curl_multi_remove_handle(multi, transfer.Curl);
      curl_easy_getinfo(transfer.Curl, CURLINFO_RESPONSE_CODE, &request.Answer.Status);
      if (transfer.Kept)
        request.Connection->Release(*request.Device, request.Answer.Code);
      else
        curl_easy_cleanup(transfer.Curl);
    }
    if (done)
      done(i);
  };
  int running = 0;
  for (size_t i = 0; i < count; ++i) {
    THttpRequest &request = requests[i];
    TTransfer &transfer = transfers[i];
    request.Answer = THttpAnswer{};
    if (request.Connection != nullptr)
      transfer.Curl = request.Connection->Acquire(*request.Device, request.Path, request.TimeoutMs);
    transfer.Kept = transfer.Curl != nullptr;
    if (!transfer.Kept && (transfer.Curl = curl_easy_init()) != nullptr)
      request.Device->ApplyTo(transfer.Curl, request.Path, request.TimeoutMs);
    if (transfer.Curl == nullptr) {
      request.Answer.Code = CURLE_FAILED_INIT;
      continue;
    }
    transfer.Sink = THttpSink{&request.Answer.Body, request.MaxBody};
    transfer.Sink.ApplyTo(transfer.Curl, request.TimeoutMs);
    curl_easy_setopt(transfer.Curl, CURLOPT_PRIVATE, &transfer);
    if (curl_multi_add_handle(multi, transfer.Curl) == CURLM_OK) {
      transfer.Added = true;
      ++running;
    }
    // Stays as the result of a transfer that was not added or was cut off by a failing loop.
    // Release then drops the handle instead of keeping it.
    request.Answer.Code = CURLE_FAILED_INIT;  // until its result comes
  }
  // Every transfer has its own time limit, so the loop ends within the longest of them.
  bool waited = false;
  while (running > 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK)
      break;
    // The first perform has started the transfers without blocking, so `sent` runs while they are
    // under way, and only once.
    if (!std::exchange(waited, true) && sent)
      sent();
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE)
        continue;
      char *transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      const auto index = static_cast<size_t>(reinterpret_cast<TTransfer *>(transfer) - transfers.get());
      // Read before finish, because removing the handle from the multi handle invalidates the
      // message.
      requests[index].Answer.Code = message->data.result;
      finish(index);
    }
    if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
      break;
  }
  if (!waited && sent)
    sent();
  // Takes in what the loop did not finish: requests without a handle, those not added, and those
  // left when libcurl failed.
  for (size_t i = 0; i < count; ++i)
    if (!transfers[i].Finished)
      finish(i);
}
