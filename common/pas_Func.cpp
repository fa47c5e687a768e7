#include "common/pas_Func.h"

#include "platform/base/Exception.h"
#include "platform/ui/TMessageBoxService.h"
#include "framework/ufrm_Progress.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/ui/TComponent.h"
#include "platform/ui/TDBLookupComboboxEh.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

// Exact in extended precision for every exponent used (10^17 < 2^64).
long double PowerOfTen(int exponent) {
  long double result = 1.0L;
  for (int i = 0; i < exponent; ++i) result *= 10.0L;
  return result;
}

[[noreturn]] void ThrowInvalidOperation() {
  throw Exception(QStringLiteral("Invalid floating point operation"));
}

std::int64_t TruncToInt64(long double value) {
  // -2^63 and 2^63 are exact in extended precision; NaN fails both comparisons.
  constexpr long double low = -9223372036854775808.0L;
  constexpr long double high = 9223372036854775808.0L;
  if (!(value >= low && value < high)) ThrowInvalidOperation();
  return static_cast<std::int64_t>(value);
}

// The wall-clock time as a value in UTC: a period is counted in calendar days and clock
// time, so a daylight-saving change neither lengthens it nor makes an hour of it invalid.
QDateTime WallClock(const QDate &date, const QTime &time) { return QDateTime(date, time, Qt::UTC); }

// The station writes date-times as its date edits show them; the locale's own forms are
// accepted too.
bool ParseLocalDateTime(const QString &text, QDateTime &result) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  struct TFormat {
    const char *Date;
    const char *Time;  // nullptr: a date alone, at midnight
  };
  static const TFormat formats[] = {
      {"yyyy-MM-dd", "HH:mm:ss"}, {"yyyy-MM-dd", "HH:mm"}, {"yyyy-MM-dd", nullptr},
      {"yyyy/M/d", "H:mm:ss"},    {"yyyy/M/d", "H:mm"},    {"yyyy/M/d", nullptr},
      {"yyyy-M-d", "H:mm:ss"},    {"yyyy-M-d", nullptr}};
  // Date and time are read apart: read together, a time inside the hour that the clocks
  // skip in spring would not be a local time at all.
  const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
  const QString datePart = space < 0 ? trimmed : trimmed.left(space);
  const QString timePart = space < 0 ? QString() : trimmed.mid(space + 1);
  for (const TFormat &f : formats) {
    if ((f.Time == nullptr) != timePart.isEmpty()) continue;
    const QDate date = QDate::fromString(datePart, QLatin1String(f.Date));
    const QTime time = f.Time ? QTime::fromString(timePart, QLatin1String(f.Time)) : QTime(0, 0);
    if (date.isValid() && time.isValid()) {
      result = WallClock(date, time);
      return true;
    }
  }
  const QLocale locale;
  for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
    const QDateTime local = locale.toDateTime(trimmed, type);
    if (local.isValid()) {
      result = WallClock(local.date(), local.time());
      return true;
    }
    const QDate date = locale.toDate(trimmed, type);
    if (date.isValid()) {
      result = WallClock(date, QTime(0, 0));
      return true;
    }
  }
  return false;
}

void ShowDateWarning(const QString &text, const QString &caption) {
  TMessageBoxService::Show(text, caption, TMsgIcon::Warning, TMsgButtons::OK);
}

}  // namespace

double RoundDecimals(int Digits, double Value) {
  if (Digits < 0 || Digits > 16) return 0;
  std::int64_t scaled = TruncToInt64(static_cast<long double>(Value) * PowerOfTen(Digits + 1));
  if (__builtin_add_overflow(scaled, Value >= 0 ? 5 : -5, &scaled)) ThrowInvalidOperation();
  const std::int64_t cut = TruncToInt64(static_cast<long double>(scaled) / 10.0L);
  return static_cast<double>(static_cast<long double>(cut) / PowerOfTen(Digits));
}

bool CheckDateRange(const QString &StartText, const QString &EndText, int MaxDays,
                    bool ShowMessages) {
  QDateTime start, end;
  if (!ParseLocalDateTime(StartText, start) || !ParseLocalDateTime(EndText, end)) {
    if (ShowMessages)
      ShowDateWarning(QStringLiteral("详细：您所输入的日期时间错误！"),
                      QStringLiteral("日期时间格式"));
    return true;
  }
  if (start > end) {
    if (ShowMessages)
      ShowDateWarning(QStringLiteral("详细：结束日期不能比开始日期还早！"),
                      QStringLiteral("日期时间错误"));
    return true;
  }
  // In 64 bits: a 32-bit product would wrap for very long limits and refuse every period.
  const qint64 limit = static_cast<qint64>(MaxDays) * 86400;
  if (start.secsTo(end) > limit) {
    if (ShowMessages)
      ShowDateWarning(QStringLiteral("详细：结束日期不能超过开始日期\"%1\"天！").arg(MaxDays),
                      QStringLiteral("日期时间错误"));
    return true;
  }
  return false;
}

void SplitText(QStringList &List, const QString &Text, const QString &Separator) {
  List.clear();
  if (Separator.isEmpty()) return;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = Text.indexOf(Separator, from, Qt::CaseSensitive);
    if (at < 0) break;
    List.append(Text.mid(from, at - from));
    from = at + Separator.size();
  }
}

std::int32_t FileSizeOf(const QString &FileName) {
  const QFileInfo info(FileName);
  const QString name = info.fileName();
  QFileInfo found;
  if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
    const QDir folder = info.dir();
    const QFileInfoList entries =
        folder.entryInfoList({name}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                              QDir::Unsorted);
    if (entries.isEmpty()) return 0;
    found = entries.first();
  } else {
    found = info;
  }
  if (!found.exists() || found.isDir()) return 0;
  // Capped rather than cut to 32 bits: a cut size of a huge file could pass a size limit.
  return static_cast<std::int32_t>(
      std::min<qint64>(found.size(), std::numeric_limits<std::int32_t>::max()));
}

void StartProgress(QWidget *Owner, const QString &WindowCaption, const QString &LabelCaption,
                   int Maximum) {
  try {
    if (Maximum <= 0 || frm_Progress) return;
    frm_Progress = CreateForm<Tfrm_Progress>(Owner, WindowCaption, LabelCaption, Maximum);
    frm_Progress->Show();
  } catch (...) {
    // A failing progress display must not stop the work it shows.
  }
}

void StepProgress(const QString &LabelCaption, int Position) {
  try {
    if (frm_Progress) frm_Progress->Advance(LabelCaption, Position);
  } catch (...) {
  }
}

QString GetComponentPath(const QObject *Component) {
  QString path;
  for (const QObject *c = Component; c && !c->objectName().isEmpty(); c = ComponentOwner(c))
    path = c->objectName() + QLatin1Char('.') + path;
  return path;
}

void ResolveLookupText(TDBLookupComboboxEh *Combo) {
  if (!Combo) return;
  if (TDataSource *source = Combo->DataSource()) {
    const TDataSetState state = source->State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey) return;
  }
  const QString text = Combo->Text();
  if (text.isEmpty()) return;
  if (Combo->ListSource()) {
    for (const QString &field : {Combo->ListField(), Combo->KeyField(), Combo->IndexField()}) {
      const int row = Combo->FindListRow(field, text);
      if (row < 0) continue;
      Combo->SetText(Combo->ListValue(row, Combo->KeyField()).toString());
      return;
    }
  }
  Combo->setFocus(Qt::OtherFocusReason);
  Combo->SetText(QString());
}
