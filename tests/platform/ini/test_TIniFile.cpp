/*
 * Puts settings files with exact bytes into a temporary folder, reads and changes them through
 * TIniFile, then compares both the values returned and the bytes left on disk. A second TIniFile
 * on the same path often does the reading back, which shows that a change reached the disk and not
 * just the memory of the first object. The early tests cover lookup, writing and encodings. The
 * later ones run through a table of things that cannot be read as settings and must be left as
 * they are, and through the limits on size and characters.
 */
#include "platform/ini/TIniFile.h"

#include "platform/ini/IniFileProblem.h"

#include "platform/base/Exception.h"
#include "platform/text/GbkCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets its own folder, which QTemporaryDir removes with the fixture, so file names can
// be reused between tests.
class IniFileTest : public ::testing::Test {
protected:
  QString PathOf(const QString &name) const { return FDir.filePath(name); }

  // Opened without the Text flag, so line ends reach the disk exactly as given. Returns the full
  // path, ready for the TIniFile constructor. EXPECT is used since gtest's ASSERT cannot stand in
  // a function that returns a value.
  QString Write(const QString &name, const QByteArray &bytes) const {
    QFile f(PathOf(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return PathOf(name);
  }

  // Raw bytes, because the tests care about line ends, encoding and byte order mark, which a
  // decoded text would hide.
  QByteArray Bytes(const QString &name) const {
    QFile f(PathOf(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  QTemporaryDir FDir;
};

// Nearly each line is a case: spaces around the equals sign, a value that is itself "=", a quoted
// value with outer spaces, a key and a section that come twice in different case, comments, and
// CRLF line ends.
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
  // The key occurs twice; the first holds 500, and the later 900 must stay out of sight.
  EXPECT_EQ(ini.ReadString(QStringLiteral("electronicweigh"), QStringLiteral("INTERVALTIME"), {}),
            QStringLiteral("500"));
  // The line is split at the first equals sign, so "start==" has the value "=".
  EXPECT_EQ(ini.ReadString(QStringLiteral("ElectronicWeigh"), QStringLiteral("Start"), {}),
            QStringLiteral("="));
  // The quotes are taken off and the spaces inside them stay.
  EXPECT_EQ(ini.ReadString(QStringLiteral("ElectronicWeigh"), QStringLiteral("Quoted"), {}),
            QStringLiteral(" x "));
  EXPECT_EQ(ini.ReadString(QStringLiteral("SERIALPORT"), QStringLiteral("device"), {}),
            QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Nope"), QStringLiteral("Device"), QStringLiteral("d")),
            QStringLiteral("d"));
  EXPECT_TRUE(ini.SectionExists(QStringLiteral("SerialPort")));
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("station settings")));
  // Names are listed as the file spells them, with a duplicate left out: serialport appears,
  // SerialPort does not.
  EXPECT_EQ(ini.ReadSections(), QStringList({QStringLiteral("ElectronicWeigh"), QStringLiteral("serialport")}));
  EXPECT_EQ(ini.ReadSection(QStringLiteral("electronicweigh")),
            QStringList({QStringLiteral("IntervalTime"), QStringLiteral("start"), QStringLiteral("Quoted")}));
}

TEST_F(IniFileTest, IntegersFallBackToTheDefault) {
  // 99 is the default passed below and is not written in the table as a number to parse, so an
  // expected 99 means the text was refused.
  struct TCase {
    const char *Text;
    int Expected;
  };
  // Both $1F and 0x1f are hexadecimal for 31. The largest int is accepted and 9999999999 is beyond
  // it, so it gives the default instead of a wrapped number. Trailing text, fractions, a lone sign
  // or prefix and full-width digits are refused as a whole, not read up to the first bad
  // character.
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
  // The file of the last case is still there; it has the section but no key of this name.
  TIniFile ini(PathOf(QStringLiteral("i.ini")));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Missing"), 5), 5);
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Missing"), true));
}

// Four changes are made to the sample, and the whole file is compared, so a line lost, moved or
// reformatted elsewhere would show.
TEST_F(IniFileTest, WritesKeepEverythingElse) {
  const QString path = Write(QStringLiteral("w.ini"), KSample);
  TIniFile ini(path);
  // Only the first of the two duplicate keys changes. The line keeps the file's spelling
  // IntervalTime but loses the spaces around its equals sign.
  ini.WriteInteger(QStringLiteral("ELECTRONICWEIGH"), QStringLiteral("intervaltime"), 250);
  // A new key goes after the last key of its section, ahead of the trailing comment and the blank
  // line.
  ini.WriteString(QStringLiteral("ElectronicWeigh"), QStringLiteral("HEX"), QStringLiteral("1"));
  // A new section is put at the end behind a blank line, and the outer spaces of the value are
  // kept by quoting it.
  ini.WriteString(QStringLiteral("New"), QStringLiteral("Padded"), QStringLiteral(" p "));
  // Removes the key from the first of the two sections only. The empty heading stays, and the
  // second section is not touched.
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
  // Read again from disk, so it is certain that both copies are gone there too and that [New]
  // survived.
  EXPECT_FALSE(TIniFile(path).SectionExists(QStringLiteral("SerialPort")));
  EXPECT_TRUE(TIniFile(path).SectionExists(QStringLiteral("New")));
}

TEST_F(IniFileTest, GbkFilesAreReadAndStayGbkWhileTheyFit) {
  // "[站点]\n名称=地磅\n" in GBK.
  const QByteArray gbk = GbkCodec::FromUnicode(QString::fromUtf8("[站点]\n名称=地磅\n"));
  // The test needs bytes that do not pass as UTF-8; otherwise it would not exercise the detection
  // of GBK.
  ASSERT_FALSE(GbkCodec::IsValidUtf8(gbk));
  const QString path = Write(QStringLiteral("g.ini"), gbk);
  TIniFile ini(path);
  EXPECT_TRUE(ini.IsGbk());
  EXPECT_EQ(ini.ReadString(QString::fromUtf8("站点"), QString::fromUtf8("名称"), {}), QString::fromUtf8("地磅"));

  // The first write to a GBK file also puts a charset comment on top, so the encoding no longer
  // has to be guessed from the bytes.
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
  // This is what would be left once Site is plain ASCII. As it passes for UTF-8, a check of the
  // bytes alone would read 专业 as other characters; the charset line prevents that.
  ASSERT_TRUE(GbkCodec::IsValidUtf8(GbkCodec::FromUnicode(QString::fromUtf8("Company=专业\n"))));
  const QString path = Write(QStringLiteral("g.ini"), gbk);
  // The temporary object is gone after this statement, so what follows depends on the file alone.
  TIniFile(path).WriteString(QStringLiteral("Station"), QStringLiteral("Site"), QStringLiteral("ABC"));

  const TIniFile again(path);
  EXPECT_TRUE(again.IsGbk());
  EXPECT_EQ(again.ReadString(QStringLiteral("Station"), QStringLiteral("Company"), {}), QString::fromUtf8("专业"));
  EXPECT_EQ(again.ReadString(QStringLiteral("Station"), QStringLiteral("Site"), {}), QStringLiteral("ABC"));
  // The charset line is a comment and does not turn up among the keys.
  EXPECT_EQ(again.ReadSection(QStringLiteral("Station")), (QStringList{QStringLiteral("Site"), QStringLiteral("Company")}));
  // Still GBK for an older installation, which skips the first line as a comment.
  EXPECT_EQ(Bytes(QStringLiteral("g.ini")),
            GbkCodec::FromUnicode(QString::fromUtf8("; charset=GBK\n[Station]\nSite=ABC\nCompany=专业\n")));
  // The line goes when the file turns UTF-8.
  TIniFile(path).WriteString(QStringLiteral("Station"), QStringLiteral("Mark"), QString::fromUtf8("😀"));
  EXPECT_EQ(Bytes(QStringLiteral("g.ini")),
            QString::fromUtf8("[Station]\nSite=ABC\nCompany=专业\nMark=😀\n").toUtf8());
}

// Writes values that begin or end with white space and reads them back unchanged.
TEST_F(IniFileTest, SpacesOfEveryKindAtAValuesEdgesAreKept) {
  const QString path = PathOf(QStringLiteral("s.ini"));
  // Covers the ideographic space, the no-break space, the Unicode line and paragraph separators
  // and U+0085. QString::trimmed removes them all, so a plain trim on reading would lose them. The
  // last value is nothing but such a space.
  const QStringList values = {QStringLiteral("\u3000全角空格"), QStringLiteral("尾\u3000"), QStringLiteral("\u00A0nbsp"),
                              QStringLiteral("nbsp\u00A0"),     QStringLiteral("\u2028line"),  QStringLiteral("line\u2029"),
                              QStringLiteral("\u0085next"),     QStringLiteral("next\u0085"),  QStringLiteral("\t tab "),
                              QStringLiteral("\u3000")};
  TIniFile ini(path);
  for (qsizetype i = 0; i < values.size(); ++i)
    ini.WriteString(QStringLiteral("Edges"), QStringLiteral("V%1").arg(i), values[i]);
  // A new object, so the values come from the file and not from what the writer still holds.
  const TIniFile again(path);
  for (qsizetype i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].toStdString());
    EXPECT_EQ(again.ReadString(QStringLiteral("Edges"), QStringLiteral("V%1").arg(i), {}), values[i]);
  }
}

