#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// velmora-camera-sim, started for one test and stopped with it. A simulator that cannot
// be started fails the test.
class TCameraSimProcess {
public:
  static constexpr const char *User = "admin";
  static constexpr const char *Password = "sim-pass-7Q";

  // options: the simulator's own (--auth, --channels, --slow, ...); the password goes in
  // through the environment.
  explicit TCameraSimProcess(const QStringList &options = {});
  ~TCameraSimProcess();

  bool IsRunning() const { return FPort != 0; }
  quint16 Port() const { return FPort; }
  // Puts another plate in the scene ("" for none); returns once the simulator shows it.
  bool SetPlate(const QString &plate);

  static QString BinaryPath(const QString &name);  // a built program in VELMORA_BIN_DIR

private:
  std::unique_ptr<QProcess> FProcess;
  quint16 FPort = 0;
};

// Connections from this process to `port` on loopback that are still established.
int EstablishedTo(quint16 port);

// A temporary station folder (VELMORA_HOME) for one test.
class TTemporaryStation {
public:
  TTemporaryStation();
  ~TTemporaryStation();
  QString Path() const { return FFolder.path(); }
  QString FilePath(const QString &name) const { return FFolder.filePath(name); }
  void WriteFile(const QString &name, const QByteArray &content) const;

private:
  QTemporaryDir FFolder;
  QByteArray FPreviousHome;
  bool FHadHome;
};
