#include "platform/ini/TIniFile.h"

#include "platform/base/Exception.h"
#include "platform/ini/IniFileProblem.h"
#include "platform/secret/SecretMemory.h"
#include "platform/text/GbkCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <limits>
#include <utility>

namespace {

bool SameName(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringView Unquote(QStringView value) {
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == u'"' || first == u'\'') && value.back() == first) return value.mid(1, value.size() - 2);
  }
  return value;
}

// Reading trims every kind of space (U+3000, U+00A0, U+2028 as well as the ASCII ones).
bool IsEdgeSpace(QChar c) { return c.unicode() <= 32 || c.isSpace(); }

// Quotes a value only where reading it back would otherwise change it.
QString QuoteForWrite(const QString &value) {
  if (value.isEmpty()) return value;
  const bool edgeSpace = IsEdgeSpace(value.front()) || IsEdgeSpace(value.back());
  if (edgeSpace || Unquote(value).size() != value.size()) return u'"' + value + u'"';
  return value;
}

// The first line of a file kept in GBK. Ordinary Chinese text has GBK bytes that are valid
// UTF-8 (专业), so once a write removed the last bytes that are not, the next read would take
// the whole file for UTF-8; the line tells it otherwise. Older installations skip it as a
// comment.
const char kGbkMark[] = "; charset=GBK";


bool ParseInteger(const QString &text, int &result) {
  QString t = text;
  bool negative = false;
  if (t.startsWith(u'-') || t.startsWith(u'+')) {
    negative = t.front() == u'-';
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(u'$')) {
    base = 16;
    t.remove(0, 1);
  } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  if (t.isEmpty()) return false;
  for (QChar c : t) {
    const bool ok = base == 10 ? (c >= u'0' && c <= u'9') : c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
    if (!ok || c.unicode() > 0x7F) return false;
  }
  bool ok = false;
  const qlonglong magnitude = t.toLongLong(&ok, base);
  if (!ok) return false;
  const qlonglong value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
  result = static_cast<int>(value);
  return true;
}

QMutex GReportLock;
TIniFile::TProblemReporter GReporter;
QSet<QString> GReported;  // file name and problem, each told once

void Report(const QString &fileName, const QString &problem) {
  TIniFile::TProblemReporter reporter;
  {
    QMutexLocker lock(&GReportLock);
    if (!GReporter || GReported.contains(fileName + u'\n' + problem)) return;
    GReported.insert(fileName + u'\n' + problem);
    reporter = GReporter;
  }
  reporter(QStringLiteral("配置文件 %1 无法读取：%2。本次按默认设置运行，也不会改写它；请修复或删除该文件。")
               .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), problem));
}

}  // namespace

TIniFile::TIniFile(const QString &fileName) : FFileName(QString(fileName).replace(u'\\', u'/')) {
  Load();
}

TIniFile::TLine::~TLine() {
  WipeSecret(Text);
  WipeSecret(Name);
  WipeSecret(Value);
}

void TIniFile::SetProblemReporter(TProblemReporter reporter) {
  QMutexLocker lock(&GReportLock);
  GReporter = std::move(reporter);
  GReported.clear();
}

QString TIniFile::ForMessage(const QString &text, qsizetype shown) {
  if (text.size() <= shown) return text;
  return text.left(shown) + QStringLiteral("…（共 %1 个字符）").arg(text.size());
}

// Views, not copies: no temporary holds a password that would be freed without a wipe.
TIniFile::TLine TIniFile::ParseLine(QString text) {
  TLine line;
  line.Text = std::move(text);
  const QStringView t = QStringView(line.Text).trimmed();
  if (t.isEmpty() || t.startsWith(u';')) return line;
  if (t.startsWith(u'[')) {
    const qsizetype close = t.indexOf(u']');
    if (close > 0) {
      line.Kind = TLineKind::Section;
      line.Name = t.mid(1, close - 1).trimmed().toString();
    }
    return line;
  }
  const qsizetype eq = t.indexOf(u'=');
  if (eq <= 0) return line;
  line.Kind = TLineKind::Key;
  line.Name = t.left(eq).trimmed().toString();
  line.Value = Unquote(t.mid(eq + 1).trimmed()).toString();
  if (line.Name.isEmpty()) line.Kind = TLineKind::Other;
  return line;
}

