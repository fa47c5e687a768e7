#include "platform/ini/TIniFile.h"

#include "platform/base/Exception.h"
#include "platform/text/GbkCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
  QString PathOf(const QString &name) const { return FDir.filePath(name); }

  QString Write(const QString &name, const QByteArray &bytes) const {
    QFile f(PathOf(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return PathOf(name);
  }

  QByteArray Bytes(const QString &name) const {
    QFile f(PathOf(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  QTemporaryDir FDir;
};

const QByteArray KSample =
    "; station settings\r\n"
    "[ElectronicWeigh]\r\n"
    "IntervalTime = 500\r\n"
    "start==\r\n"
    "Quoted=\" x \"\r\n"
    "intervaltime=900\r\n"
    "; trailing comment of the section\r\n"
    "\r\n"
    "[serialport]\r\n"
    "Device=/dev/ttyUSB0\r\n"
    "[SerialPort]\r\n"
    "Device=/dev/other\r\n";

}  // namespace

TEST_F(IniFileTest, NamesIgnoreCaseAndTheFirstDuplicateWins) {
  TIniFile ini(Write(QStringLiteral("a.ini"), KSample));
  EXPECT_EQ(ini.ReadString(QStringLiteral("electronicweigh"), QStringLiteral("INTERVALTIME"), {}),
            QStringLiteral("500"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("ElectronicWeigh"), QStringLiteral("Start"), {}),
            QStringLiteral("="));
  EXPECT_EQ(ini.ReadString(QStringLiteral("ElectronicWeigh"), QStringLiteral("Quoted"), {}),
            QStringLiteral(" x "));
  EXPECT_EQ(ini.ReadString(QStringLiteral("SERIALPORT"), QStringLiteral("device"), {}),
            QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Nope"), QStringLiteral("Device"), QStringLiteral("d")),
            QStringLiteral("d"));
  EXPECT_TRUE(ini.SectionExists(QStringLiteral("SerialPort")));
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("station settings")));
  EXPECT_EQ(ini.ReadSections(), QStringList({QStringLiteral("ElectronicWeigh"), QStringLiteral("serialport")}));
  EXPECT_EQ(ini.ReadSection(QStringLiteral("electronicweigh")),
            QStringList({QStringLiteral("IntervalTime"), QStringLiteral("start"), QStringLiteral("Quoted")}));
}

TEST_F(IniFileTest, IntegersFallBackToTheDefault) {
  struct TCase {
    const char *Text;
    int Expected;
  };
  const TCase cases[] = {
      {"12", 12},   {"  -7  ", -7}, {"+3", 3},        {"$1F", 31},  {"0x1f", 31},
      {"12abc", 99}, {"abc", 99},   {"", 99},         {"1.5", 99},  {"9999999999", 99},
      {"-", 99},    {"0x", 99},     {"2147483647", 2147483647}, {"1 2", 99}, {"１２", 99},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    TIniFile ini(Write(QStringLiteral("i.ini"), QByteArray("[S]\nV=") + c.Text + "\n"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("V"), 99), c.Expected);
  }
  TIniFile ini(PathOf(QStringLiteral("i.ini")));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Missing"), 5), 5);
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Missing"), true));
}

TEST_F(IniFileTest, WritesKeepEverythingElse) {
  const QString path = Write(QStringLiteral("w.ini"), KSample);
  TIniFile ini(path);
  ini.WriteInteger(QStringLiteral("ELECTRONICWEIGH"), QStringLiteral("intervaltime"), 250);
  ini.WriteString(QStringLiteral("ElectronicWeigh"), QStringLiteral("HEX"), QStringLiteral("1"));
  ini.WriteString(QStringLiteral("New"), QStringLiteral("Padded"), QStringLiteral(" p "));
  ini.DeleteKey(QStringLiteral("SerialPort"), QStringLiteral("DEVICE"));
  const QByteArray expected =
      "; station settings\r\n"
      "[ElectronicWeigh]\r\n"
      "IntervalTime=250\r\n"
      "start==\r\n"
      "Quoted=\" x \"\r\n"
      "intervaltime=900\r\n"
      "HEX=1\r\n"
      "; trailing comment of the section\r\n"
      "\r\n"
      "[serialport]\r\n"
      "[SerialPort]\r\n"
      "Device=/dev/other\r\n"
      "\r\n"
      "[New]\r\n"
      "Padded=\" p \"\r\n";
  EXPECT_EQ(Bytes(QStringLiteral("w.ini")), expected);

  TIniFile again(path);
  EXPECT_EQ(again.ReadString(QStringLiteral("new"), QStringLiteral("padded"), {}), QStringLiteral(" p "));
  // Erasing the first copy of a duplicated section must not uncover the second.
  again.EraseSection(QStringLiteral("SERIALPORT"));
  EXPECT_FALSE(again.SectionExists(QStringLiteral("SerialPort")));
  EXPECT_FALSE(TIniFile(path).SectionExists(QStringLiteral("SerialPort")));
  EXPECT_TRUE(TIniFile(path).SectionExists(QStringLiteral("New")));
}

TEST_F(IniFileTest, GbkFilesAreReadAndStayGbkWhileTheyFit) {
  // "[站点]\n名称=地磅\n" in GBK.
  const QByteArray gbk = GbkCodec::FromUnicode(QString::fromUtf8("[站点]\n名称=地磅\n"));
  ASSERT_FALSE(GbkCodec::IsValidUtf8(gbk));
  const QString path = Write(QStringLiteral("g.ini"), gbk);
  TIniFile ini(path);
  EXPECT_TRUE(ini.IsGbk());
  EXPECT_EQ(ini.ReadString(QString::fromUtf8("站点"), QString::fromUtf8("名称"), {}), QString::fromUtf8("地磅"));

  ini.WriteString(QString::fromUtf8("站点"), QStringLiteral("Code"), QString::fromUtf8("称重"));
  EXPECT_EQ(Bytes(QStringLiteral("g.ini")),
            GbkCodec::FromUnicode(QString::fromUtf8("; charset=GBK\n[站点]\n名称=地磅\nCode=称重\n")));

  // A character GBK cannot hold turns the file into UTF-8 rather than into "?".
  ini.WriteString(QString::fromUtf8("站点"), QStringLiteral("Mark"), QString::fromUtf8("😀"));
  EXPECT_FALSE(ini.IsGbk());
  EXPECT_EQ(Bytes(QStringLiteral("g.ini")), QString::fromUtf8("[站点]\n名称=地磅\nCode=称重\nMark=😀\n").toUtf8());
  EXPECT_EQ(TIniFile(path).ReadString(QString::fromUtf8("站点"), QStringLiteral("Mark"), {}), QString::fromUtf8("😀"));
}

TEST_F(IniFileTest, AGbkFileStaysGbkWhenWhatIsLeftLooksLikeUtf8) {
  // The GBK bytes of 专业 are valid UTF-8; those of 广州天河站 are not.
  const QByteArray gbk = GbkCodec::FromUnicode(QString::fromUtf8("[Station]\nSite=广州天河站\nCompany=专业\n"));
  ASSERT_FALSE(GbkCodec::IsValidUtf8(gbk));
  ASSERT_TRUE(GbkCodec::IsValidUtf8(GbkCodec::FromUnicode(QString::fromUtf8("Company=专业\n"))));
  const QString path = Write(QStringLiteral("g.ini"), gbk);
  TIniFile(path).WriteString(QStringLiteral("Station"), QStringLiteral("Site"), QStringLiteral("ABC"));

  const TIniFile again(path);
  EXPECT_TRUE(again.IsGbk());
  EXPECT_EQ(again.ReadString(QStringLiteral("Station"), QStringLiteral("Company"), {}), QString::fromUtf8("专业"));
  EXPECT_EQ(again.ReadString(QStringLiteral("Station"), QStringLiteral("Site"), {}), QStringLiteral("ABC"));
  EXPECT_EQ(again.ReadSection(QStringLiteral("Station")), (QStringList{QStringLiteral("Site"), QStringLiteral("Company")}));
  // Still GBK for an older installation, which skips the first line as a comment.
  EXPECT_EQ(Bytes(QStringLiteral("g.ini")),
            GbkCodec::FromUnicode(QString::fromUtf8("; charset=GBK\n[Station]\nSite=ABC\nCompany=专业\n")));
  // The line goes when the file turns UTF-8.
  TIniFile(path).WriteString(QStringLiteral("Station"), QStringLiteral("Mark"), QString::fromUtf8("😀"));
  EXPECT_EQ(Bytes(QStringLiteral("g.ini")),
            QString::fromUtf8("[Station]\nSite=ABC\nCompany=专业\nMark=😀\n").toUtf8());
}

TEST_F(IniFileTest, SpacesOfEveryKindAtAValuesEdgesAreKept) {
  const QString path = PathOf(QStringLiteral("s.ini"));
  const QStringList values = {QStringLiteral("\u3000全角空格"), QStringLiteral("尾\u3000"), QStringLiteral("\u00A0nbsp"),
                              QStringLiteral("nbsp\u00A0"),     QStringLiteral("\u2028line"),  QStringLiteral("line\u2029"),
                              QStringLiteral("\u0085next"),     QStringLiteral("next\u0085"),  QStringLiteral("\t tab "),
                              QStringLiteral("\u3000")};
  TIniFile ini(path);
  for (qsizetype i = 0; i < values.size(); ++i)
    ini.WriteString(QStringLiteral("Edges"), QStringLiteral("V%1").arg(i), values[i]);
  const TIniFile again(path);
  for (qsizetype i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].toStdString());
    EXPECT_EQ(again.ReadString(QStringLiteral("Edges"), QStringLiteral("V%1").arg(i), {}), values[i]);
  }
}

