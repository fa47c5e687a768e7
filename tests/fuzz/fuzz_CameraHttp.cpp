// The camera layer over any HTTP answer a device may give: a loopback server answers every
// request with the input (the device information, the snapshot or the live stream, as the
// input's first byte chooses; the others get a proper answer). Login, snapshot and stream
// end within their limits; a snapshot is kept only whole and only as a JPEG, and nothing
// is ever left under the picture's name otherwise; the stream's pictures stay in bounds.
#include "devices/video/VideoSdk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

const std::string kGoodInfo = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\nfuzz camera\n";
const std::string kGoodPicture = std::string("\xFF\xD8\xFF\xE0", 4) + "picture" + std::string("\xFF\xD9", 2);

class TDevice {
public:
  TDevice() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0, "bind");
    socklen_t length = sizeof address;
    ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length);
    Port = ntohs(address.sin_port);
    ::listen(FSocket, 16);
    FThread = std::thread([this] { Serve(); });
    FThread.detach();  // lives as long as the process
  }
  // `target`: 0 device information, 1 snapshot, 2 stream.
  void Answer(int target, std::string bytes) {
    std::lock_guard lock(FMutex);
    FTarget = target;
    FBytes = std::move(bytes);
  }
  uint16_t Port = 0;

private:
  void Serve() {
    for (;;) {
      const int client = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[2048];
      pollfd p{client, POLLIN, 0};
      while (request.find("\r\n\r\n") == std::string::npos && ::poll(&p, 1, 500) > 0) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      std::string answer;
      {
        std::lock_guard lock(FMutex);
        const int target = request.find("/device/info") != std::string::npos ? 0
                           : request.find("snapshot") != std::string::npos  ? 1
                                                                            : 2;
        if (target == FTarget)
          answer = FBytes;
        else if (target == 0)
          answer = kGoodInfo;
        else
          answer = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                   std::to_string(kGoodPicture.size()) + "\r\n\r\n" + kGoodPicture;
      }
      for (size_t at = 0; at < answer.size();) {
        const ssize_t n = ::send(client, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += size_t(n);
      }
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    }
  }
  int FSocket = -1;
  std::thread FThread;
  std::mutex FMutex;
  int FTarget = 0;
  std::string FBytes;
};

std::atomic<uint64_t> StreamBytes{0};

void OnStream(int32_t, uint32_t, uint8_t *buffer, uint32_t size, void *) {
  Check(size == 0 || buffer != nullptr, "stream data has bytes");
  StreamBytes += size;
}

bool Exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static TDevice device;
  static const bool initialised = NET_DVR_Init();
  static char folder[] = "/tmp/velmora-fuzz-camera-XXXXXX";
  static const bool made = ::mkdtemp(folder) != nullptr;
  Check(initialised && made, "set up");
  if (size == 0) return 0;
  const int target = data[0] % 3;
  std::string answer(reinterpret_cast<const char *>(data) + 1, size - 1);
  // Most inputs keep a status line so that headers and bodies are reached.
  if (data[0] % 2 == 0) answer = "HTTP/1.1 200 OK\r\n" + answer;
  device.Answer(target, answer);

  TDeviceInfo info;
  const int32_t user = NET_DVR_Login_V30("127.0.0.1", device.Port, "admin", "secret", &info);
  if (target == 0 || user < 0) {
    if (user >= 0) NET_DVR_Logout_V30(user);
    return 0;
  }
  if (target == 1) {
    const std::string picture = std::string(folder) + "/K_1.jpg";
    ::unlink(picture.c_str());
    if (NET_DVR_CaptureJPEGPicture(user, 1, nullptr, picture.c_str())) {
      std::ifstream in(picture, std::ios::binary);
      const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Check(kept.size() >= 4 && uint8_t(kept[0]) == 0xFF && uint8_t(kept[1]) == 0xD8, "a kept snapshot is a JPEG");
    } else {
      Check(!Exists(picture), "a failed snapshot leaves nothing under the picture's name");
    }
  } else {
    TClientInfo client{1, 0, nullptr, nullptr};
    const int32_t play = NET_DVR_RealPlay_V30(user, &client, OnStream, nullptr, true);
    if (play >= 0) NET_DVR_StopRealPlay(play);
  }
  NET_DVR_Logout_V30(user);
  return 0;
}
