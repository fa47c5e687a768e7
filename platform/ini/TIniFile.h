#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A Windows-style INI file: "[Section]" lines, "Key=Value" lines, ";" comments.
// Section and key names compare without regard to letter case; the first of duplicated
// sections or keys wins, as the Windows profile functions do. A value wholly enclosed in
// a pair of double or single quotes loses them when read, so " " can be written "\" \"".
//
// The file name may use "\" as folder separator ("Scan\ScanConfig.ini"); a relative name
// is taken from the current folder, so callers resolve it against the station folder first.
//
// Reading: the file is read once, when the object is made, as UTF-8 (a leading byte-order
// mark is skipped) or, when the bytes are not valid UTF-8 or the first line is
// "; charset=GBK", as GBK. A missing file reads as empty. A file that cannot be read as
// settings (see IniFileProblem: a folder or FIFO, binary, UTF-16, over kIniFileSizeLimit,
// unreadable) reads as empty too, is told once to the problem reporter, and is never
// written: a write throws, so a damaged file is never replaced by defaults.
//
// Settings files hold passwords: every buffer that held the file's text is zeroed before
// it is freed (the lines when the object goes; the file's bytes once parsed).
//
// Writing: each Write/Erase/Delete goes to disk at once, as the Windows functions do
// (unless held by BeginUpdate); a
// write that changes nothing leaves the file alone. The other lines, comments and blank
// lines are kept as they were, as are the file's line endings and byte-order mark. A file
// read as GBK is written back as GBK so that older installations still read it, with the
// line "; charset=GBK" first so that the next read knows it whatever bytes remain; only
// when a text GBK cannot hold enters the file is it written as UTF-8 instead (without that
// line), since turning characters into "?" would lose them. New files are UTF-8. A value
// with spaces of any kind at its edges is written in double quotes. The text goes to a new file
// which is then renamed over the old one, so a full disk or a power cut never leaves half
// a file. A failed write throws `Exception`.
class TIniFile {
public:
  explicit TIniFile(const QString &fileName);

  // Why the file could not be read as settings (IniFileProblem's words); empty when read or
  // missing. Such a file reads as empty and is never written.
  const QString &Problem() const { return FProblem; }

  // Told once per file and problem, from whatever thread read the file, with a message that
  // names the file; the plug-in's layout store shows it to the operator. Installing one
  // (or none) forgets what was told.
  using TProblemReporter = std::function<void(const QString &message)>;
  static void SetProblemReporter(TProblemReporter reporter);

  // A value as quoted in a message: cut to `shown` characters, saying how long it was, so a
  // damaged line never becomes an error line of megabytes.
  static QString ForMessage(const QString &text, qsizetype shown = 60);

  const QString &FileName() const { return FFileName; }
  // True when the file is being kept in GBK (it was read as GBK and still fits).
  bool IsGbk() const { return FGbk; }

  QString ReadString(const QString &section, const QString &ident, const QString &def) const;
  // A value that is not a whole number (optional sign, decimal digits, or hexadecimal
  // written "$1F" or "0x1F") within the range of int reads as `def`.
  int ReadInteger(const QString &section, const QString &ident, int def) const;
  // Non-zero integer = true, as the toolkit reads booleans.
  bool ReadBool(const QString &section, const QString &ident, bool def) const;

  void WriteString(const QString &section, const QString &ident, const QString &value);
  void WriteInteger(const QString &section, const QString &ident, int value);
  void WriteBool(const QString &section, const QString &ident, bool value);

  bool SectionExists(const QString &section) const;
  bool ValueExists(const QString &section, const QString &ident) const;
  QStringList ReadSection(const QString &section) const;  // key names, in file order
  QStringList ReadSections() const;                       // section names, in file order

  void EraseSection(const QString &section);
  void DeleteKey(const QString &section, const QString &ident);

  // Writes the current content out (every change is already written; this rewrites it).
  void UpdateFile();

  // Between the two, changes stay in memory; EndUpdate writes them in one go (nothing
  // when nothing changed), so a set of keys never reaches the disk half written.
  void BeginUpdate() { FUpdating = true; }
  void EndUpdate();

private:
  enum class TLineKind { Other, Section, Key };
  struct TLine {
    TLineKind Kind = TLineKind::Other;
    QString Text;   // the line as it stands in the file
    QString Name;   // section name or key name, trimmed
    QString Value;  // key lines: the value, trimmed, quotes removed

    // Zeroes what it alone holds (a moved-from line holds what it was swapped for).
    TLine() = default;
    TLine(const TLine &) = default;
    TLine(TLine &&) noexcept = default;
    TLine &operator=(const TLine &) = default;
    TLine &operator=(TLine &&) noexcept = default;
    ~TLine();
  };

  void Load();
  void Save();
  void Changed();  // a change: written now, or at EndUpdate
  static TLine ParseLine(QString text);
  static void CheckName(const QString &name);
  int FindSection(const QString &section) const;             // index of its header or -1
  int SectionEnd(int header) const;                          // one past its last line
  int FindKey(const QString &section, const QString &ident) const;

  QString FFileName;
  std::vector<TLine> FLines;
  QString FLineBreak = QStringLiteral("\n");
  bool FBom = false;
  bool FGbk = false;
  bool FUnreadable = false;
  QString FProblem;
  bool FUpdating = false;
  bool FPending = false;
};
