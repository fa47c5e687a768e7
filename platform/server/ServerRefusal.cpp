#include "platform/server/ServerRefusal.h"

#include "platform/server/SqlDateTime.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace ServerRefusal {

namespace {

// SQLite's extended result codes met here (sqlite3.h), without including SQLite.
constexpr int kSqliteError = 1;
constexpr int kSqliteConstraintPrimaryKey = 1555;
constexpr int kSqliteConstraintTrigger = 1811;
constexpr int kSqliteConstraintUnique = 2067;

QString Told(const QString &words, const QString &serverWords) { return words + QLatin1Char('\n') + serverWords; }

QString Duplicate(const QStringList &columns, const QStringList &values) {
  QStringList captions;
  for (const QString &column : columns) captions << ColumnCaption(column);
  const QString caption = captions.join(QStringLiteral("、"));
  bool known = !values.isEmpty();
  for (const QString &value : values) known = known && !value.isEmpty();
  if (!known) return QStringLiteral("已有相同%1的记录").arg(caption);
  return QStringLiteral("%1\"%2\"已存在").arg(caption, values.join(QStringLiteral("、")));
}

QString MissingTable(const QString &table) {
  return QStringLiteral("数据库中没有数据表\"%1\"（数据库未初始化或版本不符，请执行 velmora-admin init）").arg(table);
}

}  // namespace

QString ColumnCaption(const QString &column) {
  static const QHash<QString, QString> captions = {
      {QStringLiteral("TRUCK_NUMBER"), QStringLiteral("班车牌号")},
      {QStringLiteral("TRUCK_BARCODE"), QStringLiteral("条形码")},
      {QStringLiteral("TRUCK_TODATE"), QStringLiteral("开始时间")},
      {QStringLiteral("TRUCK_TODATEEND"), QStringLiteral("结束时间")},
      {QStringLiteral("GUID"), QStringLiteral("称重编号")},
      {QStringLiteral("OPTTIME"), QStringLiteral("录入日期")},
      {QStringLiteral("REGISTER_DATE"), QStringLiteral("上传日期")},
      {QStringLiteral("SITE_CODE"), QStringLiteral("网点编号")},
      {QStringLiteral("SITE_NAME"), QStringLiteral("网点名称")},
      {QStringLiteral("COMPUTER_ID"), QStringLiteral("图片计算机编号")},
      {QStringLiteral("SHARE_NAME"), QStringLiteral("共享设置名称")},
  };
  return captions.value(column.toUpper(), column);
}

QString NotDateTime(const QString &value) { return QStringLiteral("\"%1\"不是有效的日期时间").arg(value); }

QString FromSqlite(int extendedCode, const QString &serverWords, const TValueOf &valueOf) {
  if (extendedCode == kSqliteConstraintUnique || extendedCode == kSqliteConstraintPrimaryKey) {
    // "UNIQUE constraint failed: TAB_TRUCK_WEIGHT.TRUCK_NUMBER[, T.C2]"
    const qsizetype colon = serverWords.indexOf(QStringLiteral(": "));
    QStringList columns, values;
    for (const QString &qualified : serverWords.mid(colon < 0 ? serverWords.size() : colon + 2).split(QStringLiteral(", "))) {
      const QString column = qualified.section(QLatin1Char('.'), -1).trimmed();
      if (column.isEmpty()) continue;
      columns << column;
      values << (valueOf ? valueOf(column) : QString());
    }
    if (columns.isEmpty()) return serverWords;
    return Told(Duplicate(columns, values), serverWords);
  }
  if (extendedCode == kSqliteConstraintTrigger && serverWords.contains(QStringLiteral("必须是日期时间"))) {
    // The schema's check names the columns ("TABLE：C1、C2 必须是日期时间 ..."); the one
    // holding a text that is no date-time is the one refused.
    const QString list = serverWords.section(QStringLiteral("："), 1).section(QLatin1Char(' '), 0, 0);
    for (const QString &column : list.split(QStringLiteral("、"), Qt::SkipEmptyParts)) {
      const QString value = valueOf ? valueOf(column) : QString();
      if (!value.isEmpty() && !SqlDateTime::Parse(value).isValid())
        return Told(ColumnCaption(column) + QStringLiteral("：") + NotDateTime(value), serverWords);
    }
    return Told(QStringLiteral("所填的日期时间无效"), serverWords);
  }
  if ((extendedCode & 0xff) == kSqliteError && serverWords.startsWith(QStringLiteral("no such table: ")))
    return Told(MissingTable(serverWords.mid(15).trimmed()), serverWords);
  return serverWords;
}

QString FromPostgres(const QString &sqlState, const QString &primary, const QString &detail) {
  const QString serverWords = detail.isEmpty() ? primary : primary + QLatin1Char('\n') + detail;
  if (sqlState == QLatin1String("23505")) {
    // "Key (truck_number)=(粤A12345) already exists."
    static const QRegularExpression key(QStringLiteral("^Key \\((.+)\\)=\\((.*)\\) already exists"));
    const QRegularExpressionMatch m = key.match(detail);
    if (!m.hasMatch()) return Told(QStringLiteral("要保存的记录与已有记录重复"), serverWords);
    const QStringList columns = m.captured(1).split(QStringLiteral(", "));
    const QStringList values = columns.size() == 1 ? QStringList{m.captured(2)} : m.captured(2).split(QStringLiteral(", "));
    return Told(Duplicate(columns, values), serverWords);
  }
  if (sqlState == QLatin1String("22007") || sqlState == QLatin1String("22008")) {
    // 'invalid input syntax for type timestamp: "abc"', 'date/time field value out of range: "…"'
    static const QRegularExpression quoted(QStringLiteral(": \"(.*)\"$"));
    // to_timestamp names only the piece it could not read: 'invalid value "x-" for "MM"'
    static const QRegularExpression piece(QStringLiteral("^invalid value \"(.*)\" for "));
    if (const QRegularExpressionMatch m = quoted.match(primary); m.hasMatch())
      return Told(NotDateTime(m.captured(1)), serverWords);
    if (const QRegularExpressionMatch m = piece.match(primary); m.hasMatch())
      return Told(QStringLiteral("日期时间中的\"%1\"无效").arg(m.captured(1)), serverWords);
    return Told(QStringLiteral("所填的日期时间无效"), serverWords);
  }
  if (sqlState == QLatin1String("42P01")) {
    // 'relation "tab_x" does not exist'
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    const QRegularExpressionMatch m = quoted.match(primary);
    return Told(MissingTable(m.hasMatch() ? m.captured(1).toUpper() : QString()), serverWords);
  }
  return serverWords;
}

}  // namespace ServerRefusal
