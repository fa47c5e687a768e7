// velmora-admin picture-computer end to end on an SQLite station database, run as an
// operator runs it: the password on standard input, the phrase from the environment or
// the station settings file.
#include "common/Des.h"
#include "common/md5.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Passed to the program whole, braces included. The tests hash the same text to get the key they
// decrypt with, so both sides must use this one constant.
const QString kPhrase = QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}");

// Status stays -1 for a run that did not end normally, so a crash cannot pass for the orderly
// refusal that the tests expect as status 1.
struct TRun {
  int Status = -1;
  QString Out, Err;
};

// gtest builds a new fixture for each test, so each starts with its own home directory and a
// freshly initialised database. Rows carry over between Admin calls of one test, not between
// tests.
class PictureComputer : public testing::Test {
protected:
  // Starts from the real environment, which the child process needs to run, but takes out the
  // station's own variables so that settings on the developer's machine cannot change a result.
  // The database must be initialised before any other command is tried.
  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    FEnv = QProcessEnvironment::systemEnvironment();
    FEnv.remove(QStringLiteral("VELMORA_SETTINGS_KEY"));
    FEnv.remove(QStringLiteral("VELMORA_HOME"));
    FEnv.insert(QStringLiteral("VELMORA_SETTINGS_KEY"), kPhrase);
    ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
  }

  // Runs the program once, to its end. Nothing is kept in memory between calls: what a later call
  // sees comes from the home directory, the database file and FEnv as it stands at that moment. A
  // test that changes FEnv therefore affects its next call.
  TRun Admin(const QStringList &arguments, const QByteArray &input = {}) {
    QProcess p;
    p.setProcessEnvironment(FEnv);
    p.setWorkingDirectory(FHome.path());
    // VELMORA_BIN_DIR is read from the test's own environment, not from FEnv. The home and
    // database options go before the command and its arguments.
    p.start(QDir(qEnvironmentVariable("VELMORA_BIN_DIR")).filePath(QStringLiteral("velmora-admin")),
            QStringList{QStringLiteral("--home"), FHome.path(), QStringLiteral("--db"),
                        QStringLiteral("sqlite:") + FHome.filePath(QStringLiteral("station.db"))} +
                arguments);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns a TRun.
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    // Ends standard input once the bytes are written. Without it a program that reads to the end
    // of its input would wait until the time limit; with empty input it meets the end at once.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }

  // Adds a computer with fixed FTP settings, so that a test names only what it cares about. The
  // password is the raw text for standard input, with its line end. The extra options come last,
  // so an option such as --ftp-port may be given a second time after the valid one.
  TRun Add(const QString &id, const QString &name, const QByteArray &password, QStringList extra = {}) {
    return Admin(QStringList{QStringLiteral("picture-computer"), QStringLiteral("add"), QStringLiteral("--name"),
                             name, QStringLiteral("--id"), id, QStringLiteral("--ftp-host"),
                             QStringLiteral("ftp.station.local"), QStringLiteral("--ftp-user"),
                             QStringLiteral("上传用户"), QStringLiteral("--ftp-port"), QStringLiteral("2121"),
                             QStringLiteral("--ftp-max-size"), QStringLiteral("30"), QStringLiteral("--ftp-dir"),
                             QStringLiteral("/pictures/地磅")} +
                     extra,
                 password);
  }

  // The stored row of one picture computer, column name -> value, read with the sql command.
  QMap<QString, QString> StoredRow(const QString &id) {
    // The ID is pasted into the SQL as it is, so the caller must double any quote in it: the ID
    // x'1 is asked for as x''1.
    const TRun run = Admin({QStringLiteral("sql"),
                            QStringLiteral("select * from TAB_Pic_Computer where COMPUTER_ID = '%1'").arg(id)});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QMap<QString, QString> row;
    // The output is read as one line of column names and one line of values. Any other number of
    // lines gives an empty map, which the tests take to mean that the row is not there; the status
    // check above keeps a failed query from passing for that unnoticed.
    if (lines.size() != 2) return row;
    const QStringList names = lines[0].split(QLatin1Char('\t')), values = lines[1].split(QLatin1Char('\t'));
    // The names are put in upper case so that lookups do not depend on the case the database
    // reports. Empty cells are kept by the split, which holds each value under its own column.
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i) row.insert(names[i].toUpper(), values[i]);
    return row;
  }

  // An ASSERT that fails here leaves only this helper; the calling test is marked as failed but
  // runs on.
  void WriteStationIni(const QByteArray &text) {
    QFile ini(FHome.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Access is narrowed to the owner before the phrase is written, not after. The file is flushed
    // and closed when ini goes out of scope, so the next Admin call finds it complete.
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write(text);
  }

  // Removes the directory, with the database and any settings file in it, when the test ends.
  QTemporaryDir FHome;
  QProcessEnvironment FEnv;
};

