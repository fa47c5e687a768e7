#include "TPictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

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

// Under a hidden name that the picture folder's readers never pick up, renamed over the
// target once whole.
bool WriteThroughHiddenName(const std::string &folder, const std::string &path, const std::string &data) {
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

}  // namespace

TPictureFile::~TPictureFile() {
  if (FFd >= 0)
    ::close(FFd);  // never named: the file goes with it
}

void TPictureFile::Open(const std::string &path) {
  FPath = path;
  const size_t slash = path.rfind('/');
  FFolder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  FFd = ::open(FFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  FNoFolder = FFd < 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool TPictureFile::Commit(const std::string &data) {
  if (FNoFolder)
    return false;
  if (FFd < 0)
    return WriteThroughHiddenName(FFolder, FPath, data);
  const int fd = FFd;
  FFd = -1;
  if (!WriteAll(fd, data)) {
    ::close(fd);
    return false;
  }
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const bool named = ::linkat(AT_FDCWD, self, AT_FDCWD, FPath.c_str(), AT_SYMLINK_FOLLOW) == 0;
  ::close(fd);
  return named || WriteThroughHiddenName(FFolder, FPath, data);
}
