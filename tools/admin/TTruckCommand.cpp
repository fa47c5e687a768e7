/*
 * Adds, lists and removes trucks in the register table from the command line. Run picks the action
 * from the first argument and passes the rest to Add, List or Remove, each of which parses its own
 * options before it connects. Add and Remove hand their change to shared helpers together with the
 * function from StationEvidence, which can attach evidence records to it. Problems such as a bad
 * number, an unknown site or a missing truck are thrown as Exception and are not caught here.
 */
#include "tools/admin/TTruckCommand.h"

#include "common/TruckBarcode.h"
#include "evidence/TEvidenceSettings.h"
#include "evidence/TTruckEvidence.h"
#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/server/TConnectionSettings.h"
#include "tools/admin/TSeedCommand.h"
#include "tools/admin/TSqlCommand.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace {

const QString kTable = QStringLiteral("TAB_TRUCK_WEIGHT");
const QString kNumber = QStringLiteral("TRUCK_NUMBER");

// The largest weight or price the register's edits take.
const double kMaxNumber = 9999999999.0;

// An absent option gives the fallback, which is not range-checked. Text that does not parse, a
// negative value or one above kMaxNumber throws, while 0 and the limit itself are accepted.
double NumberOption(const QMap<QString, QString> &options, const QString &name, double fallback) {
  if (!options.contains(name)) return fallback;
  bool ok = false;
  const double value = options.value(name).toDouble(&ok);
  if (!ok || value < 0 || value > kMaxNumber)
    throw Exception(QStringLiteral("%1 应为 0 到 9999999999 之间的数：%2").arg(name, options.value(name)));
  return value;
}

// A date alone opens the validity at the start of that day and closes it at its end, so a
// truck valid "to 2026-12-31" is still valid on that day.
QVariant DateOption(const QMap<QString, QString> &options, const QString &name, const QTime &timeOfDateAlone) {
  // The invalid QVariant stands for "not given"; Add tests for it and then leaves the column out
  // of the row.
  if (!options.contains(name)) return {};
  const QString text = options.value(name).trimmed();
  // The full form is tried first and fails for a date alone, which then falls through to the
  // second format. With --to, "2026-12-31" becomes 2026-12-31 23:59:59, while "2026-12-31
  // 08:00:00" keeps its own time. "2026-02-30" fits neither form and throws.
  const QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (at.isValid()) return at;
  const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid())
    throw Exception(QStringLiteral("%1 应为 yyyy-mm-dd 格式的日期或 yyyy-mm-dd hh:mm:ss 格式的时间：%2").arg(name, text));
  return QDateTime(date, timeOfDateAlone);
}

// The site names of TAB_SITE: the register's centre and site boxes offer only these.
void RequireSiteNames(TSqlServer &server, const QMap<QString, QString> &options) {
  const TDataPacket sites = server.Open(QStringLiteral("select SITE_NAME from TAB_SITE"));
  for (const char *option : {"--center", "--site"}) {
    const QString name = QLatin1String(option);
    if (!options.contains(name)) continue;
    const QString wanted = options.value(name);
    // The comparison is exact, including case and surrounding spaces. If TAB_SITE is empty, either
    // option is refused whatever its value.
    const bool known = std::any_of(sites.Rows.begin(), sites.Rows.end(),
                                   [&wanted](const TRow &row) { return !row.empty() && row[0].toString() == wanted; });
    if (!known) throw Exception(QStringLiteral("%1 应为站点表 TAB_SITE 中的站点名称：%2").arg(name, wanted));
  }
}

