// A settings file of any bytes, read as the station reads one: TIniFile with its check that
// the file is text of ours (IniFileProblem) and its UTF-8/GBK detection. A file refused
// reads as empty, is told once without quoting it and is never written. A file read is
// UTF-8 when its bytes are (unless it carries the GBK mark) and GBK when they are not, and
// a new key written to it leaves every value it held reading the same, then and after a
// fresh read, and the new key reads back.
#include "platform/base/Exception.h"
#include "platform/ini/IniFileProblem.h"
#include "platform/ini/TIniFile.h"
#include "platform/text/GbkCodec.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

using TValues = QList<std::tuple<QString, QString, QString>>;  // section, key, value

// Every value the file gives, as a reader asking section by section and key by key sees it.
TValues ReadAll(const TIniFile &ini) {
  TValues values;
  for (const QString &section : ini.ReadSections())
    for (const QString &key : ini.ReadSection(section))
      values.append({section, key, ini.ReadString(section, key, QStringLiteral("<missing>"))});
  return values;
}

void Write(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "write the file");
}

bool StartsWithGbkMark(const QByteArray &bytes) {
  QByteArray first = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
  first.replace(' ', "").replace('\t', "").replace('\r', "");
  return first.toLower() == ";charset=gbk";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static QTemporaryDir folder;
  static QStringList told;
  Check(folder.isValid(), "a temporary folder");
  const QString path = folder.filePath(QStringLiteral("velmora.ini"));
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  Write(path, bytes);
  // Installed anew, the reporter forgets what it was told of the earlier inputs.
  told.clear();
  TIniFile::SetProblemReporter([](const QString &message) { told.append(message); });

  const QString problem = IniFileProblem(path);
  const TIniFile ini(path);
  Check(ini.Problem() == problem, "the reader refuses what the check refuses");
  const TValues before = ReadAll(ini);
  if (!problem.isEmpty()) {
    // Refused: read as empty, told once without quoting the file, and never written.
    Check(before.isEmpty() && !ini.IsGbk(), "a refused file reads as empty");
    Check(told.size() == 1, "a refused file is told once");
    for (const QByteArray &line : bytes.split('\n'))
      if (line.trimmed().size() >= 12) Check(!told.front().toUtf8().contains(line.trimmed()), "the message never quotes the file");
    TIniFile writer(path);
    bool refused = false;
    try {
      writer.WriteString(QStringLiteral("Station"), QStringLiteral("Site"), QStringLiteral("x"));
    } catch (const Exception &) {
      refused = true;
    }
    QFile again(path);
    Check(refused && again.open(QIODevice::ReadOnly) && again.readAll() == bytes, "a refused file is never written");
    return 0;
  }
  Check(told.isEmpty(), "a file read is not told");
  for (const auto &[section, key, value] : before) {
    Check(!key.isEmpty(), "a key has a name");
    Check(!value.contains(u'\n'), "a value is one line");
  }
  // The charset the reader chose follows from the bytes.
  const bool bom = bytes.startsWith("\xEF\xBB\xBF");
  if (!bom && !GbkCodec::IsValidUtf8(bytes)) Check(ini.IsGbk(), "bytes that are no UTF-8 are read as GBK");
  if (bom || (GbkCodec::IsValidUtf8(bytes) && !StartsWithGbkMark(bytes)))
    Check(!ini.IsGbk(), "UTF-8 without the GBK mark is read as UTF-8");
  if (ini.IsGbk()) {
    // Nothing read as GBK can be what the bytes do not say: every value is in the decoded text.
    const QString text = GbkCodec::ToUnicode(bytes);
    for (const auto &[section, key, value] : before) Check(text.contains(value), "a GBK value comes from the bytes");
  }

  // A write of one new key (in a section of its own, as a window adds one) changes nothing else.
  TIniFile writer(path);
  const QString section = QStringLiteral("模糊测试"), key = QStringLiteral("新值");
  writer.WriteString(section, key, QStringLiteral("广州 专业"));
  const TIniFile reread(path);
  Check(reread.Problem().isEmpty(), "a file the station wrote is one it reads");
  const TValues fresh = ReadAll(reread);
  Check(ReadAll(writer) == fresh, "what is written reads back the same from the file");
  Check(reread.ReadString(section, key, QString()) == QStringLiteral("广州 专业"), "the new key reads back");
  const auto outside = [&section](const TValues &values) {
    TValues kept;
    for (const auto &entry : values)
      if (std::get<0>(entry).compare(section, Qt::CaseInsensitive) != 0) kept.append(entry);
    return kept;
  };
  Check(outside(before) == outside(fresh), "a new key leaves every other value as it was");
  return 0;
}
