#include "platform/secret/UserSecret.h"

#include "platform/base/Exception.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserSecret {

namespace {

void InitSodium() {
  if (sodium_init() < 0) throw Exception(QStringLiteral("加密库初始化失败！"));
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Reads the key, or makes a new one when `create` and the user has none. The file is
// created with O_EXCL and mode 0600, so it is never readable by others, not even for a
// moment, and two programs making it at once cannot both win.
QByteArray LoadKey(bool create) {
  const QString name = KeyFileName();
  const QByteArray path = QFile::encodeName(name);
  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    if (!QDir().mkpath(KeyFolder()))
      throw Exception(QStringLiteral("无法创建密钥文件夹：%1").arg(KeyFolder()));
    ::chmod(QFile::encodeName(KeyFolder()).constData(), 0700);
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out >= 0) {
      const ssize_t written = ::write(out, key.constData(), size_t(key.size()));
      const bool synced = ::fsync(out) == 0;
      ::close(out);
      if (written != key.size() || !synced) {
        ::unlink(path.constData());
        throw Exception(QStringLiteral("无法写入密钥文件：%1").arg(name));
      }
      sodium_memzero(key.data(), size_t(key.size()));
    } else if (errno != EEXIST) {
      throw Exception(QStringLiteral("无法创建密钥文件%1：%2").arg(name, ErrnoText()));
    }
    fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT) throw Exception(QStringLiteral("密钥文件不存在：%1").arg(name));
    throw Exception(QStringLiteral("无法读取密钥文件%1：%2").arg(name, ErrnoText()));
  }
  QByteArray key(crypto_secretbox_KEYBYTES + 1, '\0');
  const ssize_t got = ::read(fd, key.data(), size_t(key.size()));
  ::close(fd);
  if (got != crypto_secretbox_KEYBYTES) {
    sodium_memzero(key.data(), size_t(key.size()));
    throw Exception(QStringLiteral("密钥文件已损坏：%1").arg(name));
  }
  key.truncate(crypto_secretbox_KEYBYTES);
  return key;
}

}  // namespace

QString KeyFolder() {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  const QString base = !config.isEmpty() && QDir::isAbsolutePath(config) ? config
                                                                          : QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/velmora");
}

QString KeyFileName() { return KeyFolder() + QStringLiteral("/secret.key"); }

bool IsProtected(const QString &stored) { return stored.startsWith(QLatin1String(kMark)); }

QString Protect(const QString &clear) {
  if (clear.isEmpty()) return QString();
  InitSodium();
  QByteArray key = LoadKey(true);
  QByteArray message = clear.toUtf8();
  QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
  auto *nonce = reinterpret_cast<unsigned char *>(box.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(message.constData()),
                        size_t(message.size()), nonce, reinterpret_cast<const unsigned char *>(key.constData()));
  sodium_memzero(key.data(), size_t(key.size()));
  sodium_memzero(message.data(), size_t(message.size()));
  return QLatin1String(kMark) + QString::fromLatin1(box.toBase64());
}

QString Unprotect(const QString &stored) {
  if (!IsProtected(stored)) return stored;
  InitSodium();
  const QByteArray text = stored.mid(int(std::strlen(kMark))).toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  const QByteArray box = decoded.decoded;
  if (!decoded || box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
    throw Exception(QStringLiteral("保存的密码已损坏，无法解密"));
  QByteArray key = LoadKey(false);
  const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
  const auto *cipher = nonce + crypto_secretbox_NONCEBYTES;
  const qsizetype cipherSize = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
  QByteArray clear(cipherSize - qsizetype(crypto_secretbox_MACBYTES), '\0');
  const int failed = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(clear.data()), cipher,
                                                size_t(cipherSize), nonce,
                                                reinterpret_cast<const unsigned char *>(key.constData()));
  sodium_memzero(key.data(), size_t(key.size()));
  if (failed != 0)
    throw Exception(QStringLiteral("保存的密码无法用本用户的密钥解密（密钥文件%1不是加密时所用的）").arg(KeyFileName()));
  const QString result = QString::fromUtf8(clear);
  sodium_memzero(clear.data(), size_t(clear.size()));
  return result;
}

}  // namespace UserSecret
