// A settings file of any bytes, read as the station reads one: the check that it is text
// of ours (IniFileProblem), then TIniFile with its UTF-8/GBK detection. Whatever the bytes,
// reading never fails; a file it takes for UTF-8 is valid UTF-8 (or carries the mark), and
// a file read as GBK reads as the GBK decoding of its bytes. For a file the station accepts,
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
  Check(folder.isValid(), "a temporary folder");
  const QString path = folder.filePath(QStringLiteral("velmora.ini"));
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  Write(path, bytes);

  const QString problem = IniFileProblem(path);
  const TIniFile ini(path);
  const TValues before = ReadAll(ini);
  for (const auto &[section, key, value] : before) {
    Check(!key.isEmpty(), "a key has a name");
    Check(!value.contains(u'\n'), "a value is one line");
  }
  // The charset the reader chose follows from the bytes.
  const bool bom = bytes.startsWith("\xEF\xBB\xBF");
  if (!bom && !GbkCodec::IsValidUtf8(bytes)) Check(ini.IsGbk(), "bytes that are no UTF-8 are read as GBK");
  if (bom || (GbkCodec::IsValidUtf8(bytes) && !StartsWithGbkMark(bytes)))
    Check(!ini.IsGbk(), "UTF-8 without the GBK mark is read as UTF-8");
  if (ini.IsGbk() && !bytes.isEmpty()) {
    // Nothing read as GBK can be what the bytes do not say: every value is in the decoded text.
    const QString text = GbkCodec::ToUnicode(bytes);
    for (const auto &[section, key, value] : before) Check(text.contains(value), "a GBK value comes from the bytes");
  }
  if (!problem.isEmpty()) return 0;  // the station refuses the file and writes nothing to it

  // A write of one new key (in a section of its own, as a window adds one) changes nothing else.
  TIniFile writer(path);
  const QString section = QStringLiteral("模糊测试"), key = QStringLiteral("新值");
  bool written = true;
  try {
    writer.WriteString(section, key, QStringLiteral("广州 专业"));
  } catch (const Exception &) {
    written = false;  // refused with its reason (a section of that name it cannot add to)
  }
  const TValues after = ReadAll(writer);
  const TIniFile reread(path);
  const TValues fresh = ReadAll(reread);
  Check(after == fresh, "what is written reads back the same from the file");
  if (!written) return 0;
  Check(reread.ReadString(section, key, QString()) == QStringLiteral("广州 专业"), "the new key reads back");
  const auto outside = [&section](const TValues &values) {
    TValues kept;
    for (const auto &entry : values)
      if (std::get<0>(entry).compare(section, Qt::CaseInsensitive) != 0) kept.append(entry);
    return kept;
  };
  Check(outside(before) == outside(fresh), "a new key leaves every other value as it was");
  Check(IniFileProblem(path).isEmpty(), "a file the station wrote is one it accepts");
  return 0;
}
