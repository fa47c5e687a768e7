// The device half of the video interface: logins, live streams and JPEG capture over HTTP.

#include "VideoSdk.h"

#include "MjpegStreamHeader.h"
#include "THttpDevice.h"
#include "TMjpegStream.h"
#include "TVideoDevicePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A device that has not answered by then is treated as absent, so a capture on the UI
// thread never holds the window longer.
constexpr long RequestTimeoutMs = 3000;
constexpr size_t MaxInfoBytes = 64 * 1024;
constexpr size_t MaxPictureBytes = 16u << 20;
constexpr int32_t MaxChannel = 64;

struct TSession {
  THttpDevice Device;
  TVideoDevicePaths Paths;
  std::shared_ptr<THttpConnection> Connection;  // kept from capture to capture
};

struct TRealPlay {
  int32_t UserId = -1;
  std::unique_ptr<TMjpegStream> Stream;
};

std::mutex Mutex;  // guards the tables below, never held across a request or a join
bool Initialised = false;
int32_t NextUserId = 0;
int32_t NextRealHandle = 0;
std::map<int32_t, TSession> Sessions;
std::map<int32_t, std::shared_ptr<TRealPlay>> RealPlays;

int32_t TakeId(int32_t &next) {
  const int32_t id = next;
  next = next == INT32_MAX ? 0 : next + 1;
  return id;
}

bool FindSession(int32_t userId, TSession &session) {
  std::lock_guard lock(Mutex);
  const auto found = Sessions.find(userId);
  if (!Initialised || found == Sessions.end())
    return false;
  session = found->second;
  return true;
}

void StopStreams(std::vector<std::shared_ptr<TRealPlay>> streams) {
  for (const auto &play : streams)
    play->Stream->Stop();
}

bool WriteAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// Written beside the target under a hidden name that the picture folder's readers never
// pick up, then renamed over it, so no reader ever sees half a picture.
bool WriteFileAtomically(const std::string &path, const std::string &data) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  // Process and counter make the name unique among our own captures; O_EXCL settles the
  // rest, with a new try on a clash.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 8; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/.capture-%d-%u.tmp", static_cast<int>(getpid()), counter.fetch_add(1));
    const std::string temporary = folder + name;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return false;
    }
    const bool written = WriteAll(fd, data);
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0)
      return true;
    ::unlink(temporary.c_str());
    return false;
  }
  return false;
}

// A whole JPEG: its start of image, and its end of image among the last bytes (some
// devices pad after it). A picture cut off on the way is no picture.
bool IsJpeg(const std::string &data) {
  if (data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xFF || static_cast<unsigned char>(data[1]) != 0xD8)
    return false;
  const size_t end = data.rfind("\xFF\xD9");
  return end != std::string::npos && end >= 2 && data.size() - end <= 2 + 32;
}

}  // namespace

