/*
 * Encrypts texts with libsodium's secretbox under a random key kept in a file of the user, and
 * decrypts them again. Protect and Unprotect get the key from LoadKey, which makes a missing file
 * only for Protect and reads it through OpenKeyFile, where type, owner and mode are checked. A
 * protected text is kMark followed by the base64 of nonce, tag and cipher text; a text without the
 * mark counts as clear.
 */
#include "platform/secret/UserSecret.h"

#include "platform/base/Exception.h"
#include "platform/secret/SecretMemory.h"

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

// Keeps the permission bits and drops the file type: 0100644 becomes the text 0644.
QString OctalMode(mode_t mode) { return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0')); }

}  // namespace

// Checks the open descriptor, not the path, so the file that was checked is the very one that gets
// read. On success the caller owns the descriptor and must close it; on failure it is closed here.
int OpenKeyFile(const QString &name) {
  const QByteArray path = QFile::encodeName(name);
  // Without blocking: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) throw Exception(QStringLiteral("密钥文件不存在：%1").arg(name));
    // ELOOP is what O_NOFOLLOW yields when the name itself is a symbolic link.
    if (errno == ELOOP)
      throw Exception(QStringLiteral("密钥文件%1是一个符号链接，不能使用：请把它换成它所指的文件（mv \"$(readlink -f %1)\" %1）")
                          .arg(name));
    throw Exception(QStringLiteral("无法读取密钥文件%1：%2").arg(name, ErrnoText()));
  }
  struct stat st {};
  // The tests below stop at the first problem, and one place closes the descriptor before
  // throwing. With the mask 077, mode 0640 is refused, while 0600 and 0400 pass.
  QString problem;
  if (::fstat(fd, &st) != 0)
    problem = QStringLiteral("无法读取密钥文件%1：%2").arg(name, ErrnoText());
  else if (!S_ISREG(st.st_mode))
    problem = QStringLiteral("密钥文件%1不是普通文件，不能使用：请删除它（rm %1），下次保存密码时会重新创建").arg(name);
  else if (st.st_uid != ::geteuid())
    problem = QStringLiteral("密钥文件%1属于另一个用户（uid %2），不能使用：请执行 chown %3 %1 或删除它")
                  .arg(name)
                  .arg(st.st_uid)
                  .arg(::geteuid());
  else if (st.st_mode & 077)
    problem = QStringLiteral("密钥文件%1的权限 %2 过宽，其他用户也能访问它，不能使用：请执行 chmod 600 %1")
                  .arg(name, OctalMode(st.st_mode));
  if (!problem.isEmpty()) {
    ::close(fd);
    throw Exception(problem);
  }
  return fd;
}

namespace {

// Reads the key, or makes a new one when `create` and the user has none. The file is
// created with O_EXCL and mode 0600, so it is never readable by others, not even for a
// moment, and two programs making it at once cannot both win.
QByteArray LoadKey(bool create) {
  const QString name = KeyFileName();
  const QByteArray path = QFile::encodeName(name);
  struct stat st {};
  // Without `create` a missing file falls through to OpenKeyFile, which throws: a fresh key could
  // not decrypt anything stored under the lost one.
  if (create && ::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
    if (!QDir().mkpath(KeyFolder()))
      throw Exception(QStringLiteral("无法创建密钥文件夹：%1").arg(KeyFolder()));
    ::chmod(QFile::encodeName(KeyFolder()).constData(), 0700);
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      const ssize_t written = ::write(out, key.constData(), size_t(key.size()));
      const bool synced = ::fsync(out) == 0;
      ::close(out);
      // A short file must not stay, or later calls would find it and report a damaged key.
      if (written != key.size() || !synced) {
        ::unlink(path.constData());
        sodium_memzero(key.data(), size_t(key.size()));
        throw Exception(QStringLiteral("无法写入密钥文件：%1").arg(name));
      }
    } else if (errno != EEXIST) {
      sodium_memzero(key.data(), size_t(key.size()));
      throw Exception(QStringLiteral("无法创建密钥文件%1：%2").arg(name, ErrnoText()));
    }
    // This buffer is never returned. After EEXIST the file holds another program's key, so in both
    // cases the key is read back from the file below.
    sodium_memzero(key.data(), size_t(key.size()));
  }
  const int fd = OpenKeyFile(name);
  // Room for 33 bytes, one more than a key, so an overlong file shows as a wrong length. A failed
  // read gives -1 and is refused by the same test.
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
  // With the variable unset and the home folder /home/u, the result is /home/u/.config/velmora.
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  const QString base = !config.isEmpty() && QDir::isAbsolutePath(config) ? config
                                                                          : QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/velmora");
}

QString KeyFileName() { return KeyFolder() + QStringLiteral("/secret.key"); }

// Looks at the mark alone; whether the rest can be decrypted shows only in Unprotect.
bool IsProtected(const QString &stored) { return stored.startsWith(QLatin1String(kMark)); }

QString Protect(const QString &clear) {
  // An empty text stays empty and unmarked, and no key file is made for it.
  if (clear.isEmpty()) return QString();
  InitSodium();
  QByteArray key = LoadKey(true);
  QByteArray message = clear.toUtf8();
  // Nonce (24 bytes), tag (16) and cipher text in one buffer: 8 bytes of UTF-8 make 48 bytes, or
  // 64 characters of base64.
  QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
  auto *nonce = reinterpret_cast<unsigned char *>(box.data());
  // A fresh nonce for each call: two texts under the same key and nonce would reveal each other.
  // It is stored in the clear at the front, where Unprotect finds it.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(message.constData()),
                        size_t(message.size()), nonce, reinterpret_cast<const unsigned char *>(key.constData()));
  WipeSecret(key);
  WipeSecret(message);
  return QLatin1String(kMark) + QString::fromLatin1(box.toBase64());
}

QString Unprotect(const QString &stored) {
  // A clear value comes back as it is, without needing the key file, so callers need not test for
  // the mark first.
  if (!IsProtected(stored)) return stored;
  InitSodium();
  const QByteArray text = stored.mid(int(std::strlen(kMark))).toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  const QByteArray box = decoded.decoded;
  // Has to come before the sizes below are computed: fewer than 40 bytes would make the length of
  // the clear text negative.
  if (!decoded || box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
    throw Exception(QStringLiteral("保存的密码已损坏，无法解密"));
  QByteArray key = LoadKey(false);
  const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
  const auto *cipher = nonce + crypto_secretbox_NONCEBYTES;
  const qsizetype cipherSize = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
  QByteArray clear(cipherSize - qsizetype(crypto_secretbox_MACBYTES), '\0');
  // Checks the tag before giving out any text, so a wrong key and altered data both end as a
  // failure, not as garbage.
  const int failed = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(clear.data()), cipher,
                                                size_t(cipherSize), nonce,
                                                reinterpret_cast<const unsigned char *>(key.constData()));
  // Done before the result is looked at, so the key is zeroed on the failing path too.
  sodium_memzero(key.data(), size_t(key.size()));
  if (failed != 0)
    throw Exception(QStringLiteral("保存的密码无法用本用户的密钥解密（密钥文件%1不是加密时所用的）").arg(KeyFileName()));
  // The returned string is a clear copy of its own; wiping it is up to the caller.
  QString result = QString::fromUtf8(clear);
  WipeSecret(clear);
  return result;
}


}  // namespace UserSecret