// On a station that writes evidence, a truck added or removed here is recorded as the truck
// register window records it, in the same transaction, under the station's id and key; the
// operator is this tool and the login that ran it. A database named without a station
// folder belongs to no station and gets no records.
std::function<void(TDelta &)> StationEvidence(TSqlServer &server, const TAdminContext &context) {
  // An empty function means that no evidence is attached. A database URL without a named station
  // ends here; with a station named, or with no URL at all, the settings in the station folder
  // decide.
  if (!context.StationNamed && !context.DbUrl.isEmpty()) return {};
  const TEvidenceSettings evidence = TEvidenceSettings::Load(context.StationFolder);
  if (!evidence.Enabled) return {};
  const TIniFile ini(QDir(context.StationFolder).filePath(QLatin1String(TConnectionSettings::kFileName)));
  const QString login = qEnvironmentVariable("USER");
  // The returned function shares ownership of the writer, so the writer lives on after this
  // function returns and for as long as any copy of the function does.
  auto writer = std::make_shared<TTruckEvidence>(
      evidence.StationId, ini.ReadString(QStringLiteral("Station"), QStringLiteral("SiteCode"), QString()),
      login.isEmpty() ? QStringLiteral("velmora-admin") : QStringLiteral("velmora-admin（%1）").arg(login));
  // The server is captured by reference, so the function must not outlive it; Add and Remove keep
  // the connection in a local until their change is done. The records travel in the delta's
  // Together list, and an empty set is not attached.
  return [writer, &server](TDelta &delta) {
    TDelta records = writer->EvidenceFor(server, delta);
    if (!records.Rows.empty()) delta.Together.push_back(std::move(records));
  };
}

// Checks run from cheap to costly: option syntax, numbers and dates before connecting, then the
// site names against the database, and the insert last. A failure in any of the checks therefore
// leaves the register untouched.
int Add(const QStringList &arguments, TAdminContext &context) {
  const QMap<QString, QString> options =
      ParseOptions(arguments, {QStringLiteral("--number"), QStringLiteral("--tare"), QStringLiteral("--name"),
                               QStringLiteral("--man"), QStringLiteral("--phone"), QStringLiteral("--site"),
                               QStringLiteral("--center"), QStringLiteral("--unit-price"), QStringLiteral("--from"),
                               QStringLiteral("--to")});
  const QString number = RequireOption(options, QStringLiteral("--number")).trimmed();
  // Catches a number made up only of spaces, which is empty once trimmed.
  if (number.isEmpty()) throw Exception(QStringLiteral("缺少选项 --number"));
  // Called only for its check, and the value is dropped. Without it, a missing tare would quietly
  // become the fallback 0 in NumberOption below.
  RequireOption(options, QStringLiteral("--tare"));
  // The bar code is built from the trimmed number, the same text that is stored as the key, so the
  // two stay in step.
  QVariantMap row{{kNumber, number},
                  {QStringLiteral("ORIG_WEIGHT"), NumberOption(options, QStringLiteral("--tare"), 0)},
                  {QStringLiteral("UNITPRICE"), NumberOption(options, QStringLiteral("--unit-price"), 1)},
                  {QStringLiteral("TRUCK_PHONE"), options.value(QStringLiteral("--phone"), QStringLiteral("*"))},
                  {QStringLiteral("TRUCK_BARCODE"), TruckBarcode(number)}};
  const std::pair<const char *, const char *> texts[] = {
      {"--name", "TRUCK_NAME"}, {"--man", "TRUCK_MAN"}, {"--site", "OWNER_SITE"}, {"--center", "OWNER_CENTER"}};
  // A column enters the row only when its option was given, so an omitted name or site is left out
  // of the row and not written as empty text.
  for (const auto &[option, column] : texts)
    if (options.contains(QLatin1StringView(option)))
      row.insert(QLatin1StringView(column), options.value(QLatin1StringView(option)));
  const QVariant from = DateOption(options, QStringLiteral("--from"), QTime(0, 0));
  if (from.isValid()) row.insert(QStringLiteral("TRUCK_TODATE"), from);
  // The end of the validity goes to TRUCK_TODATEEND and its start to TRUCK_TODATE, in spite of
  // that column's name. "--from 2026-01-01 --to 2026-01-31" covers 00:00:00 on the first day to
  // 23:59:59 on the last.
  const QVariant to = DateOption(options, QStringLiteral("--to"), QTime(23, 59, 59));
  if (to.isValid()) row.insert(QStringLiteral("TRUCK_TODATEEND"), to);
  auto server = context.Connect();
  // Has to come before the insert, which does not look at the site names itself. The insert is
  // given a single row, so a result of 0 means that the number is already registered, and this is
  // reported as an error.
  RequireSiteNames(*server, options);
  // Bound values through the change log; nothing typed reaches the SQL text.
  if (TSeedCommand::InsertMissing(*server, kTable, kNumber, {row}, StationEvidence(*server, context)) == 0)
    throw Exception(QStringLiteral("已有车牌号为 %1 的班车").arg(number));
  *context.Out << QStringLiteral("已添加班车 %1（条形码 %2）\n").arg(number, row.value(QStringLiteral("TRUCK_BARCODE")).toString());
  return 0;
}

