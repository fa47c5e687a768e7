/*
 * Fills the database with demo data, inserting only rows whose key the table lacks. Run checks
 * that the schema is current, adds sites, trucks and a shared setting through InsertMissing, and
 * calls the registered demo hooks last, since one such as TDemoWeighings::Seed reads the sites and
 * trucks back from the server. InsertMissing turns maps of column name to value into a TDelta and
 * applies it with one ApplyUpdates call per table. If a later table fails, running the command
 * again adds what is still missing.
 */
#include "tools/admin/TSeedCommand.h"

#include "common/TruckBarcode.h"
#include "platform/base/Exception.h"
#include "tools/admin/TServerSchema.h"

#include <QDateTime>
#include <QSet>

QString TSeedCommand::Summary() const { return QStringLiteral("添加演示用的站点、班车和共享设置"); }

QString TSeedCommand::Help() const {
  return QStringLiteral(
      "用法：velmora-admin [--db URL] [--home DIR] seed --demo\n\n"
      "在 TAB_SITE 中添加一个演示分拨中心及其四个站点，在 TAB_TRUCK_WEIGHT 中添加班车，在\n"
      "tab_share_set 中添加图片地址 PIC_VISIT_URL，以及其他部分的演示数据（一台演示图片\n"
      "计算机；四个站点今天之前 30 天的过磅记录，按日期生成主键）。按主键已有的行保持不变，\n"
      "所以重复执行不会重复添加。请先执行 init。\n");
}

int TSeedCommand::InsertMissing(TSqlServer &server, const QString &table, const QString &keyColumn,
                                const QList<QVariantMap> &rows, const std::function<void(TDelta &)> &beforeApply) {
  // The table name is ours, never user input.
  const TDataPacket packet = server.Open(QStringLiteral("select * from %1").arg(table));
  // Position of the key column, -1 until found. Names are compared without regard to case because
  // PostgreSQL reports unquoted names in lower case, while SQLite keeps them as written.
  qsizetype key = -1;
  for (qsizetype i = 0; i < qsizetype(packet.Fields.size()); ++i)
    if (packet.Fields[size_t(i)].Name.compare(keyColumn, Qt::CaseInsensitive) == 0) key = i;
  if (key < 0) throw Exception(QStringLiteral("表 %1 没有列 %2").arg(table, keyColumn));
  // Keys are compared as text, whatever type the column has, and here case counts.
  QSet<QString> present;
  for (const TRow &row : packet.Rows) present.insert(row[size_t(key)].toString());

  TDelta delta;
  delta.Fields = packet.Fields;
  for (const QVariantMap &values : rows) {
    const QString id = values.value(keyColumn).toString();
    if (present.contains(id)) continue;
    // Remembered at once, so a key that occurs twice in `rows` is inserted only the first time.
    present.insert(id);
    TDeltaRow change;
    change.Kind = TUpdateKind::ukInsert;
    // One slot per table column, in the order of Fields. Columns the map does not name stay unset,
    // such as SUPERIOR_SITE for the demo centre.
    change.NewValues.resize(packet.Fields.size());
    for (auto it = values.begin(); it != values.end(); ++it) {
      bool found = false;
      for (size_t i = 0; i < packet.Fields.size(); ++i)
        if (packet.Fields[i].Name.compare(it.key(), Qt::CaseInsensitive) == 0) {
          change.NewValues[i] = it.value();
          found = true;
        }
      // A misspelt column name stops the whole call before ApplyUpdates, so no row of this table
      // is added.
      if (!found) throw Exception(QStringLiteral("表 %1 没有列 %2").arg(table, it.key()));
    }
    delta.Rows.push_back(std::move(change));
  }
  // Skipped when there is nothing to insert, so a repeated seeding does not add the other tables'
  // changes either.
  if (beforeApply && !delta.Rows.empty()) beforeApply(delta);
  server.ApplyUpdates(delta);
  return int(delta.Rows.size());
}

