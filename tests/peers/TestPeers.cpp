/*
 * Gives tests what they need to reach servers outside the test process. ReadPeerEnv loads the
 * name=value settings of one peer from a file under VELMORA_PEERS_DIR, and RestartablePort picks a
 * loopback port by trying to bind it. Neither keeps state between calls.
 */
#include "peers/TestPeers.h"

#include <QDir>
#include <QFile>

#include <QRandomGenerator>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // Splits at the first '=', so URL=a=b gives URL the value a=b; a line without '=' or with
    // nothing before it is dropped.
    if (eq > 0) values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
  }
  return values;
}

int RestartablePort() {
  QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
  const int low = range.open(QIODevice::ReadOnly) ? range.readAll().simplified().split(' ').value(0).toInt() : 0;
  // An unreadable range parses as 0 and also ends here. Past this check at least 1001 ports, 10000
  // to low - 1, can be drawn.
  if (low <= 11000) return 0;
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int port = QRandomGenerator::global()->bounded(10000, low);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}