void TIniFile::Load() {
  FLines.clear();
  QByteArray bytes;
  bool exists = false;
  FProblem = ReadIniFileBytes(FFileName, bytes, exists);
  if (FProblem.isEmpty() && exists) {
    QString text;
    FProblem = DecodeIniText(bytes, text, FGbk, FBom);
    WipeSecret(bytes);
    if (FProblem.isEmpty()) {
      const qsizetype firstBreak = text.indexOf(u'\n');
      if (firstBreak > 0 && text.at(firstBreak - 1) == u'\r') FLineBreak = QStringLiteral("\r\n");
      qsizetype start = 0;
      while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        QStringView l = QStringView(text).mid(start, end - start);
        if (l.endsWith(u'\r')) l.chop(1);
        FLines.push_back(ParseLine(l.toString()));
        start = end + 1;
      }
    }
    WipeSecret(text);
  }
  WipeSecret(bytes);
  if (!FProblem.isEmpty()) {
    // Reads give their defaults, as the Windows profile functions do; writing is refused so
    // a file we could not read is never replaced by a nearly empty one.
    FUnreadable = true;
    FGbk = false;
    Report(FFileName, FProblem);
  }
}

void TIniFile::Save() {
  if (FUnreadable)
    throw Exception(QStringLiteral("配置文件 %1 无法读取（%2），不会改写它")
                        .arg(QDir::toNativeSeparators(QFileInfo(FFileName).absoluteFilePath()), FProblem));
  QByteArray first = FLines.empty() ? QByteArray() : FLines.front().Text.toLatin1();
  const bool marked = IsIniGbkMark(first);
  WipeSecret(first);
  if (FGbk && !marked) FLines.insert(FLines.begin(), ParseLine(QLatin1String(kGbkMark)));
  const auto joined = [this] {
    QString text;
    for (const TLine &line : FLines) {
      text += line.Text;
      text += FLineBreak;
    }
    return text;
  };
  QString text = joined();
  QByteArray bytes;
  if (FGbk) {
    bytes = GbkCodec::FromUnicode(text);
    QString back = GbkCodec::ToUnicode(bytes);
    if (back != text) {
      // A text GBK cannot hold: the whole file becomes UTF-8, and says GBK no more.
      FGbk = false;
      FLines.erase(FLines.begin());
      WipeSecret(text);
      text = joined();
    }
    WipeSecret(back);
  }
  if (!FGbk) {
    WipeSecret(bytes);
    bytes = text.toUtf8();
    if (FBom) bytes.prepend("\xEF\xBB\xBF");
  }

  const QFileInfo info(FFileName);
  QDir().mkpath(info.absolutePath());
  // Written to a new name and renamed over the old one: a full disk or a power cut
  // leaves either the old file or the new one, never half of one.
  // Unbuffered: no buffer of the file's own keeps a copy of the text once it is written.
  QSaveFile file(FFileName);
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() &&
                       file.commit();
  WipeSecret(text);
  WipeSecret(bytes);
  if (!written) throw Exception(QStringLiteral("无法写入配置文件：%1").arg(FFileName));
}

namespace {

// Control characters other than tabs would make the file read as binary next time.
bool HasControl(const QString &text) {
  for (const QChar c : text)
    if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F) return true;
  return false;
}

}  // namespace

void TIniFile::CheckName(const QString &name) {
  if (name.trimmed().isEmpty() || HasControl(name) ||
      name.contains(u'=') || name.contains(u']') || name.trimmed().startsWith(u';') ||
      name.trimmed().startsWith(u'['))
    throw Exception(QStringLiteral("配置项名称无效：%1").arg(ForMessage(name)));
}

int TIniFile::FindSection(const QString &section) const {
  const QString name = section.trimmed();
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i].Kind == TLineKind::Section && SameName(FLines[i].Name, name))
      return static_cast<int>(i);
  return -1;
}

