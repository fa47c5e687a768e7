// The camera password as TRUCK.ini stores it, from any bytes, under a fixed key file in a
// temporary configuration folder. A stored text without the mark reads unchanged; a marked
// one opens to its clear text or is refused with Exception whose message never holds it.
// Half the inputs are a password protected here and then changed at one place: the change
// is refused unless it leaves the protected bytes as they were, and nothing else opens.
#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/secret/UserSecret.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

// The configuration folder with a key file of fixed bytes, made once for the process.
struct TKeyFolder {
  QTemporaryDir Folder;
  TKeyFolder() {
    Check(Folder.isValid(), "a temporary folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder.path()));
    Check(QDir().mkpath(UserSecret::KeyFolder()), "the key folder");
    ::chmod(QFile::encodeName(UserSecret::KeyFolder()).constData(), 0700);
    QFile key(UserSecret::KeyFileName());
    QByteArray bytes(32, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 37 + 11);
    Check(key.open(QIODevice::WriteOnly) && key.write(bytes) == bytes.size(), "the key file");
    key.close();
    ::chmod(QFile::encodeName(UserSecret::KeyFileName()).constData(), 0600);
  }
};

// The stored value as the entry window reads it: the PASSWORD line of TRUCK.ini.
QString ReadStored(const QString &folder, const QByteArray &value) {
  const QString path = QDir(folder).filePath(QStringLiteral("TRUCK.ini"));
  QFile file(path);
  Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write TRUCK.ini");
  file.write("[VELMORA]\r\nIP=127.0.0.1\r\nPASSWORD=" + value + "\r\n");
  file.close();
  return TIniFile(path).ReadString(QStringLiteral("VELMORA"), QStringLiteral("PASSWORD"), QString());
}

bool Opens(const QString &stored, QString *clear) {
  try {
    *clear = UserSecret::Unprotect(stored);
    return true;
  } catch (const Exception &e) {
    Check(!e.Message().isEmpty(), "a refusal says why");
    const QString body = stored.mid(qsizetype(std::strlen(UserSecret::kMark)));
    Check(body.size() < 4 || !e.Message().contains(body), "a refusal never shows the stored text");
    return false;
  }
}

QByteArray Decoded(const QString &stored) {
  const auto result = QByteArray::fromBase64Encoding(stored.mid(qsizetype(std::strlen(UserSecret::kMark))).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
  return result ? result.decoded : QByteArray("<not base64>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static TKeyFolder keys;
  if (size == 0) return 0;
  const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
  QString clear;

  if (data[0] % 2 == 0) {
    // Any bytes as the stored value, with the mark in front when the first byte says so.
    const QByteArray value = (data[0] % 4 == 0 ? QByteArray(UserSecret::kMark) : QByteArray()) + rest;
    const QString stored = ReadStored(keys.Folder.path(), value);
    const bool opened = Opens(stored, &clear);
    if (!UserSecret::IsProtected(stored)) {
      Check(opened && clear == stored, "a value without the mark reads unchanged");
      return 0;
    }
    // Only the holder of the key can make a text that opens: the fuzzer cannot.
    if (opened) Check(UserSecret::Unprotect(UserSecret::Protect(clear)) == clear, "an opened text protects again");
    return 0;
  }

  // A password protected here, then one character of the stored text changed.
  if (rest.size() < 2) return 0;
  const QString password = QString::fromUtf8(rest.mid(2));
  const QString stored = UserSecret::Protect(password);
  Check(password.isEmpty() ? stored.isEmpty() : UserSecret::IsProtected(stored), "a password is stored marked");
  Check(Opens(stored, &clear) && clear == password, "a stored password opens to itself");
  Check(ReadStored(keys.Folder.path(), stored.toLatin1()) == stored, "TRUCK.ini holds the stored text as it is");
  if (stored.isEmpty()) return 0;
  QString changed = stored;
  const qsizetype at = qsizetype(std::uint8_t(rest[0])) % changed.size();
  changed[at] = QChar(char16_t(std::uint8_t(rest[1])));
  if (changed == stored) return 0;
  if (Opens(changed, &clear)) {
    // A change to the mark leaves a value of an older file, read as it stands.
    if (!UserSecret::IsProtected(changed)) {
      Check(clear == changed, "a value without the mark reads unchanged");
      return 0;
    }
    Check(Decoded(changed) == Decoded(stored) && Decoded(changed) == Decoded(stored),
          "a changed text opens only when its protected bytes are unchanged");
    Check(clear == password, "a text that opens gives the password it protects");
  }
  return 0;
}