namespace {

QVariantMap Site(const char *code, const QString &name, const QString &superior) {
  QVariantMap m{{QStringLiteral("SITE_CODE"), QString::fromLatin1(code)}, {QStringLiteral("SITE_NAME"), name}};
  // Left out rather than stored as empty text: TDemoWeighings::Seed takes each site whose
  // SUPERIOR_SITE is not null as a station, and the centre must not become one.
  if (!superior.isEmpty()) m.insert(QStringLiteral("SUPERIOR_SITE"), superior);
  return m;
}

QVariantMap Truck(const QString &number, const QString &name, const QString &man, const QString &phone,
                  const QString &ownerSite, const QString &center, double tare) {
  // The barcode is derived from the plate number. The validity ends at 23:59:59, so its last day
  // counts in full.
  return {{QStringLiteral("TRUCK_NUMBER"), number},
          {QStringLiteral("TRUCK_NAME"), name},
          {QStringLiteral("TRUCK_MAN"), man},
          {QStringLiteral("TRUCK_PHONE"), phone},
          {QStringLiteral("OWNER_SITE"), ownerSite},
          {QStringLiteral("OWNER_CENTER"), center},
          {QStringLiteral("ORIG_WEIGHT"), tare},
          {QStringLiteral("UNITPRICE"), 1.0},
          {QStringLiteral("TRUCK_BARCODE"), TruckBarcode(number)},
          {QStringLiteral("TRUCK_TODATE"), QDateTime(QDate(2024, 1, 1), QTime(0, 0))},
          {QStringLiteral("TRUCK_TODATEEND"), QDateTime(QDate(2030, 12, 31), QTime(23, 59, 59))}};
}

}  // namespace

int TSeedCommand::Run(const QStringList &arguments, TAdminContext &context) {
  // The whole list must be exactly "--demo": no argument, another one or an extra one all end in
  // the help.
  if (arguments != QStringList{QStringLiteral("--demo")}) {
    *context.Err << Help();
    return 2;
  }
  auto server = context.Connect();
  // Without this check the first select in InsertMissing would fail on a missing table with the
  // server's own message instead of the advice to run init.
  if (TServerSchema::CurrentVersion(*server) < TServerSchema::LatestVersion())
    throw Exception(QStringLiteral("数据库尚未初始化或版本过旧，请先运行 velmora-admin init"));

  const QString center = QStringLiteral("华南转运中心");
  const QString tianhe = QStringLiteral("广州天河站"), baiyun = QStringLiteral("广州白云站"),
                nanshan = QStringLiteral("深圳南山站"), chancheng = QStringLiteral("佛山禅城站");
  // Sites refer to their centre by name, not by code, and the trucks below name their sites the
  // same way, so these shared strings must match SITE_NAME exactly.
  const int sites = InsertMissing(*server, QStringLiteral("TAB_SITE"), QStringLiteral("SITE_CODE"),
                                  {Site("510000", center, {}), Site("510101", tianhe, center),
                                   Site("510102", baiyun, center), Site("518001", nanshan, center),
                                   Site("528001", chancheng, center)});
  // Four trucks have the centre as OWNER_CENTER; the fifth has its own station there, so a query
  // by centre finds four of the five.
  const int trucks = InsertMissing(
      *server, QStringLiteral("TAB_TRUCK_WEIGHT"), QStringLiteral("TRUCK_NUMBER"),
      {Truck(QStringLiteral("粤A12345"), QStringLiteral("广州-深圳干线"), QStringLiteral("张伟"),
             QStringLiteral("13800138001"), tianhe, center, 5200),
       Truck(QStringLiteral("粤A67890"), QStringLiteral("广州-佛山支线"), QStringLiteral("李强"),
             QStringLiteral("13800138002"), baiyun, center, 4350.5),
       Truck(QStringLiteral("粤B24680"), QStringLiteral("深圳-广州干线"), QStringLiteral("王芳"),
             QStringLiteral("13800138003"), nanshan, center, 6100),
       Truck(QStringLiteral("粤E13579"), QStringLiteral("佛山-广州支线"), QStringLiteral("刘洋"),
             QStringLiteral("13800138004"), chancheng, center, 3980),
       Truck(QStringLiteral("粤A11223"), QStringLiteral("天河区间车"), QStringLiteral("陈静"),
             QStringLiteral("13800138005"), tianhe, tianhe, 2750)});
  // The outer braces make the list, the next ones its single map, the inner ones the name and
  // value pairs. An address already stored under PIC_VISIT_URL is kept, not replaced.
  const int settings = InsertMissing(
      *server, QStringLiteral("tab_share_set"), QStringLiteral("SHARE_NAME"),
      {{{QStringLiteral("SHARE_NAME"), QStringLiteral("PIC_VISIT_URL")},
        {QStringLiteral("SHARE_VALUE"), QStringLiteral("http://127.0.0.1:8080/TruckPicture/")}}});
  *context.Out << QStringLiteral("已添加 %1 个站点、%2 辆班车、%3 项共享设置\n").arg(sites).arg(trucks).arg(settings);

  // An exception from one hook ends the command: the hooks after it do not run, and the rows added
  // above are not taken back here.
  for (const TDemoSeedHook &hook : context.Registry->DemoSeedHooks()) hook(*server, context);
  return 0;
}
