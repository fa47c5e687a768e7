// An INI file written, deleted from and erased at random, starting as a GBK file of an
// older installation: after every step a fresh read gives back every value written and
// nothing else, whatever encoding the file ends up in.
#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/text/GbkCodec.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Names and values chosen to meet the file's edge cases: GBK text whose bytes are valid
// UTF-8 (专业), text GBK cannot hold, spaces of every kind at the edges, quotes, "=" and ";".
const char *const kSections[] = {"Station", "station", "视频", "Camera"};
const char *const kKeys[] = {"Site", "Company", "密码", "Port", "SITE"};
const char *const kValues[] = {"ABC", "", "专业", "广州天河站", " x ", "\u3000全角\u3000", "\u00A0a", "a\u2028",
                               "\u0085b", "😀", "\"quoted\"", "'q'", "a=b", ";c", "[x]", "粤A·12345"};

class TInput {
public:
  TInput(const std::uint8_t *data, std::size_t size) : FData(data), FSize(size) {}
  bool AtEnd() const { return FAt >= FSize; }
  unsigned Next() { return AtEnd() ? 0 : FData[FAt++]; }

private:
  const std::uint8_t *FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

QString Utf8(const char *text) { return QString::fromUtf8(text); }

// A value from the table, or a few characters taken from the input itself.
QString Value(TInput &input) {
  const unsigned pick = input.Next();
  if (pick < 200) return Utf8(kValues[pick % std::size(kValues)]);
  QString value;
  for (unsigned n = input.Next() % 6; n > 0 && !input.AtEnd(); --n) {
    const unsigned a = input.Next(), b = input.Next();
    char16_t c = char16_t(a < 128 ? a : 0x4E00 + a * 37 + b);
    // Line breaks and other control characters are refused by WriteString (a file holding
    // them would read as binary).
    if ((c < 0x20 && c != u'\t') || c == 0x7F) c = u' ';
    value += QChar(c);
  }
  return value;
}

using TModel = QMap<QString, QMap<QString, QString>>;  // lower-case section -> lower-case key -> value

void Check(const QString &path, const TModel &model) {
  const TIniFile ini(path);
  if (ini.ReadSections().size() != model.size()) __builtin_trap();
  for (auto section = model.begin(); section != model.end(); ++section) {
    if (ini.ReadSection(section.key()).size() != section->size()) __builtin_trap();
    for (auto key = section->begin(); key != section->end(); ++key)
      if (ini.ReadString(section.key(), key.key(), QStringLiteral("<missing>")) != key.value()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static QTemporaryDir folder;
  if (!folder.isValid()) __builtin_trap();
  const QString path = folder.filePath(QStringLiteral("fuzz.ini"));
  QFile::remove(path);
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) __builtin_trap();
    file.write(GbkCodec::FromUnicode(Utf8("; 旧站点的设置\r\n[Station]\r\nSite=广州天河站\r\nCompany=专业\r\n")));
  }
  TModel model;
  model[QStringLiteral("station")] = {{QStringLiteral("site"), Utf8("广州天河站")}, {QStringLiteral("company"), Utf8("专业")}};
  Check(path, model);

  TInput input(data, size);
  TIniFile ini(path);
  // Every step writes the file: a bounded number of them keeps a run short.
  for (int step = 0; step < 100 && !input.AtEnd(); ++step) {
    const unsigned op = input.Next() % 8;
    const QString section = Utf8(kSections[input.Next() % std::size(kSections)]);
    const QString key = Utf8(kKeys[input.Next() % std::size(kKeys)]);
    if (op < 5) {
      const QString value = Value(input);
      ini.WriteString(section, key, value);
      model[section.toLower()][key.toLower()] = value;
    } else if (op < 7) {
      ini.DeleteKey(section, key);
      if (model.contains(section.toLower())) model[section.toLower()].remove(key.toLower());
    } else {
      ini.EraseSection(section);
      model.remove(section.toLower());
    }
    Check(path, model);
    // Now and then the next writes come from a fresh read, as from another program.
    if (input.Next() % 4 == 0) ini = TIniFile(path);
  }
  return 0;
}
