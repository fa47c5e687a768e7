/*
 * Runs the camera simulator as a child process, gives each test station a home folder of its own
 * and counts open TCP connections. The constructor starts the program and reads its port from the
 * first line of output; SetPlate then talks to it over the same pipes, and the destructor ends it.
 * Problems at the start are recorded as test failures, not thrown, so the object exists even
 * without a running simulator.
 */
#include "TCameraSimProcess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

QString TCameraSimProcess::BinaryPath(const QString &name) {
  const QString folder = qEnvironmentVariable("VELMORA_BIN_DIR");
  return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

TCameraSimProcess::TCameraSimProcess(const QStringList &options) : FProcess(std::make_unique<QProcess>()) {
  const QString program = BinaryPath(QStringLiteral("velmora-camera-sim"));
  if (program.isEmpty() || !QFile::exists(program)) {
    ADD_FAILURE() << "velmora-camera-sim not found (VELMORA_BIN_DIR=" << qPrintable(qEnvironmentVariable("VELMORA_BIN_DIR")) << ")";
    return;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VELMORA_CAMERA_SIM_PASSWORD"), QLatin1String(Password));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  FProcess->setProcessEnvironment(environment);
  // Errors go straight to the test's own output, which leaves only the port and the answers in the
  // pipe that is parsed here.
  FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FProcess->start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--user"), QLatin1String(User)} + options);
  if (!FProcess->waitForStarted(10000)) {
    ADD_FAILURE() << "velmora-camera-sim did not start: " << qPrintable(FProcess->errorString());
    return;
  }
  // A line may arrive in pieces, so this waits for a whole one. If the program ends or stays
  // silent for 10 s, the line does not parse as a port and is reported below.
  while (!FProcess->canReadLine() && FProcess->waitForReadyRead(10000)) {
  }
  const QByteArray line = FProcess->readLine().trimmed();
  bool ok = false;
  const uint port = line.toUInt(&ok);
  if (!ok || port == 0 || port > 65535) {
    ADD_FAILURE() << "velmora-camera-sim printed no port: '" << line.constData() << "'";
    return;
  }
  FPort = static_cast<quint16>(port);
}

// The simulator confirms a plate by repeating the command. Other lines are read and dropped, and
// after 50 waits of 100 ms, about five seconds, the answer is false.
bool TCameraSimProcess::SetPlate(const QString &plate) {
  const QByteArray line = "plate " + plate.toUtf8();
  FProcess->write(line + '\n');
  FProcess->waitForBytesWritten(1000);
  for (int waits = 0; waits < 50; ++waits) {
    while (FProcess->canReadLine())
      if (FProcess->readLine().trimmed() == line.trimmed())
        return true;
    FProcess->waitForReadyRead(100);
  }
  return false;
}

TCameraSimProcess::~TCameraSimProcess() {
  // The process may never have started, as the constructor can return early.
  if (FProcess->state() != QProcess::NotRunning) {
    FProcess->terminate();
    if (!FProcess->waitForFinished(5000)) {
      FProcess->kill();
      FProcess->waitForFinished(5000);
    }
  }
}

// The flag is needed beside the old value, because qgetenv returns an empty array both for an
// unset variable and for an empty one.
TTemporaryStation::TTemporaryStation()
    : FPreviousHome(qgetenv("VELMORA_HOME")), FHadHome(qEnvironmentVariableIsSet("VELMORA_HOME")) {
  EXPECT_TRUE(FFolder.isValid());
  qputenv("VELMORA_HOME", QFile::encodeName(FFolder.path()));
}

TTemporaryStation::~TTemporaryStation() {
  if (FHadHome)
    qputenv("VELMORA_HOME", FPreviousHome);
  else
    qunsetenv("VELMORA_HOME");
}

void TTemporaryStation::WriteFile(const QString &name, const QByteArray &content) const {
  QFile file(FilePath(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// Counts by remote port, so the simulator's own end of a connection, where that port is the local
// one, is not counted as well.
int EstablishedTo(quint16 port) {
  int count = 0;
  for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly))
      continue;
    for (const QByteArray &line : file.readAll().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      // Drops the heading and the empty last line, which have no address with a colon in the third
      // column.
      if (fields.size() < 4 || !fields[2].contains(':'))
        continue;
      // The port is in hex after the last colon: 1F90 is 8080. State 01 in the next column is an
      // established connection.
      const uint remotePort = fields[2].split(':').last().toUInt(nullptr, 16);
      if (remotePort == port && fields[3] == "01")
        ++count;
    }
  }
  return count;
}

