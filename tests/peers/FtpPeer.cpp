/*
 * Describes FTP servers that tests talk to and runs private ones as child processes. A peer is
 * filled from the fixture's environment values and maps remote paths to local ones, so a test can
 * prepare or inspect files without FTP. A private server copies a peer's login, starts the Python
 * script, and replaces port and root once the script prints its ready line.
 */
#include "peers/FtpPeer.h"

#include "peers/TestPeers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

TFtpPeer TFtpPeer::Load(const QString &name) {
  const QHash<QString, QString> env = ReadPeerEnv(name);
  const QString prefix = name == QLatin1String("vsftpd") ? QStringLiteral("VELMORA_VSFTPD_") : QStringLiteral("VELMORA_PYFTPD_");
  TFtpPeer peer;
  peer.Name = name;
  peer.Host = env.value(prefix + QStringLiteral("HOST"));
  peer.Port = env.value(prefix + QStringLiteral("PORT")).toInt();
  peer.User = env.value(prefix + QStringLiteral("USER"));
  peer.Password = env.value(prefix + QStringLiteral("PASSWORD"));
  peer.Root = env.value(prefix + QStringLiteral("ROOT"));
  peer.Writable = env.value(prefix + QStringLiteral("WRITABLE"));
  peer.Owner = env.value(prefix + QStringLiteral("OWNER"));
  peer.ServerScript = env.value(prefix + QStringLiteral("SERVER"));
  // A missing or unreadable port becomes 0 through toInt, so it is caught here as well.
  if (peer.Port <= 0 || peer.Root.isEmpty()) throw std::runtime_error("FTP peer " + name.toStdString() + " has no port or root");
  return peer;
}

// With root "/srv" and remote "/pictures/t1" the joined "/srv//pictures/t1" is cleaned to
// "/srv/pictures/t1".
QString TFtpPeer::LocalPath(const QString &remote) const { return QDir::cleanPath(Root + QLatin1Char('/') + remote); }

QString TFtpPeer::MakeFolder() const {
  const QString remote = Writable + QStringLiteral("/t") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  const QString local = LocalPath(remote);
  if (!QDir().mkpath(local)) throw std::runtime_error("cannot create " + local.toStdString());
  // We create the folder, so a server writing as another user could not write there until it owns
  // it.
  if (!Owner.isEmpty()) {
    const passwd *user = getpwnam(Owner.toLocal8Bit().constData());
    if (!user || chown(QFile::encodeName(local).constData(), user->pw_uid, user->pw_gid) != 0)
      throw std::runtime_error("cannot give " + local.toStdString() + " to " + Owner.toStdString());
  }
  return remote;
}

TOwnFtpServer::TOwnFtpServer(const TFtpPeer &pyftpdlib, const QStringList &extra, const QString &root, int port)
    : FProcess(std::make_unique<QProcess>()), FPeer(pyftpdlib) {
  if (pyftpdlib.ServerScript.isEmpty()) throw std::runtime_error("no pyftpdlib server script");
  QString folder = root;
  if (folder.isEmpty()) {
    QTemporaryDir dir;
    // The QTemporaryDir object ends with this block, while the folder must outlast it. FTempRoot
    // is set only here, so the destructor never deletes a folder the caller passed in.
    dir.setAutoRemove(false);
    folder = FTempRoot = dir.path();
  }
  // Beside the served folder, not in it: "/tmp/x" gives "/tmp/x.password", which keeps it out of
  // the listing and the password off the command line.
  const QString passwordFile = folder + QStringLiteral(".password");
  QFile file(passwordFile);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + passwordFile.toStdString());
  file.write(pyftpdlib.Password.toUtf8());
  file.close();
  QStringList arguments{pyftpdlib.ServerScript, QStringLiteral("--root"), folder, QStringLiteral("--user"), pyftpdlib.User,
                        QStringLiteral("--password-file"), passwordFile, QStringLiteral("--port"), QString::number(port)};
  arguments += extra;
  FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FProcess->start(QStringLiteral("/usr/bin/python3"), arguments);
  if (!FProcess->waitForStarted(10000)) throw std::runtime_error("cannot start pyftpdlib");
  QByteArray line;
  while (!line.contains('\n') && FProcess->waitForReadyRead(10000)) line += FProcess->readAll();
  QFile::remove(passwordFile);
  const QList<QByteArray> words = line.trimmed().split(' ');
  if (words.size() < 2 || words[0] != "ready") throw std::runtime_error("pyftpdlib did not start: " + line.toStdString());
  // The reply, such as "ready 40123", carries the real port, which matters when 0 was asked for.
  FPeer.Port = words[1].toInt();
  FPeer.Root = folder;
  FPeer.Writable = QStringLiteral("/");
  // With no owner, MakeFolder skips the change of ownership.
  FPeer.Owner.clear();
}

TOwnFtpServer::~TOwnFtpServer() {
  Stop();
  if (!FTempRoot.isEmpty()) QDir(FTempRoot).removeRecursively();
}

bool TOwnFtpServer::WaitForEnd(int ms) {
  // The state is checked first because waitForFinished returns false for a process that has
  // already ended.
  return FProcess->state() == QProcess::NotRunning || FProcess->waitForFinished(ms);
}

void TOwnFtpServer::Stop() {
  if (FProcess->state() != QProcess::NotRunning) {
    FProcess->kill();
    FProcess->waitForFinished(5000);
  }
}
