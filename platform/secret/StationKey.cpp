/*
 * Makes, reads and uses one signing key file per station id. Create writes the file if there is
 * none and then answers through PublicKey; PublicKey and TSigner check the id, start libsodium and
 * load the key through TSecretKey, which gets its descriptor from UserSecret::OpenKeyFile. The
 * free function Sign builds a TSigner for a single message and so reads the file on each call,
 * while a TSigner that is kept reads it once.
 */
#include "platform/secret/StationKey.h"

#include "platform/base/Exception.h"
#include "platform/secret/UserSecret.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StationKey {

namespace {

// sodium_init returns 1 when the library is already set up, so calling this before each operation
// is fine; only a negative result is a failure.
void InitSodium() {
  if (sodium_init() < 0) throw Exception(QStringLiteral("加密库初始化失败！"));
}

// Must run before the id becomes part of a path: an id with a slash or a dot is refused. The
// message shows at most 80 characters of it.
void CheckId(const QString &stationId) {
  if (!IsStationId(stationId)) throw Exception(QStringLiteral("站点编号无效：%1").arg(stationId.left(80)));
}

// The secret key (libsodium's form: seed and public key) read into locked memory.
class TSecretKey {
public:
  explicit TSecretKey(const QString &stationId) {
    // One byte more than the 64 of a key, so that a file that is too long reads as 65 bytes and is
    // refused instead of being silently cut.
    FKey = static_cast<unsigned char *>(sodium_malloc(crypto_sign_SECRETKEYBYTES + 1));
    if (!FKey) throw Exception(QStringLiteral("无法分配密钥内存"));
    const QString name = KeyFileName(stationId);
    int fd = -1;
    try {
      // The destructor does not run for a constructor that throws, so the buffer is freed by hand
      // here and after a bad read.
      fd = UserSecret::OpenKeyFile(name);
    } catch (...) {
      sodium_free(FKey);
      throw;
    }
    const ssize_t got = ::read(fd, FKey, crypto_sign_SECRETKEYBYTES + 1);
    ::close(fd);
    if (got != ssize_t(crypto_sign_SECRETKEYBYTES)) {
      sodium_free(FKey);
      throw Exception(QStringLiteral("站点签名密钥文件已损坏：%1").arg(name));
    }
  }
  ~TSecretKey() { sodium_free(FKey); }  // zeroes it
  TSecretKey(const TSecretKey &) = delete;
  TSecretKey &operator=(const TSecretKey &) = delete;
  const unsigned char *Data() const { return FKey; }

private:
  unsigned char *FKey = nullptr;
};

}  // namespace

bool IsStationId(const QString &stationId) {
  static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
  return form.match(stationId).hasMatch();
}

QString KeyFileName(const QString &stationId) {
  return UserSecret::KeyFolder() + QStringLiteral("/station-%1.sign").arg(stationId);
}

QByteArray Create(const QString &stationId) {
  CheckId(stationId);
  InitSodium();
  const QString name = KeyFileName(stationId);
  const QByteArray path = QFile::encodeName(name);
  struct stat st {};
  // lstat, so that a dangling link counts as present: no key is made through it, and PublicKey
  // then refuses it.
  if (::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
    if (!QDir().mkpath(UserSecret::KeyFolder()))
      throw Exception(QStringLiteral("无法创建密钥文件夹：%1").arg(UserSecret::KeyFolder()));
    ::chmod(QFile::encodeName(UserSecret::KeyFolder()).constData(), 0700);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    auto *sk = static_cast<unsigned char *>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
    if (!sk) throw Exception(QStringLiteral("无法分配密钥内存"));
    crypto_sign_keypair(pk, sk);
    // O_EXCL and 0600: never readable by others, and of two makers only one wins.
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      const ssize_t written = ::write(out, sk, crypto_sign_SECRETKEYBYTES);
      const bool synced = ::fsync(out) == 0;
      ::close(out);
      sodium_free(sk);
      // A partly written file is removed; left there, it would keep a later Create from making a
      // key.
      if (written != ssize_t(crypto_sign_SECRETKEYBYTES) || !synced) {
        ::unlink(path.constData());
        throw Exception(QStringLiteral("无法写入站点签名密钥文件：%1").arg(name));
      }
    } else {
      // Saved at once, because sodium_free may change errno. EEXIST is no failure: another program
      // made the key first, and that one is used.
      const int error = errno;
      sodium_free(sk);
      if (error != EEXIST)
        throw Exception(QStringLiteral("无法创建站点签名密钥文件%1：%2").arg(name, QString::fromLocal8Bit(std::strerror(error))));
    }
  }
  // Read back from the file instead of taken from pk, so the answer matches the stored key even
  // when another maker won.
  return PublicKey(stationId);
}

QByteArray PublicKey(const QString &stationId) {
  CheckId(stationId);
  InitSodium();
  const TSecretKey key(stationId);
  QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(pk.data()), key.Data());
  return pk;
}

QByteArray Sign(const QString &stationId, const QByteArray &message) { return TSigner(stationId).Sign(message); }

TSigner::TSigner(const QString &stationId) {
  CheckId(stationId);
  InitSodium();
  // Lives only until the constructor ends; the signer keeps its own copy in locked memory.
  const TSecretKey key(stationId);
  FKey = static_cast<unsigned char *>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
  if (!FKey) throw Exception(QStringLiteral("无法分配密钥内存"));
  std::memcpy(FKey, key.Data(), crypto_sign_SECRETKEYBYTES);
}

TSigner::~TSigner() { sodium_free(FKey); }

QByteArray TSigner::Sign(const QByteArray &message) const {
  QByteArray signature(crypto_sign_BYTES, '\0');
  // The length is not asked for: a detached signature always fills the 64 bytes.
  crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       static_cast<unsigned long long>(message.size()), FKey);
  return signature;
}

}  // namespace StationKey