int TIniFile::SectionEnd(int header) const {
  size_t i = static_cast<size_t>(header) + 1;
  while (i < FLines.size() && FLines[i].Kind != TLineKind::Section) ++i;
  return static_cast<int>(i);
}

int TIniFile::FindKey(const QString &section, const QString &ident) const {
  const int header = FindSection(section);
  if (header < 0) return -1;
  const QString name = ident.trimmed();
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i)
    if (FLines[static_cast<size_t>(i)].Kind == TLineKind::Key &&
        SameName(FLines[static_cast<size_t>(i)].Name, name))
      return i;
  return -1;
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &def) const {
  const int i = FindKey(section, ident);
  return i < 0 ? def : FLines[static_cast<size_t>(i)].Value;
}

int TIniFile::ReadInteger(const QString &section, const QString &ident, int def) const {
  int value = 0;
  return ParseInteger(ReadString(section, ident, QString()), value) ? value : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &ident, const QString &value) {
  CheckName(section);
  CheckName(ident);
  if (value.contains(u'\n') || value.contains(u'\r'))
    throw Exception(QStringLiteral("配置项的值不能含有换行：%1").arg(ident));
  if (HasControl(value)) throw Exception(QStringLiteral("配置项的值不能含有控制字符：%1").arg(ident));

  const int existing = FindKey(section, ident);
  if (existing >= 0) {
    TLine &line = FLines[static_cast<size_t>(existing)];
    // Layouts are written back whole on every close; an unchanged value costs no disk write.
    if (line.Value == value) return;
    line = ParseLine(line.Name + u'=' + QuoteForWrite(value));
  } else {
    int header = FindSection(section);
    if (header < 0) {
      if (!FLines.empty() && !FLines.back().Text.trimmed().isEmpty()) FLines.push_back(ParseLine({}));
      FLines.push_back(ParseLine(u'[' + section.trimmed() + u']'));
      header = static_cast<int>(FLines.size()) - 1;
    }
    // After the section's last key, so comments and blank lines below it stay below.
    int at = header + 1;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
      if (FLines[static_cast<size_t>(i)].Kind == TLineKind::Key) at = i + 1;
    FLines.insert(FLines.begin() + at, ParseLine(ident.trimmed() + u'=' + QuoteForWrite(value)));
  }
  Changed();
}

void TIniFile::WriteInteger(const QString &section, const QString &ident, int value) {
  WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &ident, bool value) {
  WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString &section) const { return FindSection(section) >= 0; }

bool TIniFile::ValueExists(const QString &section, const QString &ident) const {
  return FindKey(section, ident) >= 0;
}

QStringList TIniFile::ReadSection(const QString &section) const {
  QStringList keys;
  const int header = FindSection(section);
  if (header < 0) return keys;
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    const TLine &line = FLines[static_cast<size_t>(i)];
    if (line.Kind == TLineKind::Key && !keys.contains(line.Name, Qt::CaseInsensitive))
      keys.append(line.Name);
  }
  return keys;
}

QStringList TIniFile::ReadSections() const {
  QStringList sections;
  for (const TLine &line : FLines)
    if (line.Kind == TLineKind::Section && !sections.contains(line.Name, Qt::CaseInsensitive))
      sections.append(line.Name);
  return sections;
}

void TIniFile::EraseSection(const QString &section) {
  bool changed = false;
  // Every copy of a duplicated section goes, or the next one would take its place.
  for (int header = FindSection(section); header >= 0; header = FindSection(section)) {
    FLines.erase(FLines.begin() + header, FLines.begin() + SectionEnd(header));
    changed = true;
  }
  if (changed) Changed();
}

void TIniFile::DeleteKey(const QString &section, const QString &ident) {
  bool changed = false;
  for (int i = FindKey(section, ident); i >= 0; i = FindKey(section, ident)) {
    FLines.erase(FLines.begin() + i);
    changed = true;
  }
  if (changed) Changed();
}

void TIniFile::UpdateFile() {
  FPending = false;
  Save();
}

void TIniFile::Changed() {
  if (FUpdating) FPending = true;
  else Save();
}

void TIniFile::EndUpdate() {
  FUpdating = false;
  if (FPending) UpdateFile();
}
