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

// Where a request's answer goes while it runs: the body up to a limit, started afresh at
// each response of the exchange (a 401 before the authenticated retry).
struct THttpSink {
  std::string *Body = nullptr;
  size_t MaxBody = 0;
  // Points the handle's write and header callbacks at this sink, with the total limit.
  void ApplyTo(CURL *curl, long timeoutMs);
};

// One kept connection to a device: requests through it reuse the TCP connection (and the
// Digest nonce) of the one before, so a capture costs one exchange, not a connect and a
// challenge. THttpBatch runs the requests; a request while another is running on it goes
// on a handle of its own.
class THttpConnection {
public:
  THttpConnection() = default;
  THttpConnection(const THttpConnection &) = delete;
  THttpConnection &operator=(const THttpConnection &) = delete;
  ~THttpConnection();

private:
  friend class THttpBatch;
  // The kept handle, set up for the device (only the address and limits where it is so
  // already, since setting the login again would make libcurl forget its Digest exchange),
  // and held until Release; null if another request holds it.
  CURL *Acquire(const THttpDevice &device, const std::string &path, long timeoutMs);
  // A handle whose request failed is not kept: the next request starts clean.
  void Release(const THttpDevice &device, CURLcode result);

  std::mutex FBusy;
  CURL *FCurl = nullptr;
  // What the handle was set up for; another device sets it up afresh.
  std::string FBaseUrl, FUser, FPassword;
};
