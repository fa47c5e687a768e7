// The report designer through velmora-host: on a station without a pass template, the truck
// register's "报表设计" opens a new report; its fields are dragged from the field list onto
// the band, the two memos picked by clicking and aligned, the template saved, opened again
// and printed to PDF through the preview. Checked in the saved file and by pdftotext.

#include "e2e/TScriptStation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

void ExpectNoFailures(const QStringList &out) {
  for (const QString &line : out) {
    EXPECT_FALSE(line.startsWith(QLatin1String("script:"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
  }
}

// The memos of a saved template by name.
QHash<QString, QJsonObject> SavedObjects(const QString &file) {
  QFile saved(file);
  EXPECT_TRUE(saved.open(QIODevice::ReadOnly)) << file.toStdString();
  QHash<QString, QJsonObject> objects;
  for (const QJsonValue &band : QJsonDocument::fromJson(saved.readAll()).object().value(QStringLiteral("bands")).toArray())
    for (const QJsonValue &object : band.toObject().value(QStringLiteral("objects")).toArray())
      objects.insert(object.toObject().value(QStringLiteral("name")).toString(), object.toObject());
  return objects;
}

struct TTruck {
  const char *Number, *Name, *Tare;
};
const TTruck Trucks[] = {{"粤A10001", "天河一号", "5000"}, {"粤A10002", "白云二号", "6200"}};

// A new report's page at the designer's 100%: 4 pixels a millimetre, the 10 mm margins,
// its one data band at the top.
QString Pixel(double mm) { return QString::number(qRound((10 + mm) * 4)); }

}  // namespace

TEST(DesignerScenario, ANewReportFromTheFieldListIsAlignedSavedReopenedAndPrinted) {
  TScriptStation station(TScriptBackend::Sqlite);
  station.ListOwnSite();
  ASSERT_TRUE(QDir(station.Path()).mkpath(QStringLiteral("Report")));
  const QString file = QDir(station.Path()).filePath(QStringLiteral("Report/Velmora1.frf"));
  ASSERT_FALSE(QFile::exists(file));
  for (const TTruck &t : Trucks)
    station.Admin({QStringLiteral("truck"), QStringLiteral("add"), QStringLiteral("--number"), QString::fromUtf8(t.Number),
                   QStringLiteral("--name"), QString::fromUtf8(t.Name), QStringLiteral("--tare"),
                   QString::fromLatin1(t.Tare), QStringLiteral("--center"), QStringLiteral("广州天河站")});

  // The field list offers the register's fields, without a template naming them.
  const QStringList listed = station.Run(QStringLiteral("exec frm_Velmora111\n"
                                                        "click frm_Velmora.Button2\n"
                                                        "dump frDesigner.lstFields\n"
                                                        "click frDesigner.btnExit\n"));
  ExpectNoFailures(listed);
  // The list's title line, then its rows: a field's place here is its row number.
  QStringList fields;
  for (const QString &line : listed)
    if (line.startsWith(QLatin1String("dump: "))) fields << line.mid(6);
  const auto row = [&fields](const char *name) { return QString::number(fields.indexOf(QLatin1String(name))); };
  ASSERT_GT(fields.indexOf(QStringLiteral("TRUCK_NUMBER")), 0) << Joined(listed).toStdString();
  ASSERT_GT(fields.indexOf(QStringLiteral("TRUCK_NAME")), 0) << Joined(listed).toStdString();

  // The number dropped 12 mm into the band and 3 mm down, the name at 60 mm and 15 mm
  // (40 × 6 mm memos); clicked in their middles, the name with Shift; aligned to the top of
  // the number, saved.
  const QString pdf = QDir(station.Path()).filePath(QStringLiteral("trucks.pdf"));
  const QStringList out =
      station.Run(QStringLiteral("exec frm_Velmora111\n"
                                 "click frm_Velmora.Button2\n"
                                 "drop frDesigner.lstFields %1 frDesigner.pbDesign %3 %4\n"
                                 "drop frDesigner.lstFields %2 frDesigner.pbDesign %5 %6\n"
                                 "clickat frDesigner.pbDesign %7 %8\n"
                                 "clickat frDesigner.pbDesign %9 %10 Shift\n"
                                 "click frDesigner.btnAlignTop\n"
                                 "click frDesigner.btnSave\n"
                                 "click frDesigner.btnExit\n"
                                 "click frm_Velmora.Button2\n"
                                 "select frDesigner.cbbObjects Memo2\n"
                                 "show frDesigner.edtText\n"
                                 "show frDesigner.edtLeft\n"
                                 "show frDesigner.edtTop\n"
                                 "click frDesigner.btnExit\n"
                                 "click frm_Velmora.Button1\n"
                                 "click frPreview.btnExport\n"
                                 "select frExportDialog.cbbFormat PDF 文件\n"
                                 "type frExportDialog.edtFileName %11\n"
                                 "click frExportDialog.btnOK\n"
                                 "click frPreview.btnExit\n")
                      .arg(row("TRUCK_NUMBER"), row("TRUCK_NAME"), Pixel(12), Pixel(3), Pixel(60), Pixel(15),
                           Pixel(12 + 20), Pixel(3 + 3), Pixel(60 + 20))
                      .arg(Pixel(15 + 3), pdf));
  ExpectNoFailures(out);
  // Saved before closing: nothing asked.
  EXPECT_TRUE(out.filter(QStringLiteral("box: ")).isEmpty()) << Joined(out).toStdString();
  EXPECT_EQ(out.filter(QStringLiteral("show: frDesigner.")),
            (QStringList{QStringLiteral("show: frDesigner.edtText | [TRUCK_NAME] | enabled=yes | visible=yes | readonly=no"),
                         QStringLiteral("show: frDesigner.edtLeft | 60.0 mm | enabled=yes | visible=yes | readonly=no"),
                         QStringLiteral("show: frDesigner.edtTop | 3.0 mm | enabled=yes | visible=yes | readonly=no")}))
      << Joined(out).toStdString();

  const QHash<QString, QJsonObject> saved = SavedObjects(file);
  ASSERT_EQ(saved.size(), 2) << QStringList(saved.keys()).join(QLatin1Char(' ')).toStdString();
  const QJsonObject number = saved.value(QStringLiteral("Memo1")), name = saved.value(QStringLiteral("Memo2"));
  EXPECT_EQ(number.value(QStringLiteral("text")).toString(), QStringLiteral("[TRUCK_NUMBER]"));
  EXPECT_EQ(name.value(QStringLiteral("text")).toString(), QStringLiteral("[TRUCK_NAME]"));
  EXPECT_DOUBLE_EQ(number.value(QStringLiteral("left")).toDouble(), 12);
  EXPECT_DOUBLE_EQ(name.value(QStringLiteral("left")).toDouble(), 60);
  EXPECT_DOUBLE_EQ(number.value(QStringLiteral("top")).toDouble(), 3);
  EXPECT_DOUBLE_EQ(name.value(QStringLiteral("top")).toDouble(), 3);

  // Printed: each truck's number and name side by side on one line.
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(text.waitForFinished(60000));
  ASSERT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\n'));
  for (const TTruck &t : Trucks) {
    const QRegularExpression both(QStringLiteral("%1\\s+%2").arg(QString::fromUtf8(t.Number), QString::fromUtf8(t.Name)));
    EXPECT_FALSE(lines.filter(both).isEmpty()) << t.Number << "\n" << Joined(lines).toStdString();
  }
}
