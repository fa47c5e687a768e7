/*
 * Runs the IO board on a thread of its own: callers queue output sets and read copies of the last
 * published state, while the thread mixes timed input reads with writes of the queue in order.
 * FMutex guards what both sides share but is free during board calls, so setting outputs does not
 * wait for a reply. A failed write drops the queue, and the latest set goes out again once the
 * state is online.
 */
#include "devices/io/TIoBoardWorker.h"

#include <chrono>
#include <vector>

TIoBoardWorker::TIoBoardWorker(const TIoBoardSettings &settings, std::function<void()> changed)
    : FSettings(settings), FChanged(std::move(changed)), FThread([this] { Run(); }) {}

TIoBoardWorker::~TIoBoardWorker() {
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

TIoBoardWorker::TState TIoBoardWorker::State() const {
  std::lock_guard lock(FMutex);
  return FState;
}

bool TIoBoardWorker::OutputsHeld() const {
  std::lock_guard lock(FMutex);
  return FHeld && FPending.empty();
}

void TIoBoardWorker::SetOutputs(const TIoOutputs &outputs) {
  {
    std::lock_guard lock(FMutex);
    // Compared with the last set asked for, not with what the board holds: A, A, B, A queues A, B,
    // A.
    if (FWanted == outputs) return;
    FWanted = outputs;
    FPending.push_back(outputs);
  }
  FWake.notify_all();
}

bool TIoBoardWorker::Publish(bool online, const TIoInputs &inputs, const QString &error) {
  std::lock_guard lock(FMutex);
  const bool changed = online != FState.Online || error != FState.Error || (online && inputs != FState.Inputs);
  FState.Online = online;
  FState.Error = error;
  if (online) FState.Inputs = inputs;
  // A board that did not answer may have lost what it held.
  if (!online) FHeld = false;
  return changed;
}

void TIoBoardWorker::Run() {
  // The board belongs to this thread alone.
  TModbusIoBoard board(FSettings);
  using TClock = std::chrono::steady_clock;
  // Zero or less would leave a read always due, and the loop would never wait.
  const auto period = std::chrono::milliseconds(std::max(1, FSettings.PollMs));
  auto nextRead = TClock::now();
  for (;;) {
    {
      std::unique_lock lock(FMutex);
      FWake.wait_until(lock, nextRead, [this] { return FStop || !FPending.empty(); });
      if (FStop) return;
    }
    bool notify = false;
    if (TClock::now() >= nextRead) {
      TIoInputs inputs;
      const bool read = board.ReadInputs(inputs);
      nextRead = TClock::now() + period;
      notify = Publish(read, inputs, board.Error());
    }
    std::vector<TIoOutputs> writes;
    {
      std::lock_guard lock(FMutex);
      writes.assign(FPending.begin(), FPending.end());
      FPending.clear();
      // A board that answers again gets the latest set at once.
      if (writes.empty() && !FHeld && FWanted && FState.Online) writes.push_back(*FWanted);
    }
    if (!writes.empty()) {
      bool written = true;
      for (const TIoOutputs &outputs : writes)
        if (!(written = board.WriteOutputs(outputs))) break;
      {
        std::lock_guard lock(FMutex);
        // Sets made meanwhile are still pending and follow; after a failure only the latest
        // is written, once the board answers.
        if (written) {
          FHeld = FPending.empty();
        } else {
          FPending.clear();
          FHeld = false;
        }
      }
      // Publish stands first so that `||` cannot skip it; passing the inputs already held leaves
      // only the online flag and the error to compare.
      notify = Publish(board.Online(), State().Inputs, board.Error()) || written || notify;
    }
    // Called on this thread without FMutex, so the callback can use State() or OutputsHeld().
    if (notify && FChanged) FChanged();
  }
}
