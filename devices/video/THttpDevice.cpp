/*
 * Makes GETs to a device, either one at a time on a throwaway handle or on a handle kept between
 * requests. Make checks the address and builds the base URL, ApplyTo puts URL, login and connect
 * limit on a handle, and the sink gathers the answer into a bounded string. A non-null Acquire
 * leaves FBusy locked, so it needs exactly one Release, on the same thread.
 */
#include "THttpDevice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Checks characters, not structure. IPv4 addresses pass too, being digits and dots, while '/',
// '@', ':' and '%' are refused and so cannot reach the URL.
bool IsHostName(const std::string &text) {
  if (text.empty() || text.size() > 253 || text.front() == '-' || text.front() == '.')
    return false;
  for (const unsigned char c : text)
    if (!std::isalnum(c) && c != '-' && c != '.')
      return false;
  return true;
}

// At least two colons are required, so a name with a port such as "cafe:80", all hex digits but
// with one colon, is refused.
bool IsIpv6(const std::string &text) {
  if (text.size() < 2 || text.size() > 45)
    return false;
  for (const unsigned char c : text)
    if (!std::isxdigit(c) && c != ':' && c != '.')
      return false;
  return std::count(text.begin(), text.end(), ':') >= 2;
}

size_t CollectBody(char *data, size_t size, size_t count, void *context) {
  auto *sink = static_cast<THttpSink *>(context);
  const size_t bytes = size * count;
  // The limit itself is allowed: with MaxBody 100 and 90 bytes held, 10 more are taken and 11 end
  // the transfer.
  if (sink->Body->size() + bytes > sink->MaxBody)
    return 0;  // too large: libcurl ends the transfer with a write error
  sink->Body->append(data, bytes);
  return bytes;
}

// Each response of an exchange (a 401 before the authenticated retry) starts afresh; a
// length the device announces within the limit is made room for at once.
size_t ReadHeaderLine(char *data, size_t size, size_t count, void *context) {
  auto *sink = static_cast<THttpSink *>(context);
  const size_t bytes = size * count;
  if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    sink->Body->clear();
  } else if (bytes > 15 && strncasecmp(data, "Content-Length:", 15) == 0) {
    // Header data has no terminating zero, so it is copied into a string before parsing. The
    // number only sizes the reservation; CollectBody enforces the limit on what really arrives.
    const unsigned long long length = std::strtoull(std::string(data + 15, bytes - 15).c_str(), nullptr, 10);
    if (length <= sink->MaxBody)
      sink->Body->reserve(static_cast<size_t>(length));
  }
  return bytes;
}

}  // namespace

bool THttpDevice::Make(const char *address, uint16_t port, const char *user, const char *password,
                       THttpDevice &device) {
  if (address == nullptr || port == 0)
    return false;
  std::string host(address);
  // Brackets are taken off for the check and put back below, as a URL needs them to tell the
  // address's colons from the one before the port.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  std::string authority;
  if (IsIpv6(host))
    authority = "[" + host + "]";
  else if (IsHostName(host))
    authority = host;
  else
    return false;
  // The result is written only after the checks, so a refused address leaves `device` as it was.
  device.BaseUrl = "http://" + authority + ":" + std::to_string(port);
  device.User = user != nullptr ? user : "";
  device.Password = password != nullptr ? password : "";
  return true;
}

void THttpDevice::ApplyTo(CURL *curl, const std::string &path, long connectTimeoutMs) const {
  const std::string url = BaseUrl + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
  // Keeps libcurl from using a proxy named in the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_USERNAME, User.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, Password.c_str());
  // With two methods allowed, libcurl first asks without the login and picks one from the device's
  // 401, so one GET can bring two responses.
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
}

// The handle keeps a pointer to this sink, which must therefore stay in place until the transfer
// ends. To libcurl a timeout of 0 means no total limit.
void THttpSink::ApplyTo(CURL *curl, long timeoutMs) {
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
}

THttpAnswer HttpGet(const THttpDevice &device, const std::string &path, long timeoutMs,
                    size_t maxBody) {
  THttpAnswer answer;
  CURL *curl = curl_easy_init();
  if (curl == nullptr) {
    answer.Code = CURLE_FAILED_INIT;
    return answer;
  }
  device.ApplyTo(curl, path, timeoutMs);
  THttpSink sink{&answer.Body, maxBody};
  sink.ApplyTo(curl, timeoutMs);
  answer.Code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
  curl_easy_cleanup(curl);
  return answer;
}

THttpConnection::~THttpConnection() {
  if (FCurl != nullptr)
    curl_easy_cleanup(FCurl);
}

CURL *THttpConnection::Acquire(const THttpDevice &device, const std::string &path, long timeoutMs) {
  if (!FBusy.try_lock())
    return nullptr;
  // A request with another time limit (the plate after the snapshot) goes on the same
  // connection: the limits are set for each request.
  const bool configured = FCurl != nullptr && FBaseUrl == device.BaseUrl && FUser == device.User &&
                          FPassword == device.Password;
  if (!configured && FCurl != nullptr) {
    curl_easy_cleanup(FCurl);
    FCurl = nullptr;
  }
  if (FCurl == nullptr && (FCurl = curl_easy_init()) == nullptr) {
    FBusy.unlock();
    return nullptr;
  }
  // The kept handle still points at the previous request's sink. The caller must apply a new one
  // before running it, which also renews the total limit.
  if (configured) {
    const std::string url = device.BaseUrl + path;
    curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(FCurl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  } else {
    device.ApplyTo(FCurl, path, timeoutMs);
  }
  return FCurl;
}

void THttpConnection::Release(const THttpDevice &device, CURLcode result) {
  // Only a failed transfer counts here: a 404 is still CURLE_OK, so its handle is kept.
  if (result != CURLE_OK) {
    curl_easy_cleanup(FCurl);
    FCurl = nullptr;
  } else {
    FBaseUrl = device.BaseUrl;
    FUser = device.User;
    FPassword = device.Password;
  }
  // Unlocked last, since FBusy guards the handle and the three strings that describe it.
  FBusy.unlock();
}
