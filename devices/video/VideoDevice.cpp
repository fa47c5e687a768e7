// The device half of the video interface: logins, live streams and JPEG capture over HTTP.

#include "VideoSdk.h"

#include "MjpegStreamHeader.h"
#include "THttpBatch.h"
#include "THttpDevice.h"
#include "TMjpegStream.h"
#include "TPictureFile.h"
#include "TVideoDevicePaths.h"


#include <algorithm>
#include <atomic>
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
// The captures' requests, both channels' at once; it keeps their connections open.
THttpBatch Captures;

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
  Captures.CloseConnections();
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
  // Nothing of the login stays open behind it.
  Captures.CloseConnections();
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
  TJpegCapture capture{userId, channel, path, nullptr, 0, nullptr, 0, 0, false};
  return NET_DVR_CaptureJPEGPictures(&capture, 1, params);
}

bool NET_DVR_CaptureJPEGPictureWithPlate(int32_t userId, int32_t channel, TJpegParams *params, const char *path,
                                         const char *platePath, uint32_t timeoutMs, char *answer,
                                         uint32_t answerSize, uint32_t *answerLength) {
  TJpegCapture capture{userId, channel, path, platePath, timeoutMs, answer, answerSize, 0, false};
  const bool written = NET_DVR_CaptureJPEGPictures(&capture, 1, params);
  if (answerLength != nullptr)
    *answerLength = capture.plateLength;
  return written;
}

bool NET_DVR_CaptureJPEGPictures(TJpegCapture *captures, uint32_t count, TJpegParams *params) {
  (void)params;  // size and quality are the device's own: it serves one snapshot form
  if (captures == nullptr && count > 0)
    return false;
  std::vector<TSession> sessions(count);
  std::vector<THttpRequest> requests;
  std::vector<TJpegCapture *> asked;
  requests.reserve(count);
  asked.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TJpegCapture &capture = captures[i];
    capture.written = false;
    capture.plateLength = 0;
    if (capture.path == nullptr || *capture.path == '\0' || capture.channel < 1 || capture.channel > MaxChannel ||
        !FindSession(capture.userId, sessions[i]))
      continue;
    THttpRequest &request = requests.emplace_back();
    request.Connection = sessions[i].Connection.get();
    request.Device = &sessions[i].Device;
    request.Path = sessions[i].Paths.SnapshotOf(capture.channel).toStdString();
    request.TimeoutMs = RequestTimeoutMs;
    request.MaxBody = MaxPictureBytes;
    asked.push_back(&capture);
  }
  // The files are made while the requests are out, and each picture is written as soon as
  // it is in, while the other may still be on its way.
  std::vector<TPictureFile> files(requests.size());
  bool all = asked.size() == count;
  const auto open = [&] {
    for (size_t i = 0; i < requests.size(); ++i)
      files[i].Open(asked[i]->path);
  };
  Captures.Run(requests, open, [&](size_t i) {
    const THttpAnswer &answer = requests[i].Answer;
    asked[i]->written = answer.Ok() && IsJpeg(answer.Body) && files[i].Commit(answer.Body);
    all = all && asked[i]->written;
  });
  // The plates of the pictures just taken, on the connections the pictures came on. The plate
  // belongs to the picture: without one there is nothing to ask about.
  std::vector<THttpRequest> plates;
  std::vector<TJpegCapture *> platesOf;
  for (size_t i = 0; i < requests.size(); ++i) {
    TJpegCapture &capture = *asked[i];
    if (!capture.written || capture.platePath == nullptr || capture.plateAnswer == nullptr ||
        capture.plateAnswerSize == 0 || !TVideoDevicePaths::IsUsablePath(QString::fromUtf8(capture.platePath)))
      continue;
    THttpRequest &plate = plates.emplace_back();
    plate.Connection = requests[i].Connection;
    plate.Device = requests[i].Device;
    plate.Path = capture.platePath;
    plate.TimeoutMs = std::clamp<long>(static_cast<long>(capture.plateTimeoutMs), 1, RequestTimeoutMs);
    plate.MaxBody = capture.plateAnswerSize;
    platesOf.push_back(&capture);
  }
  if (!plates.empty())
    Captures.Run(plates, {}, [&](size_t i) {
      const THttpAnswer &answer = plates[i].Answer;
      if (!answer.Ok())
        return;
      std::memcpy(platesOf[i]->plateAnswer, answer.Body.data(), answer.Body.size());
      platesOf[i]->plateLength = static_cast<uint32_t>(answer.Body.size());
    });
  return all;
}

}  // extern "C"