TEST_F(IniFileTest, ByteOrderMarkAndBackslashPathsAreKept) {
  QDir(FDir.path()).mkpath(QStringLiteral("Scan"));
  Write(QStringLiteral("Scan/ScanConfig.ini"), "\xEF\xBB\xBF[A]\nk=v\n");
  // On Unix a backslash is an ordinary character in a file name, so the path is only found if the
  // separators are converted.
  TIniFile ini(FDir.path() + QStringLiteral("\\Scan\\ScanConfig.ini"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("K"), {}), QStringLiteral("v"));
  ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("w"));
  // The three mark bytes stay in front, and the section after them is still recognised as [A].
  EXPECT_EQ(Bytes(QStringLiteral("Scan/ScanConfig.ini")), QByteArray("\xEF\xBB\xBF[A]\nk=w\n"));
}

TEST_F(IniFileTest, WritesReplaceTheFileInsteadOfRewritingIt) {
  const QString path = Write(QStringLiteral("r.ini"), "[A]\nk=old\n");
  // A second name for the old file shows whether it was rewritten in place.
  const QString link = PathOf(QStringLiteral("old-copy"));
  // A hard link is a second name for the same file data. Writing in place would change both names,
  // while replacing the file leaves the old data under old-copy.
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

  TIniFile ini(path);
  ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new"));
  EXPECT_EQ(Bytes(QStringLiteral("r.ini")), QByteArray("[A]\nk=new\n"));
  EXPECT_EQ(Bytes(QStringLiteral("old-copy")), QByteArray("[A]\nk=old\n"));
  // Just r.ini and old-copy; hidden files are counted, as a temporary file may have a name that
  // starts with a dot.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary left

  // Writing the value it already has leaves the file as it is.
  struct stat before {}, after {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  ini.WriteString(QStringLiteral("a"), QStringLiteral("K"), QStringLiteral("new"));
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  // A replaced file would have another inode, so an equal number shows that nothing was written.
  // Section and key are given in other case here, which must not count as a change.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A file that cannot be written is reported, and the old one is untouched.
  TIniFile blocked(PathOf(QStringLiteral("r.ini")) + QStringLiteral("/sub.ini"));
  EXPECT_THROW(blocked.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")), Exception);
  EXPECT_EQ(Bytes(QStringLiteral("r.ini")), QByteArray("[A]\nk=new\n"));

  // What cannot be read gives the defaults and is never replaced.
  ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("folder.ini")));
  // A folder in the place of the file: reading gives the default, but writing throws, so the
  // folder is not swapped for a new file.
  TIniFile unreadable(PathOf(QStringLiteral("folder.ini")));
  EXPECT_EQ(unreadable.ReadInteger(QStringLiteral("A"), QStringLiteral("k"), 7), 7);
  EXPECT_THROW(unreadable.WriteInteger(QStringLiteral("A"), QStringLiteral("k"), 1), Exception);
  EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("folder.ini"))).isDir());
}

