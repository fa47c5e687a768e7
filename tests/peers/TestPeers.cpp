#include "peers/TestPeers.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

QHash<QString, QString> ReadPeerEnv(const QString &name) {
  const QString dir = qEnvironmentVariable("VELMORA_PEERS_DIR");
  if (dir.isEmpty()) throw std::runtime_error("VELMORA_PEERS_DIR is not set: run the test through ctest");
  QFile file(QDir(dir).filePath(name + QStringLiteral(".env")));
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("test peer '" + name.toStdString() + "' is not running (no " + file.fileName().toStdString() + ")");
  QHash<QString, QString> values;
  for (const QByteArray &line : file.readAll().split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
  }
  return values;
}
