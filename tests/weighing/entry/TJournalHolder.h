/*
 * Starts a Python child that takes the lock and reports it on its output; the constructor waits
 * for that word, so a test that goes on can count on the file being locked.
 */
#pragma once

// Another program holding an SQLite file's write lock (BEGIN EXCLUSIVE, Python's sqlite3)
// until it is destroyed.

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

class TJournalHolder {
public:
  explicit TJournalHolder(const QString &file) {
    FProcess.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sqlite3, sys\n"
                                   "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                   "c.execute('BEGIN EXCLUSIVE')\n"
                                   "print('locked', flush=True)\n"
                                   "sys.stdin.read()\n"),
                    file});
    EXPECT_TRUE(FProcess.waitForStarted());
    // The loop also ends when the child exits, for instance because BEGIN EXCLUSIVE failed; the
    // check below then shows its error output.
    while (!FProcess.readAllStandardOutput().contains("locked") && FProcess.state() == QProcess::Running)
      FProcess.waitForReadyRead(5000);
    EXPECT_EQ(FProcess.state(), QProcess::Running) << FProcess.readAllStandardError().toStdString();
  }
  ~TJournalHolder() {
    // End of input finishes the child's read, so it exits and its lock goes with it.
    FProcess.closeWriteChannel();
    FProcess.waitForFinished(5000);
  }
  TJournalHolder(const TJournalHolder &) = delete;
  TJournalHolder &operator=(const TJournalHolder &) = delete;

private:
  QProcess FProcess;
};