// Between BeginUpdate and EndUpdate changes stay in memory, where the same object already reads
// them; the disk sees them in a single write at the end.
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
  // The value is the one already stored, so the update ends without replacing the file and the
  // inode stays.
  ini.BeginUpdate();
  ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new"));
  ini.EndUpdate();
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  TIniFile blocked(path + QStringLiteral("/sub.ini"));
  // While changes are held, WriteString does not touch the disk and cannot report the failure; it
  // surfaces when the update ends.
  blocked.BeginUpdate();
  blocked.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_THROW(blocked.EndUpdate(), Exception);
}

// The folder does not exist either: reading finds no sections, and the first write creates both
// folder and file.
TEST_F(IniFileTest, NewFilesAndBadNames) {
  const QString path = PathOf(QStringLiteral("WindowsIni/Velmora.ini"));
  TIniFile ini(path);
  EXPECT_TRUE(ini.ReadSections().isEmpty());
  ini.WriteBool(QStringLiteral("Grid"), QStringLiteral("Visible"), true);
  EXPECT_EQ(Bytes(QStringLiteral("WindowsIni/Velmora.ini")), QByteArray("[Grid]\nVisible=1\n"));
  // Each of these would not read back as it was given: the key would end at its first "=", and the
  // line break would start a new line. All are refused before anything is written, as the
  // unchanged bytes at the end confirm.
  EXPECT_THROW(ini.WriteString(QStringLiteral("Grid"), QStringLiteral("a=b"), QStringLiteral("v")), Exception);
  EXPECT_THROW(ini.WriteString(QStringLiteral("Grid"), QStringLiteral("k"), QStringLiteral("two\nlines")), Exception);
  EXPECT_THROW(ini.WriteString(QStringLiteral(""), QStringLiteral("k"), QStringLiteral("v")), Exception);
  EXPECT_EQ(Bytes(QStringLiteral("WindowsIni/Velmora.ini")), QByteArray("[Grid]\nVisible=1\n"));
}

