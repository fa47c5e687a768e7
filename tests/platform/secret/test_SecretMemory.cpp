// Decrypted and clear secrets leave no copy in the process's memory once their holders wiped
// them: the whole of the process's writable memory (heap, stacks, freed chunks included) is
// read back through /proc/self/mem and searched for the secret.
#include "platform/ini/TIniFile.h"
#include "platform/secret/CoreDumps.h"
#include "platform/secret/SecretMemory.h"
#include "platform/secret/UserSecret.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Pages of our own outside the heap, left out of the search: the needle itself, and the
// buffer the memory is read into.
struct TPages {
  explicit TPages(size_t size) : Size(size) {
    Data = static_cast<char *>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~TPages() { ::munmap(Data, Size); }
  bool Holds(uintptr_t from, uintptr_t to) const {
    return from <= reinterpret_cast<uintptr_t>(Data) && reinterpret_cast<uintptr_t>(Data) < to;
  }
  char *Data;
  size_t Size;
};

// A random secret of 24 letters, made in the needle pages only: as Latin-1/UTF-8 bytes and
// as the UTF-16 of a QString.
class TSecret {
public:
  TSecret() : FPages(4096) {
    const int fd = ::open("/dev/urandom", O_RDONLY);
    unsigned char random[kLength];
    EXPECT_EQ(::read(fd, random, kLength), ssize_t(kLength));
    ::close(fd);
    for (size_t i = 0; i < kLength; ++i) {
      FPages.Data[i] = char('a' + random[i] % 26);
      FPages.Data[64 + 2 * i] = FPages.Data[i];
      FPages.Data[64 + 2 * i + 1] = 0;
    }
    std::memset(random, 0, sizeof random);
  }
  // A fresh QString of the secret: its holder must wipe it.
  QString Text() const { return QString::fromLatin1(FPages.Data, qsizetype(kLength)); }
  // For comparing without a copy.
  QLatin1StringView Latin1() const { return QLatin1StringView(FPages.Data, qsizetype(kLength)); }
  QByteArrayView Bytes() const { return QByteArrayView(FPages.Data, qsizetype(kLength)); }
  QByteArrayView Utf16() const { return QByteArrayView(FPages.Data + 64, qsizetype(2 * kLength)); }
  const TPages &Pages() const { return FPages; }

private:
  static constexpr size_t kLength = 24;
  TPages FPages;
};

// Where the process's writable memory holds the secret, as "ADDRESS in REGION".
std::vector<std::string> CopiesOf(const TSecret &secret) {
  std::vector<std::string> found;
  TPages buffer(1 << 20);
  FILE *maps = std::fopen("/proc/self/maps", "r");
  const int mem = ::open("/proc/self/mem", O_RDONLY);
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &from, &to, perms) != 3 || perms[0] != 'r' || perms[1] != 'w') continue;
    if (std::strstr(line, "[vvar") || secret.Pages().Holds(from, to) || buffer.Holds(from, to)) continue;
    // A sanitizer's shadow memory: terabytes reserved, never holding our data.
    if (to - from > (1ul << 32)) continue;
    for (unsigned long at = from; at < to; at += buffer.Size) {
      const size_t size = std::min<size_t>(buffer.Size, to - at);
      const ssize_t got = ::pread(mem, buffer.Data, size, off_t(at));
      if (got <= 0) break;
      const QByteArrayView block(buffer.Data, got);
      for (const QByteArrayView needle : {secret.Bytes(), secret.Utf16()})
        for (qsizetype i = block.indexOf(needle); i >= 0; i = block.indexOf(needle, i + 1))
          found.push_back(std::to_string(at + i) + " in " + line);
    }
  }
  ::close(mem);
  std::fclose(maps);
  std::memset(buffer.Data, 0, buffer.Size);
  return found;
}

}  // namespace

TEST(SecretMemoryTest, TheSearchFindsASecretThatWasNotWiped) {
  const TSecret secret;
  QString held = secret.Text();
  EXPECT_FALSE(CopiesOf(secret).empty()) << "the search cannot see the heap";
  WipeSecret(held);
  EXPECT_TRUE(held.isEmpty());
  EXPECT_EQ(CopiesOf(secret), std::vector<std::string>());
}

TEST(SecretMemoryTest, ACopyStillInUseIsLeftAloneAndTheLastHolderWipesIt) {
  const TSecret secret;
  QString first = secret.Text();
  QString second = first;  // shares the characters
  WipeSecret(first);
  EXPECT_TRUE(second == secret.Latin1());
  WipeSecret(second);
  EXPECT_EQ(CopiesOf(secret), std::vector<std::string>());
  QString literal = QStringLiteral("static text");
  WipeSecret(literal);  // read-only data: dropped, never written
  EXPECT_EQ(QStringLiteral("static text").size(), 11);
}

// The camera password the entry window decrypts: nothing of the decryption keeps it.
TEST(SecretMemoryTest, ProtectingAndOpeningAPasswordLeaveNoCopyBehind) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  const TSecret secret;
  QString clear = secret.Text();
  QString stored = UserSecret::Protect(clear);
  WipeSecret(clear);
  QString opened = UserSecret::Unprotect(stored);
  EXPECT_TRUE(opened == secret.Latin1());
  WipeSecret(opened);
  EXPECT_EQ(CopiesOf(secret), std::vector<std::string>());
  qunsetenv("XDG_CONFIG_HOME");
}

// velmora.ini holds the database password and the camera password in the clear: the lines,
// the file's bytes and the decoded text are wiped once read.
TEST(SecretMemoryTest, ASettingsFileLeavesNoCopyOfItsPasswordsOnceReadAndWritten) {
  QTemporaryDir station;
  const QString path = station.filePath(QStringLiteral("velmora.ini"));
  const TSecret secret;
  {
    // The file is written from the needle pages, so the test itself leaves no copy.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char head[] = "[Database]\nURL=sqlite:x.db\nPassword=";
    ASSERT_EQ(::write(fd, head, sizeof head - 1), ssize_t(sizeof head - 1));
    ASSERT_EQ(::write(fd, secret.Bytes().data(), size_t(secret.Bytes().size())), secret.Bytes().size());
    ASSERT_EQ(::write(fd, "\n[Camera]\nPassword=x\n", 21), 21);
    ::close(fd);
  }
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "read and written" : "read");
    {
      TIniFile ini(path);
      QString password = ini.ReadString(QStringLiteral("Database"), QStringLiteral("Password"), QString());
      EXPECT_TRUE(password == secret.Latin1());
      WipeSecret(password);
      // A write rebuilds and encodes the whole text.
      if (write) ini.WriteString(QStringLiteral("Camera"), QStringLiteral("Password"), QStringLiteral("y"));
    }
    EXPECT_EQ(CopiesOf(secret), std::vector<std::string>());
  }
}

// In a child, so the test program itself stays dumpable.
TEST(CoreDumpsTest, AProgramThatHandlesSecretsIsNeitherDumpableNorAllowedACoreFile) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DisableCoreDumps();
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    const bool off = ::prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0;
    // Nor can it be raised again.
    const rlimit raise{RLIM_INFINITY, RLIM_INFINITY};
    ::_exit(off && ::setrlimit(RLIMIT_CORE, &raise) != 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
