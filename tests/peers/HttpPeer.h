#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The web server of the "http" fixture (tests/peers/http-peer.sh): Python's http.server over
// a folder the tests fill. Tests running in parallel each serve from a folder of their own.
class THttpPeer {
public:
  // Throws std::runtime_error when the fixture did not start the server.
  THttpPeer();

  // The address of the test's own folder, ending in "/".
  QString FolderUrl() const { return FUrl + FFolderName + QLatin1Char('/'); }
  // The server's root address, ending in "/".
  const QString &RootUrl() const { return FUrl; }
  // Paths on the server that fail: a status page and a request never answered.
  QString StatusUrl(int status) const { return FUrl + QStringLiteral("status/%1/x.jpg").arg(status); }
  QString StallUrl() const { return FUrl + QStringLiteral("stall/x.jpg"); }

  // Writes `bytes` at `relativePath` below the test's folder (folders made as needed) and
  // returns the file's full path.
  QString Put(const QString &relativePath, const QByteArray &bytes) const;
  // Saves `picture` as a JPEG there; what the server hands out is that file.
  QString PutJpeg(const QString &relativePath, const QImage &picture) const;

private:
  QString FUrl;
  QString FFolderName;
  std::unique_ptr<QTemporaryDir> FFolder;
};