TEST_F(PictureComputer, AddStoresFtpSettingsThatDecryptUnderTheSettingsKey) {
  // The password mixes dollar signs, a space, Chinese characters and a quote, to show that none of
  // them is altered on the way. The line end only finishes the input: the expected value below is
  // without it.
  const TRun add = Add(QStringLiteral("7"), QStringLiteral("南区图片服务器"), "pa$$ 密码'x\n");
  ASSERT_EQ(add.Status, 0) << add.Err.toStdString();

  const QMap<QString, QString> row = StoredRow(QStringLiteral("7"));
  ASSERT_FALSE(row.isEmpty());
  EXPECT_EQ(row.value(QStringLiteral("COMPUTER_NAME")), QStringLiteral("南区图片服务器"));
  // Add gave no --in-use option, so this is the default.
  EXPECT_EQ(row.value(QStringLiteral("BL_USER")), QStringLiteral("1"));
  // Derived here independently of the admin: the MD5 text of the phrase is the key text.
  const QString keyText = FormatMd5Hex(ComputeMd5(kPhrase));
  // A DES block is 8 bytes, or 16 hex digits, so a stored value must be one or more whole blocks
  // in upper case. A port kept in the clear as 2121 has four digits and fails.
  const QRegularExpression hexText(QStringLiteral("^([0-9A-F]{16})+$"));
  const QMap<QString, QString> expected{{QStringLiteral("FTPADDRESS"), QStringLiteral("ftp.station.local")},
                                        {QStringLiteral("FTPUSER"), QStringLiteral("上传用户")},
                                        {QStringLiteral("FTPPASSWORD"), QStringLiteral("pa$$ 密码'x")},
                                        {QStringLiteral("FTPPORT"), QStringLiteral("2121")},
                                        {QStringLiteral("FTPMAXFILESIZE"), QStringLiteral("30")},
                                        {QStringLiteral("FTPDIR"), QStringLiteral("/pictures/地磅")}};
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QString stored = row.value(it.key());
    EXPECT_TRUE(hexText.match(stored).hasMatch()) << stored.toStdString();
    EXPECT_EQ(DecryptFromHex(stored, keyText), it.value());
  }

  const TRun list = Admin({QStringLiteral("picture-computer"), QStringLiteral("list")});
  ASSERT_EQ(list.Status, 0) << list.Err.toStdString();
  // The list decrypts the settings but masks the password. The nine characters of this one appear
  // as eight asterisks, so the mask does not give the length away.
  EXPECT_TRUE(list.Out.contains(QStringLiteral("7\t南区图片服务器\t1\tftp.station.local\t上传用户\t********\t2121\t30\t/pictures/地磅\n")))
      << list.Out.toStdString();
  // Both outputs are searched for the end of the password, since a message on the error stream
  // would expose it just as well.
  EXPECT_FALSE(list.Out.contains(QStringLiteral("密码'x")));
  EXPECT_FALSE(list.Err.contains(QStringLiteral("密码'x")));
}

