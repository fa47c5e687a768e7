#include "THttpDevice.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool IsHostName(const std::string &text) {
  if (text.empty() || text.size() > 253 || text.front() == '-' || text.front() == '.')
    return false;
  for (const unsigned char c : text)
    if (!std::isalnum(c) && c != '-' && c != '.')
      return false;
  return true;
}

bool IsIpv6(const std::string &text) {
  if (text.size() < 2 || text.size() > 45)
    return false;
  for (const unsigned char c : text)
    if (!std::isxdigit(c) && c != ':' && c != '.')
      return false;
  return std::count(text.begin(), text.end(), ':') >= 2;
}

size_t CollectBody(char *data, size_t size, size_t count, void *context) {
  auto *answer = static_cast<std::pair<std::string *, size_t> *>(context);
  const size_t bytes = size * count;
  if (answer->first->size() + bytes > answer->second)
    return 0;  // too large: libcurl ends the transfer with a write error
  answer->first->append(data, bytes);
  return bytes;
}

// Each response of an exchange (a 401 before the authenticated retry) starts afresh.
size_t ResetOnStatusLine(char *data, size_t size, size_t count, void *context) {
  const size_t bytes = size * count;
  if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
    static_cast<std::pair<std::string *, size_t> *>(context)->first->clear();
  return bytes;
}

}  // namespace

bool THttpDevice::Make(const char *address, uint16_t port, const char *user, const char *password,
                       THttpDevice &device) {
  if (address == nullptr || port == 0)
    return false;
  std::string host(address);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  std::string authority;
  if (IsIpv6(host))
    authority = "[" + host + "]";
  else if (IsHostName(host))
    authority = host;
  else
    return false;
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
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_USERNAME, User.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, Password.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
}

namespace {

// Sets the device's options, or on a handle that has them already only the address:
// setting the login again would make libcurl forget the Digest exchange it has done.
THttpAnswer Perform(CURL *curl, const THttpDevice &device, const std::string &path, long timeoutMs, size_t maxBody,
                    bool configured = false) {
  THttpAnswer answer;
  std::pair<std::string *, size_t> sink(&answer.Body, maxBody);
  if (configured) {
    const std::string url = device.BaseUrl + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  } else {
    device.ApplyTo(curl, path, timeoutMs);
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ResetOnStatusLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  answer.Code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
  return answer;
}

}  // namespace

THttpAnswer HttpGet(const THttpDevice &device, const std::string &path, long timeoutMs,
                    size_t maxBody) {
  CURL *curl = curl_easy_init();
  if (curl == nullptr) {
    THttpAnswer answer;
    answer.Code = CURLE_FAILED_INIT;
    return answer;
  }
  THttpAnswer answer = Perform(curl, device, path, timeoutMs, maxBody);
  curl_easy_cleanup(curl);
  return answer;
}

THttpConnection::~THttpConnection() {
  if (FCurl != nullptr)
    curl_easy_cleanup(FCurl);
}

THttpAnswer THttpConnection::Get(const THttpDevice &device, const std::string &path, long timeoutMs,
                                 size_t maxBody) {
  std::unique_lock busy(FBusy, std::try_to_lock);
  if (!busy.owns_lock())
    return HttpGet(device, path, timeoutMs, maxBody);
  // A request with another time limit (the plate after the snapshot) goes on the same
  // connection: the limits are set for each request.
  const bool configured = FCurl != nullptr && FBaseUrl == device.BaseUrl && FUser == device.User &&
                          FPassword == device.Password;
  if (!configured && FCurl != nullptr) {
    curl_easy_cleanup(FCurl);
    FCurl = nullptr;
  }
  if (FCurl == nullptr && (FCurl = curl_easy_init()) == nullptr)
    return HttpGet(device, path, timeoutMs, maxBody);
  THttpAnswer answer = Perform(FCurl, device, path, timeoutMs, maxBody, configured);
  if (answer.Code != CURLE_OK) {
    // A connection that failed is not kept: the next request starts clean.
    curl_easy_cleanup(FCurl);
    FCurl = nullptr;
    return answer;
  }
  FBaseUrl = device.BaseUrl;
  FUser = device.User;
  FPassword = device.Password;
  return answer;
}