TEST_F(IniFileTest, ByteOrderMarkAndBackslashPathsAreKept) {
  QDir(FDir.path()).mkpath(QStringLiteral("Scan"));
  Write(QStringLiteral("Scan/ScanConfig.ini"), "\xEF\xBB\xBF[A]\nk=v\n");
  TIniFile ini(FDir.path() + QStringLiteral("\\Scan\\ScanConfig.ini"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("K"), {}), QStringLiteral("v"));
  ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("w"));
  EXPECT_EQ(Bytes(QStringLiteral("Scan/ScanConfig.ini")), QByteArray("\xEF\xBB\xBF[A]\nk=w\n"));
}

TEST_F(IniFileTest, WritesReplaceTheFileInsteadOfRewritingIt) {
  const QString path = Write(QStringLiteral("r.ini"), "[A]\nk=old\n");
  // A second name for the old file shows whether it was rewritten in place.
  const QString link = PathOf(QStringLiteral("old-copy"));
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

  TIniFile ini(path);
  ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new"));
  EXPECT_EQ(Bytes(QStringLiteral("r.ini")), QByteArray("[A]\nk=new\n"));
  EXPECT_EQ(Bytes(QStringLiteral("old-copy")), QByteArray("[A]\nk=old\n"));
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary left

  // Writing the value it already has leaves the file as it is.
  struct stat before {}, after {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  ini.WriteString(QStringLiteral("a"), QStringLiteral("K"), QStringLiteral("new"));
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A file that cannot be written is reported, and the old one is untouched.
  TIniFile blocked(PathOf(QStringLiteral("r.ini")) + QStringLiteral("/sub.ini"));
  EXPECT_THROW(blocked.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")), Exception);
  EXPECT_EQ(Bytes(QStringLiteral("r.ini")), QByteArray("[A]\nk=new\n"));

  // What cannot be read gives the defaults and is never replaced.
  ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("folder.ini")));
  TIniFile unreadable(PathOf(QStringLiteral("folder.ini")));
  EXPECT_EQ(unreadable.ReadInteger(QStringLiteral("A"), QStringLiteral("k"), 7), 7);
  EXPECT_THROW(unreadable.WriteInteger(QStringLiteral("A"), QStringLiteral("k"), 1), Exception);
  EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("folder.ini"))).isDir());
}

