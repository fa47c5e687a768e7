#pragma once

#include "devices/io/TModbusIoBoard.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The IO board asked on a thread of its own, so a board that does not answer never holds the
// caller (the entry window's UI thread) for its reply time-out: the beams are read every
// PollMs, outputs are written as soon as they are set, and the caller takes the latest of
// both without waiting.
class TIoBoardWorker {
public:
  // What the board said last.
  struct TState {
    bool Online = false;  // the last request was answered
    TIoInputs Inputs;     // as last read
    QString Error;        // why the last request failed; empty while online
  };

  // `changed` is called on the worker's thread each time the state changes or a set of
  // outputs has been written.
  TIoBoardWorker(const TIoBoardSettings &settings, std::function<void()> changed);
  // Stops the thread; a request under way ends within the reply time-out.
  ~TIoBoardWorker();
  TIoBoardWorker(const TIoBoardWorker &) = delete;
  TIoBoardWorker &operator=(const TIoBoardWorker &) = delete;

  TState State() const;
  // The outputs the board is to hold. Each set that differs from the one before is written
  // in the order set; a board that failed gets the latest set once it answers again.
  void SetOutputs(const TIoOutputs &outputs);
  // Whether the board holds the latest set.
  bool OutputsHeld() const;

private:
  void Run();
  bool Publish(bool online, const TIoInputs &inputs, const QString &error);

  TIoBoardSettings FSettings;
  std::function<void()> FChanged;
  mutable std::mutex FMutex;  // guards what follows, never held across a request
  std::condition_variable FWake;
  bool FStop = false;
  std::deque<TIoOutputs> FPending;   // set, not yet written
  std::optional<TIoOutputs> FWanted;  // the latest set
  bool FHeld = false;                 // the board holds FWanted
  TState FState;
  std::thread FThread;  // last: started once everything above exists
};
