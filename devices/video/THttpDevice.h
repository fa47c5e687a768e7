#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <mutex>
#include <string>

// Where a device is and who we are to it. The password stays in memory only; it is given
// to libcurl as an option, never written into a URL.
struct THttpDevice {
  std::string BaseUrl;  // "http://ADDRESS:PORT"
  std::string User;
  std::string Password;

  // Accepts a host name, an IPv4 address or an IPv6 address; anything that could change
  // the meaning of the URL (user info, path, query, blanks) is refused.
  static bool Make(const char *address, uint16_t port, const char *user, const char *password,
                   THttpDevice &device);

  // Options every request to the device shares: plain HTTP only, no redirects, Basic or
  // Digest as the device asks, a connect limit.
  void ApplyTo(CURL *curl, const std::string &path, long connectTimeoutMs) const;
};

struct THttpAnswer {
  CURLcode Code = CURLE_OK;
  long Status = 0;
  std::string Body;
  bool Ok() const { return Code == CURLE_OK && Status == 200; }
};

// One GET with a total time limit; the body is kept up to maxBody bytes (more fails).
THttpAnswer HttpGet(const THttpDevice &device, const std::string &path, long timeoutMs,
                    size_t maxBody);

// One kept connection to a device: requests through it reuse the TCP connection (and the
// Digest nonce) of the one before, so a capture costs one exchange, not a connect and a
// challenge. A request while another is running on it goes on a connection of its own.
class THttpConnection {
public:
  THttpConnection() = default;
  THttpConnection(const THttpConnection &) = delete;
  THttpConnection &operator=(const THttpConnection &) = delete;
  ~THttpConnection();

  THttpAnswer Get(const THttpDevice &device, const std::string &path, long timeoutMs, size_t maxBody);

private:
  std::mutex FBusy;
  CURL *FCurl = nullptr;
  // What the handle was set up for; another device sets it up afresh.
  std::string FBaseUrl, FUser, FPassword;
};
