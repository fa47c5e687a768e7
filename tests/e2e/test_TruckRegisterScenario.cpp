// The truck register end to end: velmora-host scripts enter trucks through the shell's
// toolbar, save them, print their passes to PDF through the preview and move an object of
// the pass in the designer; checked against the server, pdftotext, pdftoppm and zbarimg.

#include "e2e/TScriptStation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Works the truck register in a private station folder that holds its own copy of the pass
// template, so that printing and designing never touch the source tree. A script's printed lines
// show what the operator saw, and a query shows what was stored. For the pass, the exported PDF
// goes through outside programs, first for its text and then as an image for its bar code. The
// parameterised tests run on both backends; the designer test builds its station by hand and runs
// on Sqlite alone, as its checks concern the template file.
QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

// Status stays -1 unless the program ended by itself, so a check for 0 also catches a program that
// did not start, crashed or hung.
struct TToolRun {
  int Status = -1;
  QString Out;
  QString Err;
};

TToolRun RunTool(const QString &program, const QStringList &args) {
  QProcess process;
  process.start(program, args);
  TToolRun run;
  // False after a minute, but also at once when the program cannot be started. The second wait
  // lets a killed process end before its QProcess is destroyed. The result then has no output, so
  // the caller's failure message is blank.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  // The exit code means nothing after a crash, so it is replaced by -1.
  run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = QString::fromUtf8(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// Reports each bad line instead of stopping at the first. Boxes are not looked at here, since a
// question or a refusal may be what a test wants.
void ExpectNoFailures(const QStringList &out) {
  for (const QString &line : out) {
    EXPECT_FALSE(line.startsWith(QLatin1String("script:"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
  }
}

// The object `name` of the template in `file`, as stored.
QJsonObject TemplateObject(const QString &file, const QString &name) {
  QFile saved(file);
  EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
  // Missing keys and unreadable JSON turn into empty arrays, so a damaged file ends in the failure
  // below rather than a crash. The first object of that name wins.
  for (const QJsonValue &band : QJsonDocument::fromJson(saved.readAll()).object().value(QStringLiteral("bands")).toArray())
    for (const QJsonValue &object : band.toObject().value(QStringLiteral("objects")).toArray())
      if (object.toObject().value(QStringLiteral("name")).toString() == name) return object.toObject();
  // The caller carries on with an empty object, whose numbers read as 0.
  ADD_FAILURE() << "no object " << name.toStdString();
  return {};
}

class TruckRegisterScenarioTest : public ::testing::TestWithParam<TScriptBackend> {
protected:
  void SetUp() override {
    Station.emplace(GetParam());
    Station->ListOwnSite();
    // The copy below does not create folders, so Report must exist first.
    ASSERT_TRUE(QDir(Station->Path()).mkpath(QStringLiteral("Report")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/data/Report/Velmora1.frf"), TemplateFile()));
  }

  // Usable only once SetUp has created the station, whose folder it asks for.
  QString TemplateFile() const { return QDir(Station->Path()).filePath(QStringLiteral("Report/Velmora1.frf")); }

  // Empty until SetUp, which builds it for the backend under test, so no truck carries over from
  // one test to the next.
  std::optional<TScriptStation> Station;
};

}  // namespace

TEST_P(TruckRegisterScenarioTest, ATruckEnteredThroughTheToolbarIsSavedAndItsPassPrintedToPdf) {
  const QString pdf = QDir(Station->Path()).filePath(QStringLiteral("pass.pdf"));
  // Leaving the plate field comes before the bar code is shown, since the script types no bar code
  // itself. Saving comes before Button1, which opens the preview; the file name goes into the
  // export dialog before it is confirmed.
  const QStringList out = Station->Run(QStringLiteral("exec frm_Velmora111\n"
                                                      "click frm_Main.btnInsert\n"
                                                      "type frm_Velmora.DBEditEh1 粤B12345\n"
                                                      "leave frm_Velmora.DBEditEh1\n"
                                                      "show frm_Velmora.DBEditEh5\n"
                                                      "type frm_Velmora.DBEditEh6 6000\n"
                                                      "click frm_Main.btnSave\n"
                                                      "click frm_Velmora.Button1\n"
                                                      "click frPreview.btnExport\n"
                                                      "select frExportDialog.cbbFormat PDF 文件\n"
                                                      "type frExportDialog.edtFileName %1\n"
                                                      "click frExportDialog.btnOK\n"
                                                      "click frPreview.btnExit\n")
                                           .arg(pdf));
  ExpectNoFailures(out);
  EXPECT_TRUE(out.contains(QStringLiteral("show: frm_Velmora.DBEditEh5 | 123450 | enabled=yes | visible=yes | readonly=no")))
      << Joined(out).toStdString();
  // Comparing the whole list also proves that printing and exporting raised no box of their own.
  EXPECT_EQ(out.filter(QStringLiteral("box: ")),
            QStringList{QStringLiteral("box: 班车车重维护 | information | 详细：数据保存成功！ | OK")})
      << Joined(out).toStdString();
  // Only the plate and the weight were typed. The bar code, centre, man, phone and price must have
  // been filled in by the program.
  EXPECT_EQ(Station->Query(QStringLiteral("select TRUCK_NUMBER, ORIG_WEIGHT, TRUCK_BARCODE, OWNER_CENTER, TRUCK_MAN, "
                                          "TRUCK_PHONE, UNITPRICE from TAB_TRUCK_WEIGHT")),
            QStringList{QStringLiteral("粤B12345\t6000\t123450\t广州天河站\t张三\t*\t1")});

  // The dash sends the text to standard output, where RunTool picks it up.
  const TToolRun text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  EXPECT_TRUE(text.Out.contains(QStringLiteral("粤B12345"))) << text.Out.toStdString();
  const QString page = QDir(Station->Path()).filePath(QStringLiteral("page"));
  // With -singlefile the image is named without a page number, and the tool adds the extension
  // itself, which is why page has none. 150 dpi is the resolution the bar code has to be readable
  // at.
  const TToolRun png = RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"),
                                                            QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf,
                                                            page});
  ASSERT_EQ(png.Status, 0) << png.Err.toStdString();
  // The status is not checked, because the output decides: exactly one code, of the right type and
  // with the stored digits. Empty parts are skipped for the newline at the end.
  const TToolRun codes = RunTool(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), page + QStringLiteral(".png")});
  EXPECT_EQ(codes.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList{QStringLiteral("CODE-128:123450")})
      << codes.Err.toStdString();
}

// Through the toolbar: a new truck whose bar code an existing one has is asked about on
// "保存" ("否" keeps it unsaved, "是" saves it); a plate the register holds is refused in the
// operator's words, the server's below them.
TEST_P(TruckRegisterScenarioTest, EqualBarCodesAreAskedAboutAndATakenPlateIsRefusedInWords) {
  Station->Admin({QStringLiteral("truck"), QStringLiteral("add"), QStringLiteral("--number"), QStringLiteral("粤A12345"),
                  QStringLiteral("--tare"), QStringLiteral("5000"), QStringLiteral("--center"), QStringLiteral("广州天河站")});
  // Each answer precedes the click it is meant for. After "No" the new truck is still pending, so
  // the second save needs no retyping. The third save answers "Yes" to get past the bar code
  // question and reach the server's refusal of the plate.
  const QStringList out = Station->Run(QStringLiteral("exec frm_Velmora111\n"
                                                      "click frm_Main.btnInsert\n"
                                                      "type frm_Velmora.DBEditEh1 粤AD12345\n"
                                                      "leave frm_Velmora.DBEditEh1\n"
                                                      "type frm_Velmora.DBEditEh6 6000\n"
                                                      "answer No\n"
                                                      "click frm_Main.btnSave\n"
                                                      "answer Yes\n"
                                                      "click frm_Main.btnSave\n"
                                                      "click frm_Main.btnInsert\n"
                                                      "type frm_Velmora.DBEditEh1 粤A12345\n"
                                                      "leave frm_Velmora.DBEditEh1\n"
                                                      "answer Yes\n"
                                                      "click frm_Main.btnSave\n"));
  ExpectNoFailures(out);
  // The bar codes agree although the plates differ: 粤A12345 and 粤AD12345 both give 123450. The
  // text holds a backslash and an n, not a line break, as the printed box stays on one line.
  const QString question = QStringLiteral("详细：班车\"粤AD12345\"的条形码\"123450\"与班车\"粤A12345\"相同\\n"
                                          "扫描条形码时无法区分这些班车，确定仍要保存吗？");
  const QStringList boxes = out.filter(QStringLiteral("box: "));
  // In order: the question answered No, the same answered Yes, the success, the question for the
  // third truck, and the refusal. The count must hold before the boxes are indexed.
  ASSERT_EQ(boxes.size(), 5) << Joined(out).toStdString();
  EXPECT_EQ(boxes[0], QStringLiteral("box: 班车车重维护 | question | %1 | No").arg(question));
  EXPECT_EQ(boxes[1], QStringLiteral("box: 班车车重维护 | question | %1 | Yes").arg(question));
  EXPECT_EQ(boxes[2], QStringLiteral("box: 班车车重维护 | information | 详细：数据保存成功！ | OK"));
  // The second 粤A12345 has 粤AD12345's bar code too; saved all the same, the server refuses it.
  EXPECT_TRUE(boxes[3].contains(QStringLiteral("与班车\"粤AD12345\"相同"))) << boxes[3].toStdString();
  // Only the beginning is compared, as the server's own words follow and differ between backends.
  EXPECT_TRUE(boxes[4].startsWith(
      QStringLiteral("box: 班车车重维护 | warning | 详细：班车牌号\"粤A12345\"已存在，数据保存失败！\\n")))
      << boxes[4].toStdString();
  // One row for each plate: the first from the admin tool, the second from the confirmed save. The
  // refused third left nothing behind.
  EXPECT_EQ(Station->Query(QStringLiteral("select TRUCK_NUMBER, TRUCK_BARCODE from TAB_TRUCK_WEIGHT order by TRUCK_NUMBER")),
            (QStringList{QStringLiteral("粤A12345\t123450"), QStringLiteral("粤AD12345\t123450")}));
}

// Trucks set up by the admin tool, one deleted through the toolbar after its question; a
// window whose dataset takes no inserts refuses the toolbar's "新增".
TEST_P(TruckRegisterScenarioTest, TheToolbarDeletesAfterItsQuestionWithinTheDatasetsOperations) {
  for (const char *number : {"粤A10001", "粤A10002"})
    Station->Admin({QStringLiteral("truck"), QStringLiteral("add"), QStringLiteral("--number"), QString::fromUtf8(number),
                    QStringLiteral("--tare"), QStringLiteral("5000"), QStringLiteral("--center"),
                    QStringLiteral("广州天河站")});
  // The same delete is clicked twice, first cancelled and then confirmed. The second half changes
  // to another window, where the toolbar's insert must act on that window and not on the register.
  const QStringList out = Station->Run(QStringLiteral("exec frm_Velmora111\n"
                                                      "answer Cancel\n"
                                                      "click frm_Main.btnDelete\n"
                                                      "answer OK\n"
                                                      "click frm_Main.btnDelete\n"
                                                      "click frm_Main.btnSave\n"
                                                      "exec frm_velmoraEdit111\n"
                                                      "click frm_Main.btnQuery\n"
                                                      "click frm_Main.btnInsert\n"
                                                      "show frm_Main.lblStatus\n"));
  ExpectNoFailures(out);
  const QStringList boxes = out.filter(QStringLiteral("box: "));
  // No fourth box: the refused insert is told in the status line only.
  ASSERT_EQ(boxes.size(), 3) << Joined(out).toStdString();
  EXPECT_EQ(boxes[0], QStringLiteral("box: 提示 | question | 删除当前记录吗？ | Cancel"));
  EXPECT_EQ(boxes[1], QStringLiteral("box: 提示 | question | 删除当前记录吗？ | OK"));
  EXPECT_EQ(boxes[2], QStringLiteral("box: 班车车重维护 | information | 详细：数据保存成功！ | OK"));
  // Two trucks less one. If Cancel had deleted as well, none would be left.
  EXPECT_EQ(Station->Query(QStringLiteral("select count(*) from TAB_TRUCK_WEIGHT")), QStringList{QStringLiteral("1")});
  EXPECT_TRUE(out.contains(QStringLiteral("show: frm_Main.lblStatus | 当前窗体不能新增记录 | enabled=yes | visible=yes | "
                                          "readonly=no")))
      << Joined(out).toStdString();
}

// A window whose rows cannot be read is not opened; the failure is shown as the plug-in
// shows any failure while creating a window, and the kind stays free for another try.
TEST_P(TruckRegisterScenarioTest, ATableThatCannotBeReadIsReportedAndNoWindowOpens) {
  Station->Sql(QStringLiteral("drop table TAB_TRUCK_WEIGHT"));
  // The second exec shows that a failed attempt does not block the next one, and the third that
  // other windows still open.
  const QStringList out = Station->Run(QStringLiteral("exec frm_Velmora111\nexec frm_Velmora111\n"
                                                      "exec frm_velmoraQuery111\n"));
  const QStringList boxes = out.filter(QStringLiteral("box: "));
  // One for each attempt at the register, none for the query window.
  ASSERT_EQ(boxes.size(), 2) << Joined(out).toStdString();
  for (const QString &box : boxes) {
    // The fixed wording is checked at both ends, leaving the server's message between them free.
    // The table name is compared without case because Postgres folds unquoted names to lower case.
    EXPECT_TRUE(box.startsWith(QStringLiteral("box: DLL调用 | error | 详细：因为"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("TAB_TRUCK_WEIGHT"), Qt::CaseInsensitive)) << box.toStdString();
    EXPECT_TRUE(box.endsWith(QStringLiteral("调用失败！ | OK"))) << box.toStdString();
  }
  // The space after the name makes the whole name match, not just the start of a longer one.
  EXPECT_TRUE(out.filter(QStringLiteral("open: frm_Velmora ")).isEmpty()) << Joined(out).toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("open: frm_velmoraQuery 地磅称重查询")));
}

INSTANTIATE_TEST_SUITE_P(Backends, TruckRegisterScenarioTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);

// The designer opened from "报表设计" moves an object and saves; the template opens again
// with the object at its new place.
TEST(TruckRegisterDesignerScenario, AnObjectMovedInTheDesignerIsSavedInThePassTemplate) {
  TScriptStation station(TScriptBackend::Sqlite);
  station.ListOwnSite();
  ASSERT_TRUE(QDir(station.Path()).mkpath(QStringLiteral("Report")));
  const QString file = QDir(station.Path()).filePath(QStringLiteral("Report/Velmora1.frf"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/data/Report/Velmora1.frf"), file));
  // QFile::copy takes over the permissions too, so a template that is read-only in the source tree
  // would give a copy the designer could not save to.
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // The position is shown before the move and again after the designer was closed and reopened, so
  // the second pair comes from the saved template and not from the designer's memory.
  const QStringList out = station.Run(QStringLiteral("exec frm_Velmora111\n"
                                                     "click frm_Velmora.Button2\n"
                                                     "select frDesigner.cbbObjects TruckNumber\n"
                                                     "show frDesigner.edtLeft\n"
                                                     "show frDesigner.edtTop\n"
                                                     "key frDesigner.pbDesign Right\n"
                                                     "key frDesigner.pbDesign Down\n"
                                                     "key frDesigner.pbDesign Down\n"
                                                     "click frDesigner.btnSave\n"
                                                     "click frDesigner.btnExit\n"
                                                     "click frm_Velmora.Button2\n"
                                                     "select frDesigner.cbbObjects TruckNumber\n"
                                                     "show frDesigner.edtLeft\n"
                                                     "show frDesigner.edtTop\n"
                                                     "click frDesigner.btnExit\n"));
  ExpectNoFailures(out);
  EXPECT_TRUE(out.filter(QStringLiteral("box: ")).isEmpty()) << Joined(out).toStdString();
  const QStringList shown = out.filter(QStringLiteral("show: frDesigner."));
  ASSERT_EQ(shown.size(), 4) << Joined(out).toStdString();
  // Each key press moves the object by 1 mm: one Right takes 6.0 to 7.0, two Downs take 23.0 to
  // 25.0. The uneven numbers of presses would expose swapped axes.
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("show: frDesigner.edtLeft | 6.0 mm |"))) << shown[0].toStdString();
  EXPECT_TRUE(shown[1].startsWith(QStringLiteral("show: frDesigner.edtTop | 23.0 mm |"))) << shown[1].toStdString();
  EXPECT_TRUE(shown[2].startsWith(QStringLiteral("show: frDesigner.edtLeft | 7.0 mm |"))) << shown[2].toStdString();
  EXPECT_TRUE(shown[3].startsWith(QStringLiteral("show: frDesigner.edtTop | 25.0 mm |"))) << shown[3].toStdString();

  // Reads the file without the designer, so an error that it makes alike in saving and loading
  // cannot hide. The stored numbers are millimetres, as shown in the edit fields.
  const QJsonObject truckNumber = TemplateObject(file, QStringLiteral("TruckNumber"));
  EXPECT_DOUBLE_EQ(truckNumber.value(QStringLiteral("left")).toDouble(), 7.0);
  EXPECT_DOUBLE_EQ(truckNumber.value(QStringLiteral("top")).toDouble(), 25.0);
}
