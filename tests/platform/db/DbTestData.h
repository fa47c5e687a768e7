/*
 * Supplies the dataset tests with a fixed five-row table, a server that runs in memory, and
 * helpers to compare columns with short lists. WeighingPacket builds the rows, TRecordingServer
 * hands them out on Open and collects the deltas it is sent, and Column and Names turn both sides
 * of a comparison into string lists. Many expectations depend on the exact values and order of the
 * rows, so a change to one of them reaches well beyond this header.
 */
#pragma once

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TRemoteServer.h"

#include <QDateTime>

#include <functional>
#include <vector>

// A small weighing-like table: GUID text, SITE text, WEIGHT float, QTY integer, OPTTIME date.
inline TDataPacket WeighingPacket() {
  TDataPacket p;
  p.Fields = {{QStringLiteral("GUID"), TFieldType::ftString, 18, QStringLiteral("T"), QStringLiteral("GUID")},
              {QStringLiteral("SITE"), TFieldType::ftString, 20, QStringLiteral("T"), QStringLiteral("SITE")},
              {QStringLiteral("WEIGHT"), TFieldType::ftFloat, 0, QStringLiteral("T"), QStringLiteral("WEIGHT")},
              {QStringLiteral("QTY"), TFieldType::ftInteger, 0, QStringLiteral("T"), QStringLiteral("QTY")},
              {QStringLiteral("OPTTIME"), TFieldType::ftDateTime, 0, QStringLiteral("T"), QStringLiteral("OPTTIME")}};
  auto dt = [](const char *s) { return QVariant(QDateTime::fromString(QString::fromLatin1(s), QStringLiteral("yyyy-MM-dd HH:mm:ss"))); };
  auto row = [](const char *g, QVariant site, QVariant w, QVariant q, QVariant t) {
    return TRow{QVariant(QString::fromLatin1(g)), std::move(site), std::move(w), std::move(q), std::move(t)};
  };
  // The values are chosen to tell rules apart: QTY 9, 10 and 100 sort differently as text than as
  // numbers, g2 and g5 tie on WEIGHT, and g4 has an empty SITE where g5 has NULL.
  p.Rows.push_back(row("g1", QVariant(QStringLiteral("北京")), QVariant(9.0), QVariant(qint64(10)), dt("2024-01-05 08:30:00")));
  p.Rows.push_back(row("g2", QVariant(QStringLiteral("上海")), QVariant(10.0), QVariant(qint64(9)), dt("2024-01-04 23:59:59")));
  p.Rows.push_back(row("g3", QVariant(QStringLiteral("北京")), QVariant(), QVariant(qint64(100)), dt("2024-01-05 08:30:01")));
  p.Rows.push_back(row("g4", QVariant(QString()), QVariant(2.5), QVariant(), QVariant()));
  p.Rows.push_back(row("g5", QVariant(), QVariant(10.0), QVariant(qint64(-1)), dt("2023-12-31 00:00:00")));
  return p;
}

// Stands in for a remote server: records what it was sent, and fails when told to.
class TRecordingServer : public TRemoteServer {
public:
  // Public so that a test can change what the next Open returns.
  TDataPacket Packet = WeighingPacket();
  std::vector<TDelta> Applied;
  QString FailWith;  // non-empty: ApplyUpdates raises this message
  QStringList Opened;

  TDataPacket Open(const QString &commandText) override {
    Opened.push_back(commandText);
    return Packet;
  }
  void ApplyUpdates(const TDelta &delta) override {
    // Raised before the delta is recorded, so a failed apply leaves Applied as it was.
    if (!FailWith.isEmpty())
      throw Exception(FailWith);
    Applied.push_back(delta);
  }
  qint64 Execute(const QString &) override { return 0; }
  QDateTime ServerDateTime() override { return QDateTime::currentDateTime(); }
};

// The column's values in the dataset's current order; NULL shown as "<null>".
inline QStringList Column(const TClientDataSet &ds, const QString &field) {
  const TField *f = ds.FieldByName(field);
  QStringList out;
  for (int row = 0; row < ds.RowCount(); ++row) {
    const QVariant &v = ds.ValueAt(row, f->Index());
    out << (v.isNull() ? QStringLiteral("<null>") : f->DisplayTextOf(v));
  }
  return out;
}

// Splits at commas and trims nothing: "g1,g2" gives two names, and a space after a comma would
// become part of the name.
inline QStringList Names(const char *list) {
  return QString::fromUtf8(list).split(QLatin1Char(','));
}