TEST_F(IniFileTest, HeldChangesGoToDiskTogetherAtTheEnd) {
  const QString path = Write(QStringLiteral("u.ini"), "[A]\nk=old\n");
  TIniFile ini(path);
  ini.BeginUpdate();
  ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new"));
  ini.WriteInteger(QStringLiteral("B"), QStringLiteral("w"), 61);
  ini.DeleteKey(QStringLiteral("A"), QStringLiteral("gone"));  // nothing to delete
  EXPECT_EQ(Bytes(QStringLiteral("u.ini")), QByteArray("[A]\nk=old\n"));  // nothing written yet
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("B"), QStringLiteral("w"), 0), 61);  // but read back
  ini.EndUpdate();
  EXPECT_EQ(Bytes(QStringLiteral("u.ini")), QByteArray("[A]\nk=new\n\n[B]\nw=61\n"));

  // Unchanged, ending writes nothing; a failure comes out of EndUpdate.
  struct stat before {}, after {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  ini.BeginUpdate();
  ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new"));
  ini.EndUpdate();
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  TIniFile blocked(path + QStringLiteral("/sub.ini"));
  blocked.BeginUpdate();
  blocked.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_THROW(blocked.EndUpdate(), Exception);
}

TEST_F(IniFileTest, NewFilesAndBadNames) {
  const QString path = PathOf(QStringLiteral("WindowsIni/Velmora.ini"));
  TIniFile ini(path);
  EXPECT_TRUE(ini.ReadSections().isEmpty());
  ini.WriteBool(QStringLiteral("Grid"), QStringLiteral("Visible"), true);
  EXPECT_EQ(Bytes(QStringLiteral("WindowsIni/Velmora.ini")), QByteArray("[Grid]\nVisible=1\n"));
  EXPECT_THROW(ini.WriteString(QStringLiteral("Grid"), QStringLiteral("a=b"), QStringLiteral("v")), Exception);
  EXPECT_THROW(ini.WriteString(QStringLiteral("Grid"), QStringLiteral("k"), QStringLiteral("two\nlines")), Exception);
  EXPECT_THROW(ini.WriteString(QStringLiteral(""), QStringLiteral("k"), QStringLiteral("v")), Exception);
  EXPECT_EQ(Bytes(QStringLiteral("WindowsIni/Velmora.ini")), QByteArray("[Grid]\nVisible=1\n"));
}