int List(const QStringList &arguments, TAdminContext &context) {
  const QMap<QString, QString> options = ParseOptions(arguments, {QStringLiteral("--center")});
  auto server = context.Connect();
  TDataPacket packet = server->Open(QStringLiteral("select * from TAB_TRUCK_WEIGHT order by TRUCK_NUMBER"));
  if (options.contains(QStringLiteral("--center"))) {
    // Filtered here, so the centre's name never becomes SQL text.
    const qsizetype center = ColumnIndex(packet, kTable, QStringLiteral("OWNER_CENTER"));
    const QString wanted = options.value(QStringLiteral("--center"));
    // Keeps only the rows whose centre equals the wanted text exactly. A centre without trucks is
    // no error: the header line is still printed and the status is 0.
    std::erase_if(packet.Rows, [&](const TRow &row) { return row[size_t(center)].toString() != wanted; });
  }
  TSqlCommand::Print(packet, *context.Out);
  return 0;
}

int Remove(const QStringList &arguments, TAdminContext &context) {
  const QMap<QString, QString> options = ParseOptions(arguments, {QStringLiteral("--number")});
  const QString number = RequireOption(options, QStringLiteral("--number"));
  auto server = context.Connect();
  // No deleted row is treated as an error, so a script can tell a mistyped number from a removal.
  // The confirmation is printed only after the deletion has returned.
  if (DeleteRowsByKey(*server, kTable, kNumber, number, StationEvidence(*server, context)) == 0) throw Exception(QStringLiteral("没有车牌号为 %1 的班车").arg(number));
  *context.Out << QStringLiteral("已删除班车 %1\n").arg(number);
  return 0;
}

}  // namespace

QString TTruckCommand::Summary() const { return QStringLiteral("添加、列出或删除班车（TAB_TRUCK_WEIGHT）"); }

QString TTruckCommand::Help() const {
  return QStringLiteral(
      "用法：velmora-admin [--db URL] [--home DIR] truck add --number 车牌号 --tare 车重KG\n"
      "          [--name 名称] [--man 车主] [--phone 电话] [--site 所属站点] [--center 所属中心]\n"
      "          [--unit-price 单价] [--from 日期] [--to 日期]\n"
      "      velmora-admin ... truck list [--center 所属中心]\n"
      "      velmora-admin ... truck remove --number 车牌号\n\n"
      "维护班车登记表 TAB_TRUCK_WEIGHT。add 添加一辆班车：条形码按班车车重维护窗口的规则由车牌号\n"
      "中的数字生成（不足六位在后面补 0），电话默认为 *，单价默认为 1；车牌号已存在时拒绝。\n"
      "所属站点和所属中心应为 TAB_SITE 中的站点名称，否则拒绝。--from、--to 是有效期的起止，写作\n"
      "yyyy-mm-dd 或 yyyy-mm-dd hh:mm:ss；只写日期时 --from 从当天 00:00:00 起，--to 到当天 23:59:59\n"
      "止。list 以制表符分隔列出各班车（按车牌号），\n"
      "--center 只列出该中心的班车。remove 删除该车牌号的班车。\n"
      "站点的 velmora.ini 中有 [Evidence] Enabled=1 时，add 和 remove 在同一事务中写入审计记录\n"
      "（与班车车重维护窗口相同，以站点的签名密钥签名）。\n");
}

int TTruckCommand::Run(const QStringList &arguments, TAdminContext &context) {
  // value(0) gives an empty string when there are no arguments, and mid(1) an empty list, so a
  // bare "truck" reaches the help text and status 2 just as an unknown action does.
  const QString action = arguments.value(0);
  const QStringList rest = arguments.mid(1);
  if (action == QLatin1StringView("add")) return Add(rest, context);
  if (action == QLatin1StringView("list")) return List(rest, context);
  if (action == QLatin1StringView("remove")) return Remove(rest, context);
  *context.Err << Help();
  return 2;
}