namespace {

// One file that cannot be read as settings: how it is made and the words of its problem.
struct TBadFile {
  const char *Name;
  // Called with a path where nothing exists yet; some cases make a folder or a FIFO there instead
  // of a file.
  std::function<void(const QString &path)> Make;
  // A UTF-8 fragment that both Problem() and the reported message must contain.
  const char *Problem;
};

// A free function, because the entries of BadFiles are plain lambdas without access to the
// fixture. It returns void, as ASSERT requires.
void WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A station file of valid lines, `size` bytes long.
QByteArray SettingsText(qint64 size) {
  // Whole lines are added until the text reaches the size, then it is cut back to the exact byte
  // count. The text is ASCII, so the cut cannot split a character.
  QByteArray text = "[Station]\n";
  for (int i = 0; text.size() < size; ++i) text += "Key" + QByteArray::number(i) + "=value of a station setting\n";
  text.truncate(size);
  return text;
}

std::vector<TBadFile> BadFiles() {
  // A damaged file often starts like a good one.
  QByteArray binary = "[VELMORA]\r\nIP=192.168.1.64\r\n";
  // 7919 is odd, so the products run through all 256 byte values, zero included, every 256 steps:
  // 0, 239, 222 and so on. The loop does this 16 times.
  for (int i = 0; i < 4096; ++i) binary += char((i * 7919) % 256);
  // The UTF-16 entry passes its length of 8 because its text contains zero bytes, at which a plain
  // literal would end.
  return {
      {"binary", [binary](const QString &p) { WriteBytes(p, binary); }, "它不是文本文件"},
      {"UTF-16", [](const QString &p) { WriteBytes(p, QByteArray("\xff\xfe[\x00V\x00]\x00", 8)); }, "UTF-16"},
      {"neither UTF-8 nor GBK", [](const QString &p) { WriteBytes(p, "[A]\nK=\xff\xff\xff\n"); }, "既不是 UTF-8 也不是 GBK"},
      // What a file says of itself is checked as well: a UTF-8 mark before GBK bytes, the GBK
      // line before bytes that are no GBK (both were read with replacement characters).
      {"UTF-8 mark before other bytes",
       [](const QString &p) { WriteBytes(p, "\xEF\xBB\xBF[A]\nK=\xB9\xE3\xD6\xDD\n"); }, "内容却不是 UTF-8"},
      {"GBK mark before other bytes", [](const QString &p) { WriteBytes(p, "; charset=GBK\n[A]\nK=\xff\xff\n"); },
       "内容却不是 GBK"},
      {"FIFO", [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, "不是普通文件"},
      {"folder", [](const QString &p) { ASSERT_TRUE(QDir().mkdir(p)); }, "文件夹"},
      // Sparse: the size alone refuses it, nothing is read.
      {"70 MB sparse", [](const QString &p) {
         // Eight valid bytes come first, then truncate stretches the file to 70 MB with a hole
         // that takes up hardly any disk space.
         WriteBytes(p, "[A]\nK=v\n");
         ASSERT_EQ(::truncate(QFile::encodeName(p).constData(), 70 * 1024 * 1024), 0);
       }, "超过了配置文件的上限 2.0 MB"},
      {"one byte over the limit", [](const QString &p) { WriteBytes(p, SettingsText(kIniFileSizeLimit + 1)); },
       "超过了配置文件的上限 2.0 MB"},
  };
}

// Says what stands at a path, for comparison before and after. The type is checked first: opening
// a FIFO for reading can block until a writer comes, so only regular files are opened.
QByteArray Snapshot(const QString &path) {
  const QFileInfo info(path);
  if (!info.isFile()) return info.isDir() ? "folder" : "other";
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
}

}  // namespace

// A damaged settings file used to read as empty without a word, and the next write turned it
// into garbled text. Now it is told once, naming the file, reads as empty and is never written.
TEST_F(IniFileTest, AFileThatCannotBeReadAsSettingsIsToldOnceAndNeverWritten) {
  QStringList told;
  // The reporter belongs to the class and not to one object, so it hears from each TIniFile made
  // below. It refers to the local list and is therefore cleared at the end of the test.
  TIniFile::SetProblemReporter([&told](const QString &message) { told << message; });
  for (const TBadFile &c : BadFiles()) {
    SCOPED_TRACE(c.Name);
    told.clear();
    // All cases use the same path, yet each expects one message. A new problem at a known path
    // must therefore be told again.
    const QString path = PathOf(QStringLiteral("bad.ini"));
    c.Make(path);
    const QByteArray before = Snapshot(path);
    {
      TIniFile ini(path);
      EXPECT_TRUE(ini.Problem().contains(QString::fromUtf8(c.Problem))) << ini.Problem().toStdString();
      EXPECT_TRUE(ini.ReadSections().isEmpty());
      // The damaged binary file does contain this section and key in its readable start, but
      // nothing of it may be used.
      EXPECT_EQ(ini.ReadString(QStringLiteral("VELMORA"), QStringLiteral("IP"), QStringLiteral("def")), QStringLiteral("def"));
      try {
        ini.WriteString(QStringLiteral("VELMORA"), QStringLiteral("IP"), QStringLiteral("10.0.0.1"));
        // Reached only if the write did not throw. try is used in place of EXPECT_THROW because
        // the message is checked too.
        ADD_FAILURE() << "written";
      } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("不会改写"))) << e.Message().toStdString();
      }
      // Held changes must not be a way round the refusal: the write is accepted into memory, and
      // ending the update throws.
      ini.BeginUpdate();
      ini.WriteInteger(QStringLiteral("Grid"), QStringLiteral("Width"), 80);
      EXPECT_THROW(ini.EndUpdate(), Exception);
    }
    TIniFile again(path);  // every reader of the file: told only the first time
    EXPECT_EQ(Snapshot(path), before);
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(path)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromUtf8(c.Problem))) << told[0].toStdString();
    EXPECT_LT(told[0].size(), 300);  // never the file's own bytes
    // The next case needs the path free, and a folder can only be removed with rmdir. ASSERT stops
    // the test if that fails, since the following cases would then meet the wrong thing.
    if (QFileInfo(path).isDir()) ASSERT_TRUE(QDir().rmdir(path));
    else ASSERT_TRUE(QFile::remove(path));
  }
  TIniFile::SetProblemReporter({});
}