extern "C" {

bool NET_DVR_Init(void) {
  std::lock_guard lock(Mutex);
  if (Initialised)
    return true;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return false;
  Initialised = true;
  return true;
}

bool NET_DVR_Cleanup(void) {
  std::vector<std::shared_ptr<TRealPlay>> streams;
  {
    std::lock_guard lock(Mutex);
    if (!Initialised)
      return false;
    for (auto &entry : RealPlays)
      streams.push_back(entry.second);
    RealPlays.clear();
    Sessions.clear();
  }
  StopStreams(streams);
  streams.clear();
  std::lock_guard lock(Mutex);
  Initialised = false;
  curl_global_cleanup();
  return true;
}

int32_t NET_DVR_Login_V30(const char *address, uint16_t port, const char *user,
                          const char *password, TDeviceInfo *info) {
  {
    std::lock_guard lock(Mutex);
    if (!Initialised)
      return -1;
  }
  TSession session;
  if (!THttpDevice::Make(address, port, user, password, session.Device))
    return -1;
  session.Paths = TVideoDevicePaths::Read();
  // The login holds no connection; the first capture opens the one the captures keep.
  session.Connection = std::make_shared<THttpConnection>();
  const THttpAnswer answer =
      HttpGet(session.Device, session.Paths.DeviceInfo.toStdString(), RequestTimeoutMs, MaxInfoBytes);
  if (!answer.Ok())
    return -1;
  if (info != nullptr) {
    std::memset(info->reserved, 0, sizeof info->reserved);
    const std::string identity = answer.Body.substr(0, answer.Body.find('\n'));
    std::memcpy(info->reserved, identity.data(), std::min(identity.size(), size_t{47}));
  }
  std::lock_guard lock(Mutex);
  if (!Initialised)
    return -1;
  const int32_t userId = TakeId(NextUserId);
  Sessions[userId] = std::move(session);
  return userId;
}

bool NET_DVR_Logout_V30(int32_t userId) {
  std::vector<std::shared_ptr<TRealPlay>> streams;
  {
    std::lock_guard lock(Mutex);
    if (Sessions.erase(userId) == 0)
      return false;
    // Streams die with their login, so none runs on behind a logout.
    for (auto it = RealPlays.begin(); it != RealPlays.end();) {
      if (it->second->UserId == userId) {
        streams.push_back(it->second);
        it = RealPlays.erase(it);
      } else {
        ++it;
      }
    }
  }
  StopStreams(streams);
  return true;
}

int32_t NET_DVR_RealPlay_V30(int32_t userId, TClientInfo *client, TStreamCallback callback,
                             void *user, bool blocked) {
  if (client == nullptr || callback == nullptr || client->channel < 1 || client->channel > MaxChannel)
    return -1;
  TSession session;
  if (!FindSession(userId, session))
    return -1;
  int32_t handle;
  {
    std::lock_guard lock(Mutex);
    handle = TakeId(NextRealHandle);
  }
  const int32_t channel = client->channel;
  TMjpegStream::THandlers handlers;
  handlers.OnConnected = [handle, channel, callback, user] {
    uint8_t header[MjpegStreamHeader::Size];
    MjpegStreamHeader::Write(header, channel);
    callback(handle, VIDEO_STREAM_HEADER, header, MjpegStreamHeader::Size, user);
  };
  handlers.OnFrame = [handle, callback, user](const uint8_t *frame, size_t size) {
    callback(handle, VIDEO_STREAM_DATA, const_cast<uint8_t *>(frame), static_cast<uint32_t>(size), user);
  };
  auto play = std::make_shared<TRealPlay>();
  play->UserId = userId;
  play->Stream = std::make_unique<TMjpegStream>(session.Device,
                                                session.Paths.StreamOf(channel).toStdString(),
                                                std::move(handlers));
  if (!play->Stream->Start(blocked, RequestTimeoutMs))
    return -1;
  {
    std::lock_guard lock(Mutex);
    if (Sessions.count(userId) != 0) {
      RealPlays[handle] = play;
      return handle;
    }
  }
  // Logged out or cleaned up meanwhile.
  play->Stream->Stop();
  return -1;
}

bool NET_DVR_StopRealPlay(int32_t realHandle) {
  std::shared_ptr<TRealPlay> play;
  {
    std::lock_guard lock(Mutex);
    const auto found = RealPlays.find(realHandle);
    // From inside its own callback a stream cannot wait for itself to end.
    if (found == RealPlays.end() || found->second->Stream->IsStreamThread())
      return false;
    play = found->second;
    RealPlays.erase(found);
  }
  play->Stream->Stop();
  return true;
}

bool NET_DVR_CaptureJPEGPicture(int32_t userId, int32_t channel, TJpegParams *params, const char *path) {
  (void)params;  // size and quality are the device's own: it serves one snapshot form
  if (path == nullptr || *path == '\0' || channel < 1 || channel > MaxChannel)
    return false;
  TSession session;
  if (!FindSession(userId, session))
    return false;
  const THttpAnswer answer = session.Connection->Get(session.Device, session.Paths.SnapshotOf(channel).toStdString(),
                                                     RequestTimeoutMs, MaxPictureBytes);
  if (!answer.Ok() || !IsJpeg(answer.Body))
    return false;
  return WriteFileAtomically(path, answer.Body);
}

bool NET_DVR_CaptureJPEGPictureWithPlate(int32_t userId, int32_t channel, TJpegParams *params, const char *path,
                                         const char *platePath, uint32_t timeoutMs, char *answer,
                                         uint32_t answerSize, uint32_t *answerLength) {
  if (answerLength != nullptr)
    *answerLength = 0;
  if (!NET_DVR_CaptureJPEGPicture(userId, channel, params, path))
    return false;
  // The plate belongs to the picture: without one there is nothing to ask about.
  if (platePath == nullptr || answer == nullptr || answerLength == nullptr || answerSize == 0 ||
      !TVideoDevicePaths::IsUsablePath(QString::fromUtf8(platePath)))
    return true;
  TSession session;
  if (!FindSession(userId, session))
    return true;
  const long limit = std::clamp<long>(static_cast<long>(timeoutMs), 1, RequestTimeoutMs);
  const THttpAnswer plate = session.Connection->Get(session.Device, platePath, limit, answerSize);
  if (plate.Ok()) {
    std::memcpy(answer, plate.Body.data(), plate.Body.size());
    *answerLength = static_cast<uint32_t>(plate.Body.size());
  }
  return true;
}

}  // extern "C"
