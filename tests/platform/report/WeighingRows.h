#pragma once

// Shared by the report tests that print weighings: a period of weighings made up the same
// way each run, the dataset a report reads them from, and what an SQLite database of the
// same rows says of them.

#include "ReportTestSupport.h"

#include <QFile>

#include <cmath>
#include <vector>

struct TWeighing {
  QString Guid, Truck, Direction, Site;
  QDateTime Time;
  double Gross, Tare, Net, Fee;
};

// Weighings over eight days in time order; the directions, trucks and weights vary.
inline std::vector<TWeighing> Weighings(int n) {
  std::vector<TWeighing> rows;
  quint32 seed = 12345;
  const auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 10000;
  };
  const QDateTime start(QDate(2026, 3, 1), QTime(0, 0));
  const QString sites[] = {QStringLiteral("广州天河站"), QStringLiteral("广州白云站"), QStringLiteral("长沙岳麓站")};
  for (int i = 0; i < n; ++i) {
    TWeighing w;
    w.Time = start.addSecs(qint64(i) * 8 * 24 * 3600 / n);
    w.Guid = w.Time.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(next() % 9999);
    w.Truck = QStringLiteral("粤B%1").arg(10000 + next() % 40);
    w.Direction = next() % 3 == 0 ? QStringLiteral("出港") : QStringLiteral("进港");
    w.Site = sites[next() % 3];
    w.Tare = 5000 + next() % 2000;
    w.Gross = w.Tare + 1000 + next() % 9000 + (next() % 100) / 100.0;
    w.Net = std::round((w.Gross - w.Tare) * 100) / 100;
    w.Fee = std::round(w.Net * 3) / 100;
    rows.push_back(w);
  }
  return rows;
}

// The columns of TAB_VELMORA_MANAGER that the listings print; the station entering them is
// the one that owns the truck.
inline void FillWeighings(TClientDataSet &set, const std::vector<TWeighing> &rows) {
  set.CreateDataSet({Def("GUID", TFieldType::ftString), Def("OPTTIME", TFieldType::ftDateTime),
                     Def("TRUCK_NUMBER", TFieldType::ftString), Def("CENTER_SITE", TFieldType::ftString),
                     Def("OWNER_SITE", TFieldType::ftString), Def("OPTSITE", TFieldType::ftString),
                     Def("REAL_WEIGHT", TFieldType::ftFloat), Def("ORIG_WEIGHT", TFieldType::ftFloat),
                     Def("WEIGHT", TFieldType::ftFloat), Def("WEIGHT_FEE", TFieldType::ftFloat)});
  for (const TWeighing &w : rows) {
    set.Append();
    set.FieldByName(QStringLiteral("GUID"))->SetAsString(w.Guid);
    set.FieldByName(QStringLiteral("OPTTIME"))->SetValue(w.Time);
    set.FieldByName(QStringLiteral("TRUCK_NUMBER"))->SetAsString(w.Truck);
    set.FieldByName(QStringLiteral("CENTER_SITE"))->SetAsString(w.Direction);
    set.FieldByName(QStringLiteral("OWNER_SITE"))->SetAsString(w.Site);
    set.FieldByName(QStringLiteral("OPTSITE"))->SetAsString(w.Site);
    set.FieldByName(QStringLiteral("REAL_WEIGHT"))->SetValue(w.Gross);
    set.FieldByName(QStringLiteral("ORIG_WEIGHT"))->SetValue(w.Tare);
    set.FieldByName(QStringLiteral("WEIGHT"))->SetValue(w.Net);
    set.FieldByName(QStringLiteral("WEIGHT_FEE"))->SetValue(w.Fee);
    set.Post();
  }
  set.MergeChangeLog();
  set.First();
}

// The rows put into a table w (guid, opttime, center_site, real_weight, orig_weight,
// weight, weight_fee) of an SQLite database, and what `select` gives there: a line a row,
// its values between tabs, reals as "#,##0.00" writes them. `folder` takes the rows' file.
inline QStringList SqliteSelect(const std::vector<TWeighing> &rows, const QString &folder, const QString &select) {
  const QString rowsFile = folder + QStringLiteral("/rows.tsv");
  QFile file(rowsFile);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  for (const TWeighing &w : rows)
    file.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                   .arg(w.Guid, w.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), w.Direction)
                   .arg(w.Gross, 0, 'f', 2)
                   .arg(w.Tare, 0, 'f', 2)
                   .arg(w.Net, 0, 'f', 2)
                   .arg(w.Fee, 0, 'f', 2)
                   .toUtf8());
  file.close();
  const QString script = QStringLiteral(
      "import sqlite3, sys\n"
      "db = sqlite3.connect(':memory:')\n"
      "db.execute('create table w (guid text, opttime text, center_site text, real_weight real, orig_weight real, "
      "weight real, weight_fee real)')\n"
      "rows = [l.rstrip('\\n').split('\\t') for l in open(sys.argv[1], encoding='utf-8')]\n"
      "db.executemany('insert into w values (?, ?, ?, ?, ?, ?, ?)', rows)\n"
      "for row in db.execute(sys.argv[2]):\n"
      "    print('\\t'.join(format(v, ',.2f') if isinstance(v, float) else str(v) for v in row))\n");
  const TToolRun run = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, rowsFile, select});
  EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
  return run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
