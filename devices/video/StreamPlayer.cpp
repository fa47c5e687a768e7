// The player half of the video interface: takes a stream's JPEG pictures and draws them
// into a window, on the UI thread, without ever holding up the stream's thread.

#include "VideoSdk.h"

#include "MjpegStreamHeader.h"
#include "StreamPlayerCounters.h"
#include "TPlayerPort.h"
#include "TPlayerView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThread>
#include <QWidget>

#include <array>
#include <memory>
#include <mutex>

namespace {

constexpr int32_t PortCount = 32;
constexpr uint32_t MinPoolSize = 64 * 1024;
constexpr uint32_t MaxPoolSize = 256u << 20;

// Ports are never destroyed, so a port number stays valid to look up from any thread;
// UI work queued for a port holds it by shared pointer and checks its generation.
std::array<std::shared_ptr<TPlayerPort>, PortCount> &Ports() {
  static std::array<std::shared_ptr<TPlayerPort>, PortCount> ports = [] {
    std::array<std::shared_ptr<TPlayerPort>, PortCount> made;
    for (auto &port : made)
      port = std::make_shared<TPlayerPort>();
    return made;
  }();
  return ports;
}

std::shared_ptr<TPlayerPort> PortOf(int32_t port) {
  if (port < 0 || port >= PortCount)
    return nullptr;
  return Ports()[static_cast<size_t>(port)];
}

bool OnUiThread() {
  const QCoreApplication *app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Lives on the UI thread for the life of the library: the receiver of all UI work, so
// posting never depends on a window that may be gone.
std::once_flag DispatcherMade;
QObject *DispatcherObject = nullptr;

QObject *Dispatcher() {
  std::call_once(DispatcherMade, [] {
    DispatcherObject = new QObject;
    DispatcherObject->moveToThread(QCoreApplication::instance()->thread());
  });
  return DispatcherObject;
}

// The library may be unloaded while the process goes on: work still queued for it would
// run code that is gone, and deleting its receiver drops it.
__attribute__((destructor)) void StreamPlayerUnloaded() {
  delete DispatcherObject;
  DispatcherObject = nullptr;
}

template <typename Work>
void RunOnUiThread(Work work) {
  if (OnUiThread())
    work();
  else
    QMetaObject::invokeMethod(Dispatcher(), std::move(work), Qt::QueuedConnection);
}

// UI thread. Makes the port's view match its state: none when stopped, one on the
// current window when playing.
void SyncView(const std::shared_ptr<TPlayerPort> &port) {
  bool playing;
  uint64_t generation;
  QWidget *window;
  {
    std::lock_guard lock(port->Mutex);
    playing = port->Playing && port->Window != nullptr;
    generation = port->Generation;
    window = port->Window;
  }
  if (port->View && (!playing || port->View->Generation() != generation))
    delete port->View.data();
  if (playing && !port->View)
    port->View = new TPlayerView(window, generation);
}

// UI thread. Decodes the newest picture and has the window repainted with it.
void ShowLatest(const std::shared_ptr<TPlayerPort> &port, uint64_t generation) {
  QByteArray frame;
  {
    std::lock_guard lock(port->Mutex);
    if (port->Generation != generation || !port->Playing)
      return;
    frame = std::move(port->Latest);
    port->Latest = QByteArray();
    port->Pending = false;
  }
  TPlayerView *view = port->View.data();
  if (view == nullptr || view->Window() == nullptr || frame.isEmpty())
    return;
  QBuffer buffer(&frame);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  // The decoder shrinks by halves almost for free; what remains is left to the painter,
  // since a smooth rescale of every picture costs more than the decoding itself.
  const QSize target = view->Window()->size();
  const QSize source = reader.size();
  if (target.isValid() && !target.isEmpty() && source.isValid()) {
    int divisor = 1;
    while (divisor < 8 && source.width() / (divisor * 2) >= target.width() &&
           source.height() / (divisor * 2) >= target.height())
      divisor *= 2;
    if (divisor > 1)
      reader.setScaledSize(QSize(source.width() / divisor, source.height() / divisor));
  }
  QImage image = reader.read();
  if (image.isNull())
    return;
  view->Show(std::move(image));
  ++port->FramesShown;
}

void StopPlaying(const std::shared_ptr<TPlayerPort> &port) {
  port->Playing = false;
  port->Window = nullptr;
  ++port->Generation;
  port->Latest = QByteArray();
  port->Pending = false;
}

void SyncViewLater(const std::shared_ptr<TPlayerPort> &port) {
  if (QCoreApplication::instance() != nullptr)
    RunOnUiThread([port] { SyncView(port); });
}

}  // namespace

bool GetStreamPlayerCounters(int32_t port, TStreamPlayerCounters &counters) {
  const auto state = PortOf(port);
  if (!state)
    return false;
  counters.FramesIn = state->FramesIn;
  counters.FramesShown = state->FramesShown;
  counters.FramesSkipped = state->FramesSkipped;
  return true;
}

extern "C" {

bool PlayM4_GetPort(int32_t *port) {
  if (port == nullptr)
    return false;
  for (int32_t number = 0; number < PortCount; ++number) {
    const auto state = PortOf(number);
    std::lock_guard lock(state->Mutex);
    if (state->Taken)
      continue;
    state->Taken = true;
    state->Open = false;
    state->Mode = PLAYER_STREAM_REALTIME;
    state->FramesIn = 0;
    state->FramesShown = 0;
    state->FramesSkipped = 0;
    *port = number;
    return true;
  }
  return false;
}

bool PlayM4_SetStreamOpenMode(int32_t port, uint32_t mode) {
  const auto state = PortOf(port);
  if (!state || (mode != PLAYER_STREAM_REALTIME && mode != PLAYER_STREAM_FILE))
    return false;
  std::lock_guard lock(state->Mutex);
  if (!state->Taken || state->Open)
    return false;
  state->Mode = mode;
  return true;
}

bool PlayM4_OpenStream(int32_t port, uint8_t *header, uint32_t headerSize, uint32_t bufferPoolSize) {
  const auto state = PortOf(port);
  if (!state || !MjpegStreamHeader::IsValid(header, headerSize) || bufferPoolSize < MinPoolSize ||
      bufferPoolSize > MaxPoolSize)
    return false;
  std::lock_guard lock(state->Mutex);
  if (!state->Taken || state->Open)
    return false;
  state->Open = true;
  state->PoolSize = bufferPoolSize;
  return true;
}

bool PlayM4_Play(int32_t port, void *window) {
  const auto state = PortOf(port);
  if (!state || (window != nullptr && QCoreApplication::instance() == nullptr))
    return false;
  {
    std::lock_guard lock(state->Mutex);
    if (!state->Taken || !state->Open)
      return false;
    if (state->Playing)
      StopPlaying(state);
    state->Playing = true;
    state->Window = static_cast<QWidget *>(window);
  }
  if (window != nullptr)
    RunOnUiThread([state] {
      SyncView(state);
      uint64_t generation;
      {
        std::lock_guard lock(state->Mutex);
        generation = state->Generation;
      }
      ShowLatest(state, generation);
    });
  return true;
}

bool PlayM4_InputData(int32_t port, uint8_t *buffer, uint32_t size) {
  const auto state = PortOf(port);
  if (!state || buffer == nullptr || size == 0)
    return false;
  // Copied before the lock is taken, so the UI thread never waits on a copy.
  QByteArray frame(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(size));
  bool post = false;
  uint64_t generation;
  {
    std::lock_guard lock(state->Mutex);
    if (!state->Taken || !state->Open || size > state->PoolSize)
      return false;
    if (state->Pending)
      ++state->FramesSkipped;
    state->Latest.swap(frame);
    post = state->Playing && state->Window != nullptr && !state->Pending;
    state->Pending = true;
    generation = state->Generation;
  }
  ++state->FramesIn;
  if (post)
    QMetaObject::invokeMethod(Dispatcher(), [state, generation] { ShowLatest(state, generation); },
                              Qt::QueuedConnection);
  return true;
}

bool PlayM4_Stop(int32_t port) {
  const auto state = PortOf(port);
  if (!state)
    return false;
  {
    std::lock_guard lock(state->Mutex);
    if (!state->Taken || !state->Playing)
      return false;
    StopPlaying(state);
  }
  SyncViewLater(state);
  return true;
}

bool PlayM4_CloseStream(int32_t port) {
  const auto state = PortOf(port);
  if (!state)
    return false;
  {
    std::lock_guard lock(state->Mutex);
    if (!state->Taken || !state->Open)
      return false;
    StopPlaying(state);
    state->Open = false;
  }
  SyncViewLater(state);
  return true;
}

bool PlayM4_FreePort(int32_t port) {
  const auto state = PortOf(port);
  if (!state)
    return false;
  {
    std::lock_guard lock(state->Mutex);
    if (!state->Taken)
      return false;
    StopPlaying(state);
    state->Open = false;
    state->Taken = false;
  }
  SyncViewLater(state);
  return true;
}

}  // extern "C"