// The counterpart of the table entry with one byte more: a file of exactly kIniFileSizeLimit bytes
// is still accepted.
TEST_F(IniFileTest, AFileAtTheSizeLimitIsRead) {
  const QString path = PathOf(QStringLiteral("large.ini"));
  WriteBytes(path, SettingsText(kIniFileSizeLimit));
  const TIniFile ini(path);
  // An empty Problem() means the file could be read as settings.
  EXPECT_EQ(ini.Problem(), QString());
  EXPECT_EQ(ini.ReadString(QStringLiteral("Station"), QStringLiteral("Key0"), {}), QStringLiteral("value of a station setting"));
}

TEST_F(IniFileTest, ControlCharactersThatWouldMakeTheFileBinaryAreRefused) {
  TIniFile ini(PathOf(QStringLiteral("c.ini")));
  // The second text is a single NUL character, not an empty string. Each text is tried as a value
  // and as a key, since either would put the character into the file.
  for (const QString &text : {QStringLiteral("a\x01"), QString(QChar(0)), QStringLiteral("\x1b[31m"), QStringLiteral("x\x7f")}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_THROW(ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), text), Exception);
    EXPECT_THROW(ini.WriteString(QStringLiteral("A"), text, QStringLiteral("v")), Exception);
  }
  // Tab is the control character that settings may hold, and the file stays readable after it.
  ini.WriteString(QStringLiteral("A"), QStringLiteral("Tab"), QStringLiteral("a\tb"));
  EXPECT_EQ(TIniFile(ini.FileName()).ReadString(QStringLiteral("A"), QStringLiteral("Tab"), {}), QStringLiteral("a\tb"));
  EXPECT_EQ(TIniFile(ini.FileName()).Problem(), QString());
}

// Short text passes unchanged. Of 200000 characters the first 60 are shown, followed by a note
// with the full length, so a message can quote a damaged line without being swamped by it.
TEST_F(IniFileTest, AValueQuotedInAMessageIsCutToAReadableLength) {
  EXPECT_EQ(TIniFile::ForMessage(QStringLiteral("111")), QStringLiteral("111"));
  const QString line(200 * 1000, QLatin1Char('1'));
  const QString shown = TIniFile::ForMessage(line);
  EXPECT_LT(shown.size(), 100);
  EXPECT_TRUE(shown.startsWith(QString(60, QLatin1Char('1'))));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("（共 200000 个字符）"))) << shown.toStdString();
}