// Rows stored under one phrase and listed under another: DES yields bytes either way, so
// the list must say the settings cannot be read rather than print them.
TEST_F(PictureComputer, ListUnderAnotherPhraseSaysTheSettingsCannotBeRead) {
  // Row 7 is stored under the fixture's phrase and row 8 under the one set next, so the list
  // below, run with the second phrase, meets one row it cannot read and one it can.
  ASSERT_EQ(Add(QStringLiteral("7"), QStringLiteral("南区"), "secret\n").Status, 0);
  FEnv.insert(QStringLiteral("VELMORA_SETTINGS_KEY"), QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
  ASSERT_EQ(Add(QStringLiteral("8"), QStringLiteral("北区"), "other\n").Status, 0);
  const TRun list = Admin({QStringLiteral("picture-computer"), QStringLiteral("list")});
  EXPECT_EQ(list.Status, 1);
  const QString unreadable = QStringLiteral("<无法用此密钥读取>");
  QStringList cells;
  // The six cells are address, user, password, port, size limit and folder. The password cell says
  // so too, in place of its usual mask.
  for (int i = 0; i < 6; ++i) cells << unreadable;
  EXPECT_TRUE(list.Out.contains(QStringLiteral("7\t南区\t1\t") + cells.join(QLatin1Char('\t')) + QLatin1Char('\n')))
      << list.Out.toStdString();
  // One unreadable row must not hide the others, though the status is still 1. The count in the
  // message is of computers, 1 here, not of the six cells.
  EXPECT_TRUE(list.Out.contains(QStringLiteral("8\t北区\t1\tftp.station.local\t")));
  EXPECT_TRUE(list.Err.contains(QStringLiteral("1 台图片服务器的 FTP 设置无法用当前的设置密钥短语读取"))) << list.Err.toStdString();
  EXPECT_FALSE(list.Out.contains(QStringLiteral("\\x"))) << list.Out.toStdString();
}

TEST_F(PictureComputer, PhraseFromTheStationSettingsFile) {
  // With the variable gone, the settings file is the only source left for the phrase.
  FEnv.remove(QStringLiteral("VELMORA_SETTINGS_KEY"));
  WriteStationIni(QStringLiteral("[Upload]\nSettingsKey=%1\n").arg(kPhrase).toUtf8());
  const TRun add = Add(QStringLiteral("8"), QStringLiteral("备用"), "secret\n", {QStringLiteral("--in-use"), QStringLiteral("0")});
  ASSERT_EQ(add.Status, 0) << add.Err.toStdString();
  const QMap<QString, QString> row = StoredRow(QStringLiteral("8"));
  EXPECT_EQ(row.value(QStringLiteral("BL_USER")), QStringLiteral("0"));
  // Decrypting with the key made from kPhrase shows that the file's phrase leads to the same key
  // as the one from the environment.
  EXPECT_EQ(DecryptFromHex(row.value(QStringLiteral("FTPPASSWORD")), FormatMd5Hex(ComputeMd5(kPhrase))),
            QStringLiteral("secret"));
}

// The variable is removed and no settings file is written. The refusal has to name the variable
// the operator can set, and listing fails as well because it needs the same key.
TEST_F(PictureComputer, WithoutAPhraseNothingIsStored) {
  FEnv.remove(QStringLiteral("VELMORA_SETTINGS_KEY"));
  const TRun add = Add(QStringLiteral("9"), QStringLiteral("无密钥"), "secret\n");
  EXPECT_EQ(add.Status, 1);
  EXPECT_TRUE(add.Err.contains(QStringLiteral("VELMORA_SETTINGS_KEY"))) << add.Err.toStdString();
  // StoredRow expects status 0 here too, so the sql command has to work without a phrase.
  EXPECT_TRUE(StoredRow(QStringLiteral("9")).isEmpty());
  EXPECT_EQ(Admin({QStringLiteral("picture-computer"), QStringLiteral("list")}).Status, 1);
}

TEST_F(PictureComputer, RefusesBadInputAndKeepsTextsAsTyped) {
  // Wrong or missing options, a password on the command line, no password at all.
  EXPECT_EQ(Add(QStringLiteral("1"), QStringLiteral("a"), "p\n", {QStringLiteral("--ftp-port"), QStringLiteral("x")}).Status, 1);
  EXPECT_EQ(Add(QStringLiteral("1"), QStringLiteral("a"), "p\n", {QStringLiteral("--password"), QStringLiteral("p")}).Status, 1);
  EXPECT_EQ(Add(QStringLiteral("1"), QStringLiteral("a"), "p\n", {QStringLiteral("--in-use"), QStringLiteral("2")}).Status, 1);
  // No bytes at all, not even a line end: the program meets the end of its input at once.
  EXPECT_EQ(Add(QStringLiteral("1"), QStringLiteral("a"), QByteArray()).Status, 1);
  EXPECT_EQ(Admin({QStringLiteral("picture-computer"), QStringLiteral("add"), QStringLiteral("--id"), QStringLiteral("1")}, "p\n").Status, 1);
  // The five refused calls above all use ID 1, so this one lookup covers them together.
  EXPECT_TRUE(StoredRow(QStringLiteral("1")).isEmpty());

  // Quotes and SQL in a value are stored as text, not run.
  const QString name = QStringLiteral("O'Brien'); drop table TAB_Pic_Computer; --");
  ASSERT_EQ(Add(QStringLiteral("x'1"), name, "p\n").Status, 0);
  // Finding the row proves both that the name came through unchanged and that the table is still
  // there.
  EXPECT_EQ(StoredRow(QStringLiteral("x''1")).value(QStringLiteral("COMPUTER_NAME")), name);
  EXPECT_EQ(Add(QStringLiteral("x'1"), QStringLiteral("again"), "p\n").Status, 1);  // the ID is taken
}

TEST_F(PictureComputer, TextsTheLegacyCodePageCannotHoldAreRefused) {
  // Enciphered as GBK bytes, the emoji would have become "?" and decrypted as "pass?word".
  const TRun password = Add(QStringLiteral("1"), QStringLiteral("一号"), "pass\xF0\x9F\x98\x80word\n");
  // The four escaped bytes in the password are the UTF-8 form of U+1F600. The message must name
  // the field and the character, so that the operator can find what to retype.
  EXPECT_EQ(password.Status, 1);
  EXPECT_TRUE(password.Err.contains(QStringLiteral("FTP_PASSWORD"))) << password.Err.toStdString();
  EXPECT_TRUE(password.Err.contains(QStringLiteral("U+1F600"))) << password.Err.toStdString();
  // The scale sign U+2696 is no GBK character either.
  const TRun folder = Admin(
      {QStringLiteral("picture-computer"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("一号"),
       QStringLiteral("--id"), QStringLiteral("1"), QStringLiteral("--ftp-host"), QStringLiteral("ftp.station.local"),
       QStringLiteral("--ftp-user"), QStringLiteral("u"), QStringLiteral("--ftp-port"), QStringLiteral("21"),
       QStringLiteral("--ftp-max-size"), QStringLiteral("30"), QStringLiteral("--ftp-dir"), QStringLiteral("/图片/⚖")},
      "p\n");
  // The command is spelled out because Add always passes its own folder. All else in it is valid,
  // so the folder alone can cause the refusal.
  EXPECT_EQ(folder.Status, 1);
  EXPECT_TRUE(folder.Err.contains(QStringLiteral("FTP_DIR"))) << folder.Err.toStdString();
  EXPECT_TRUE(StoredRow(QStringLiteral("1")).isEmpty());

  // The phrase is held to the same rule as the values. The password p is harmless, so U+1F511 in
  // the message can only come from the phrase.
  FEnv.insert(QStringLiteral("VELMORA_SETTINGS_KEY"), QStringLiteral("{密钥🔑}"));
  const TRun phrase = Add(QStringLiteral("1"), QStringLiteral("一号"), "p\n");
  EXPECT_EQ(phrase.Status, 1);
  EXPECT_TRUE(phrase.Err.contains(QStringLiteral("U+1F511"))) << phrase.Err.toStdString();
  EXPECT_TRUE(StoredRow(QStringLiteral("1")).isEmpty());
}

// The second row shows that the deletion is tied to the ID. Removing the same ID again must give
// status 1, so a mistyped ID does not look like a success.
TEST_F(PictureComputer, RemoveDeletesOnlyThatRow) {
  ASSERT_EQ(Add(QStringLiteral("1"), QStringLiteral("one"), "p\n").Status, 0);
  ASSERT_EQ(Add(QStringLiteral("2"), QStringLiteral("two"), "p\n").Status, 0);
  const TRun remove = Admin({QStringLiteral("picture-computer"), QStringLiteral("remove"), QStringLiteral("--id"), QStringLiteral("1")});
  EXPECT_EQ(remove.Status, 0) << remove.Err.toStdString();
  EXPECT_TRUE(StoredRow(QStringLiteral("1")).isEmpty());
  EXPECT_FALSE(StoredRow(QStringLiteral("2")).isEmpty());
  EXPECT_EQ(Admin({QStringLiteral("picture-computer"), QStringLiteral("remove"), QStringLiteral("--id"), QStringLiteral("1")}).Status, 1);
}

// The demo password comes from its own variable, while the key still comes from the fixture's
// phrase. The seeded computer is expected under ID 1.
TEST_F(PictureComputer, DemoSeedAddsADecryptablePictureComputer) {
  FEnv.insert(QStringLiteral("VELMORA_DEMO_FTP_PASSWORD"), QStringLiteral("demo-pass"));
  const TRun seed = Admin({QStringLiteral("seed"), QStringLiteral("--demo")});
  ASSERT_EQ(seed.Status, 0) << seed.Err.toStdString();
  const QMap<QString, QString> row = StoredRow(QStringLiteral("1"));
  const QString keyText = FormatMd5Hex(ComputeMd5(kPhrase));
  EXPECT_EQ(DecryptFromHex(row.value(QStringLiteral("FTPADDRESS")), keyText), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(DecryptFromHex(row.value(QStringLiteral("FTPPASSWORD")), keyText), QStringLiteral("demo-pass"));
  EXPECT_EQ(Admin({QStringLiteral("seed"), QStringLiteral("--demo")}).Status, 0);  // seeding twice adds nothing
}

}  // namespace
