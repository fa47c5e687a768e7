/*
 * Gives each test its own folder under the web server's root and writes files there for the server
 * to hand out. The constructor reads the server's address and root from the fixture, and the
 * folder's name then forms part of the test's URLs.
 */
#include "peers/HttpPeer.h"

#include "peers/TestPeers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

THttpPeer::THttpPeer() {
  const QHash<QString, QString> env = ReadPeerEnv(QStringLiteral("http"));
  FUrl = env.value(QStringLiteral("VELMORA_HTTP_URL"));
  const QString root = env.value(QStringLiteral("VELMORA_HTTP_ROOT"));
  if (FUrl.isEmpty() || root.isEmpty()) throw std::runtime_error("http.env lacks VELMORA_HTTP_URL or _ROOT");
  // QTemporaryDir replaces the XXXXXX with unique characters and deletes the folder along with
  // this object.
  FFolder = std::make_unique<QTemporaryDir>(QDir(root).filePath(QStringLiteral("t-XXXXXX")));
  if (!FFolder->isValid()) throw std::runtime_error("cannot make a folder in the web server's root");
  // The server runs as we do and reads what we write.
  QFile::setPermissions(FFolder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  FFolderName = QFileInfo(FFolder->path()).fileName();
}

QString THttpPeer::Put(const QString &relativePath, const QByteArray &bytes) const {
  const QString path = QDir(FFolder->path()).filePath(relativePath);
  if (!QDir().mkpath(QFileInfo(path).path())) throw std::runtime_error("cannot make " + path.toStdString());
  QFile file(path);
  // A short write counts as a failure too, so a test never serves a cut file unnoticed.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
  return path;
}

// Encoded in memory first, so a failed encoding leaves no file behind.
QString THttpPeer::PutJpeg(const QString &relativePath, const QImage &picture) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "JPG", 95)) throw std::runtime_error("cannot encode a JPEG");
  return Put(relativePath, bytes);
}
