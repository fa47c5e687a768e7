// The designer on the shipped pass template, driven through the mouse, the keys and its
// named controls.

#include "ReportTestSupport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrDesignerCanvas.h"
#include "platform/report/TfrDesignerForm.h"
#include "platform/report/TfrDBDataSet.h"
#include "platform/report/TfrHTMLTableExport.h"
#include "platform/report/TfrJPEGExport.h"
#include "platform/report/TfrPDFExport.h"
#include "platform/report/TfrPageSetupDialog.h"
#include "platform/report/TfrPrepare.h"
#include "platform/report/TfrPreviewForm.h"
#include "platform/report/TfrRTFExport.h"
#include "platform/report/TfrReport.h"
#include "platform/report/TfrTextExport.h"
#include "platform/report/TfrXLSXExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// The open sits inside EXPECT_TRUE, so a file that won't open is reported but doesn't end the
// test; the caller then gets an empty string. The bytes are read without line-end translation and
// decoded as UTF-8, which keeps the form feeds and Chinese text that the callers look for.
QString ReadText(const QString &path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

// Where pdftotext finds each word of a PDF's first page, in points from its top-left corner.
QList<std::pair<QString, QRectF>> PdfWords(const QString &pdf) {
  // The "-" sends the result to standard output, where it is read from run.Out, and -f 1 -l 1 keep
  // it to the first page. The status check doesn't stop the function: a failed run gives a short
  // or empty list, which the callers notice by the missing words.
  const TToolRun run = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                                             QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
  EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
  // Compiled once, as it is static. Captures 1 to 4 are the left, top, right and bottom of the
  // box, and 5 is the word as the markup writes it, with any character entities left undecoded. A
  // text with a blank in it is split over several entries, so look for single words.
  static const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
  QList<std::pair<QString, QRectF>> words;
  for (const QRegularExpressionMatch &m : word.globalMatch(run.Out))
    words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                        QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
  return words;
}

// Gives the box of the first word that equals the text exactly. With none it records a failure and
// returns a null rectangle, so the caller goes on and its position checks run against zero.
QRectF PdfWord(const QString &pdf, const QString &text) {
  for (const auto &[found, box] : PdfWords(pdf))
    if (found == text) return box;
  ADD_FAILURE() << "no word " << text.toStdString() << " in " << pdf.toStdString();
  return {};
}

// PDF lengths are in points, 72 to the inch, and an inch is 25.4 mm: 176 mm times this is about
// 498.9 points. Multiply to get points, divide to get millimetres.
constexpr double PointsPerMm = 72 / 25.4;

// Gives each test its own copy of the template in a temporary directory, with a report and an open
// designer on it. Members are destroyed in reverse order, so the box recorder, declared first,
// outlives the report and its designer. The designer is held by a QPointer because some tests
// close it, and the pointer then turns null by itself.
class DesignerTest : public ::testing::Test {
protected:
  DesignerTest() {
    TestApp();
    File = Dir.filePath(QStringLiteral("Velmora1.frf"));
    // The tests save over File, so they work on a copy and the shipped template stays as it is.
    // QFile::copy doesn't overwrite an existing file, which is no matter in a directory that is
    // new for each test.
    QFile::copy(PassTemplatePath(), File);
    Report.LoadFromFile(File);
    Designer = Report.DesignReport();
    Settle();
  }
  ~DesignerTest() override {
    // Null when the test has already closed the designer. Otherwise the answer No is queued before
    // the delete, so that a designer left with changes has a reply waiting if it asks about
    // saving.
    if (Designer) {
      Boxes.Answers.push_back(TMsgResult::No);
      delete Designer.data();
    }
  }

  // Finds a child widget of the designer by its object name and type. A missing one is reported
  // with its name but null is still returned, and callers use the result at once, so a renamed
  // control shows up as this message followed by a crash. The designer must still be open.
  template <typename T> T *Control(const char *name) {
    T *control = Designer->findChild<T *>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // Selects through the object list, as a user would. setCurrentIndex signals only a change of
  // row, so picking the object that is already current does nothing, and a name that isn't in the
  // list gives -1, which leaves the list with no current row.
  void Pick(const QString &name) {
    QComboBox *objects = Control<QComboBox>("cbbObjects");
    objects->setCurrentIndex(objects->findText(name));
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendKey(Designer->Canvas(), key, modifiers);
  }
  // `at` is in the surface's own pixels and `buttons` holds the buttons still down after the
  // event, so a release passes NoButton. sendEvent delivers at once, without the event queue, so
  // the effect can be checked as soon as this returns.
  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, Designer->Canvas()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(Designer->Canvas(), &event);
  }
  // Two moves lie between press and release, half-way and at the end, so the surface sees a drag
  // in progress and not one jump. However many moves there are, the tests expect a whole drag to
  // be a single undo step.
  void Drag(QPointF from, QPointF to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  // setValue rounds to the box's decimals, keeps within its range and signals only when the value
  // really changes. Setting the value already shown therefore edits nothing and adds no undo step.
  void SetBox(const char *name, double value) {
    QDoubleSpinBox *box = Control<QDoubleSpinBox>(name);
    box->setValue(value);
  }
  // setText alone doesn't emit editingFinished, which Qt sends on Enter or when the focus leaves.
  // It is emitted by hand here, since the inspector takes over a line's text on that signal.
  void SetLine(const char *name, const QString &text) {
    QLineEdit *edit = Control<QLineEdit>(name);
    edit->setText(text);
    Q_EMIT edit->editingFinished();
  }
  // Reads the file afresh on each call, so it shows what is on disk and not what the designer
  // holds. The rectangle is copied out before the temporary template goes at the end of the
  // statement. The name must be in the file, as the result of FindObject is used unchecked.
  QRectF Saved(const QString &name) { return TfrTemplate::LoadFromFile(File).FindObject(name)->Rect; }

  TBoxRecorder Boxes;
  QTemporaryDir Dir;
  QString File;
  TfrReport Report;
  QPointer<TfrDesignerForm> Designer;
};

TEST_F(DesignerTest, OpensOnTheTemplateAsItIsInTheFile) {
  ASSERT_TRUE(Designer);
  EXPECT_EQ(Designer->objectName(), QStringLiteral("frDesigner"));
  EXPECT_TRUE(Designer->isVisible());
  EXPECT_TRUE(Designer->Template() == TfrTemplate::LoadFromFile(PassTemplatePath()));
  QComboBox *objects = Control<QComboBox>("cbbObjects");
  EXPECT_EQ(objects->findText(QStringLiteral("TruckBarcode")) >= 0, true);
  EXPECT_EQ(objects->findText(QStringLiteral("PrintPage")) >= 0, true);
  EXPECT_FALSE(Designer->Modified());
  EXPECT_EQ(Designer->windowTitle(), QStringLiteral("报表设计 - %1").arg(File));
}

TEST_F(DesignerTest, TheArrowKeysMoveAndResizeAndSavingKeepsIt) {
  Pick(QStringLiteral("TruckNumber"));
  const QRectF before = Designer->SelectedObject()->Rect;
  EXPECT_DOUBLE_EQ(Control<QDoubleSpinBox>("edtLeft")->value(), before.left());
  // A plain arrow moves by 1 mm, Ctrl makes that 0.1 mm, and Shift changes the size by 1 mm
  // instead. So three plain steps and one fine one to the right give 3.1 mm, the Down key gives 1
  // mm, and the two Shift keys add 1 mm to the width and to the height.
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Right);
  Key(Qt::Key_Down);
  Key(Qt::Key_Right, Qt::ControlModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  const QRectF moved = Designer->SelectedObject()->Rect;
  EXPECT_NEAR(moved.left(), before.left() + 3.1, 1e-9);
  EXPECT_NEAR(moved.top(), before.top() + 1, 1e-9);
  EXPECT_NEAR(moved.width(), before.width() + 1, 1e-9);
  EXPECT_NEAR(moved.height(), before.height() + 1, 1e-9);
  // The spin box shows a rounded value, so it may differ from the exact one in the template by
  // half of its last decimal.
  EXPECT_NEAR(Control<QDoubleSpinBox>("edtLeft")->value(), moved.left(), 0.05);
  EXPECT_TRUE(Designer->Modified());
  EXPECT_TRUE(Designer->windowTitle().endsWith(QStringLiteral(" *")));
  EXPECT_EQ(Saved(QStringLiteral("TruckNumber")), before);  // not written before saving
  Control<QPushButton>("btnSave")->click();
  // A plain save shows no message. With the box list still empty, the checks that follow compare
  // the file and the report with what was on the surface.
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_FALSE(Designer->Modified());
  EXPECT_EQ(Saved(QStringLiteral("TruckNumber")), moved);
  // The report prints what was saved.
  EXPECT_EQ(Report.FindObject(QStringLiteral("TruckNumber"))->Rect, moved);
}

TEST_F(DesignerTest, TheMouseMovesAnObjectAndItsHandleResizesIt) {
  TfrDesignerCanvas *canvas = Designer->Canvas();
  ASSERT_TRUE(Designer->SelectObject(QStringLiteral("TruckBarcode")));
  const QRectF before = Designer->SelectedObject()->Rect;
  // The object was selected only to read its rectangle. The selection is cleared again so that the
  // press of the drag has to pick the object itself.
  Designer->Canvas()->Select(-1, -1);
  const QRectF onScreen = canvas->ObjectRect(0, 10);
  // The surface is asked by index, band 0 and object 10, so the name is checked here. If objects
  // are added to the template or reordered, the test stops at this point rather than dragging
  // something else.
  ASSERT_EQ(Designer->Template().Bands[0].Objects[10].Name, QStringLiteral("TruckBarcode"));
  // Picked by a click; dragged 5 mm right and 2 mm up (4 pixels a millimetre).
  Drag(onScreen.center(), onScreen.center() + QPointF(20, -8));
  ASSERT_NE(Designer->SelectedObject(), nullptr);
  EXPECT_EQ(Designer->SelectedObject()->Name, QStringLiteral("TruckBarcode"));
  // The drag of (20, -8) pixels is (5, -2) mm at 4 pixels a millimetre. Y grows downwards, so
  // minus is up. The size must not change.
  EXPECT_EQ(Designer->SelectedObject()->Rect, before.translated(5, -2));
  // The object has moved, so its place on the surface is asked again before its handle is taken.
  // Dragging the bottom right corner by (-16, 12) pixels changes the size by (-4, 3) mm and leaves
  // the top left corner where it was.
  const QRectF now = canvas->ObjectRect(0, 10);
  Drag(now.bottomRight(), now.bottomRight() + QPointF(-16, 12));
  EXPECT_EQ(Designer->SelectedObject()->Rect, QRectF(before.topLeft() + QPointF(5, -2), before.size() + QSizeF(-4, 3)));
  // Two undo steps back to the start.
  EXPECT_TRUE(Designer->Undo());
  EXPECT_TRUE(Designer->Undo());
  // Nothing has been saved in this test, so the file still holds the starting state that the two
  // undo steps must restore in full.
  EXPECT_TRUE(Designer->Template() == TfrTemplate::LoadFromFile(File));
  // A click on a band's empty space picks the band.
  Designer->AddBand(TfrBandType::PageHeader);
  Designer->Canvas()->Select(-1, -1);
  // The new page header goes in as band 0 and has no objects yet, so a point 3 pixels below its
  // top in the middle of the page hits only the band.
  Mouse(QEvent::MouseButtonPress, QPointF(canvas->width() / 2.0, canvas->BandTop(0) + 3), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPointF(canvas->width() / 2.0, canvas->BandTop(0) + 3), Qt::NoButton);
  EXPECT_EQ(canvas->SelectedBand(), 0);
  EXPECT_EQ(Designer->SelectedObject(), nullptr);
}

TEST_F(DesignerTest, TheInspectorEditsTextExpressionFontAndSymbology) {
  Pick(QStringLiteral("TruckName"));
  SetLine("edtText", QStringLiteral("名称：[TRUCK_NAME]"));
  SetBox("edtLeft", 30);
  SetBox("edtWidth", 50.5);
  SetLine("edtFontName", QStringLiteral("Noto Sans CJK SC"));
  SetBox("edtFontSize", 16);
  Control<QCheckBox>("chkBold")->setChecked(true);
  Control<QComboBox>("cbbAlign")->setCurrentIndex(2);
  // The pointer is taken after the edits and used only before the next pick. Later checks ask
  // SelectedObject() again, since another selection means another object.
  const TfrObject *name = Designer->SelectedObject();
  EXPECT_EQ(name->Text, QStringLiteral("名称：[TRUCK_NAME]"));
  EXPECT_EQ(name->Rect.left(), 30);
  EXPECT_EQ(name->Rect.width(), 50.5);
  // The font is compared as a whole, so this also shows that setting name, size and bold left the
  // other style flags and the colour alone.
  EXPECT_EQ(name->Font, (TfrFont{QStringLiteral("Noto Sans CJK SC"), 16, true, false, false, QColor(Qt::black)}));
  EXPECT_EQ(name->HAlign, TfrHAlign::Right);
  Pick(QStringLiteral("TruckBarcode"));
  QComboBox *symbology = Control<QComboBox>("cbbSymbology");
  EXPECT_EQ(symbology->currentText(), QStringLiteral("Code 128"));
  symbology->setCurrentIndex(symbology->findText(QStringLiteral("QR Code")));
  EXPECT_EQ(Designer->SelectedObject()->Symbology, 58);
  // A name another object has is refused.
  SetLine("edtName", QStringLiteral("PrintMan"));
  // Fatal on purpose, as the next line reads Shown[0]. The refused name leaves the object's name
  // as it was, and it must leave no undo step either, which the count at the end of the test
  // depends on.
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("详细：对象名称\"PrintMan\"无效或已存在！"));
  EXPECT_EQ(Designer->SelectedObject()->Name, QStringLiteral("TruckBarcode"));
  SetLine("edtName", QStringLiteral("PassBarcode"));
  EXPECT_EQ(Designer->SelectedObject()->Name, QStringLiteral("PassBarcode"));
  // Every edit is one undo step.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(Designer->Undo()) << i;
  // Seven edits on TruckName (text, left, width, font name, font size, bold, alignment), then the
  // symbology and the accepted name on the barcode make nine. Picking an object and the refused
  // name count for nothing, so the tenth undo finds none left.
  EXPECT_FALSE(Designer->Undo());
  EXPECT_TRUE(Designer->Template() == TfrTemplate::LoadFromFile(File));
}

TEST_F(DesignerTest, AddsAndDeletesObjectsAndAddsBands) {
  Pick(QStringLiteral("PrintPage"));  // in the page footer
  Control<QPushButton>("btnAddMemo")->click();
  Control<QPushButton>("btnAddLine")->click();
  Control<QPushButton>("btnAddBarcode")->click();
  // The footer held one object, PrintPage, and the three buttons add to the band of the selected
  // object, which makes four. The reference serves only up to the next edit: after the delete the
  // band is read from the template again.
  const TfrBand &footer = Designer->Template().Bands[1];
  ASSERT_EQ(footer.Objects.size(), 4u);
  EXPECT_EQ(footer.Objects[1].Name, QStringLiteral("Memo1"));
  EXPECT_EQ(footer.Objects[1].Type, TfrObjectType::Memo);
  // The pass has Line1 and Line2 already.
  EXPECT_EQ(footer.Objects[2].Name, QStringLiteral("Line3"));
  EXPECT_EQ(footer.Objects[3].Type, TfrObjectType::Barcode);
  // What was added last is selected, so btnDelete below takes the barcode away and the count drops
  // from four to three.
  EXPECT_EQ(Designer->SelectedObject()->Name, footer.Objects[3].Name);
  Control<QPushButton>("btnDelete")->click();
  EXPECT_EQ(Designer->Template().Bands[1].Objects.size(), 3u);
  // A page header goes before the master data, a summary after it and before the footer.
  QComboBox *kind = Control<QComboBox>("cbbBandType");
  kind->setCurrentIndex(kind->findText(QStringLiteral("页眉")));
  Control<QPushButton>("btnAddBand")->click();
  kind->setCurrentIndex(kind->findText(QStringLiteral("报表合计")));
  Control<QPushButton>("btnAddBand")->click();
  // The bands were added in an order that differs from their place on the page, so this checks
  // that a new band is put where its type belongs and not at the end.
  std::vector<TfrBandType> types;
  for (const TfrBand &b : Designer->Template().Bands) types.push_back(b.Type);
  EXPECT_EQ(types, (std::vector<TfrBandType>{TfrBandType::PageHeader, TfrBandType::MasterData,
                                             TfrBandType::ReportSummary, TfrBandType::PageFooter}));
  EXPECT_EQ(Designer->Template().Bands[0].Name, QStringLiteral("PageHeader1"));
  // The height goes to the selected band, which is the summary just added. It stands at index 2,
  // behind the page header and the master data.
  SetBox("edtBandHeight", 12);
  EXPECT_EQ(Designer->Template().Bands[2].Height, 12);
  // A picture from a file, in its proportions; a file that is no picture is refused.
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::red);
  const QString png = Dir.filePath(QStringLiteral("logo.png"));
  ASSERT_TRUE(logo.save(png));
  Designer->AddPicture(png);
  EXPECT_EQ(Designer->SelectedObject()->Type, TfrObjectType::Picture);
  EXPECT_EQ(Designer->SelectedObject()->Rect.size(), QSizeF(40, 20));
  EXPECT_EQ(Designer->SelectedObject()->Picture.pixelColor(0, 0), QColor(Qt::red));
  // The template file exists and can be read but is no picture, so the exception is for its
  // content and not for a missing file.
  EXPECT_THROW(Designer->AddPicture(File), Exception);
  // The surface follows the zoom.
  const int width = Designer->Canvas()->width();
  QComboBox *zoom = Control<QComboBox>("cbbZoom");
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
  EXPECT_GT(Designer->Canvas()->width(), width);
  // Saved and read back as it stands.
  Designer->SaveToFile(File);
  // Compares the whole template, so bands, names, heights and the embedded picture must all
  // survive being written and read.
  EXPECT_TRUE(TfrTemplate::LoadFromFile(File) == Designer->Template());
}

TEST_F(DesignerTest, CopyAndPasteMakeANewObjectBesideTheOld) {
  // Nothing has been copied yet, so Paste must report false and change nothing.
  EXPECT_FALSE(Designer->Paste());
  Pick(QStringLiteral("TruckName"));
  // A copy by value, because the selection moves on to other objects before the comparison.
  const TfrObject original = *Designer->SelectedObject();
  Key(Qt::Key_C, Qt::ControlModifier);
  Pick(QStringLiteral("PrintPage"));  // into the footer
  Key(Qt::Key_V, Qt::ControlModifier);
  const TfrObject *copy = Designer->SelectedObject();
  ASSERT_NE(copy, nullptr);
  // The name gets the first number that makes it unique, and the copy lies 2 mm right and 2 mm
  // below its original's place, measured in its new band.
  EXPECT_EQ(copy->Name, QStringLiteral("TruckName1"));
  EXPECT_EQ(copy->Text, original.Text);
  EXPECT_EQ(copy->Rect, original.Rect.translated(2, 2));
  // The paste goes to the end of the band of the current selection, the footer, and not to the
  // band the object was copied from.
  EXPECT_EQ(Designer->Template().Bands[1].Objects.back().Name, QStringLiteral("TruckName1"));
  // Delete on the surface removes it; undo brings it back, and once more takes the paste back.
  Key(Qt::Key_Delete);
  EXPECT_EQ(Designer->Template().FindObject(QStringLiteral("TruckName1")), nullptr);
  // Delete and paste are separate steps: the first undo brings the copy back, the second removes
  // it as if never pasted.
  EXPECT_TRUE(Designer->Undo());
  EXPECT_NE(Designer->Template().FindObject(QStringLiteral("TruckName1")), nullptr);
  EXPECT_TRUE(Designer->Undo());
  EXPECT_EQ(Designer->Template().FindObject(QStringLiteral("TruckName1")), nullptr);
}

TEST_F(DesignerTest, AFaultyFileIsRefusedAndTheDesignerGoesOn) {
  const QString broken = Dir.filePath(QStringLiteral("broken.frf"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The text breaks off inside its first band, after a format and version that read well, so it is
  // refused for its broken structure. The file is closed next, as the bytes must be on disk before
  // the designer reads it.
  file.write("{\"format\":\"velmora-report\",\"version\":1,\"bands\":[{");
  file.close();
  EXPECT_THROW(Designer->LoadFromFile(broken), Exception);
  // A load that fails must not leave the designer half changed. It keeps its old file name, and
  // the object found on the next line shows that the old template is still there.
  EXPECT_EQ(Designer->FileName(), File);
  EXPECT_TRUE(Designer->SelectObject(QStringLiteral("TruckNumber")));
  // A save that cannot be written says so and keeps the changes.
  Key(Qt::Key_Right);
  // File is a regular file, so no path can lie below it and the write fails on any system,
  // whatever rights the user running the tests has.
  EXPECT_THROW(Designer->SaveToFile(File + QStringLiteral("/x.frf")), Exception);
  EXPECT_TRUE(Designer->Modified());
}

// Undone back to the file as it was opened, or as last saved: nothing to ask on closing.
TEST_F(DesignerTest, UndoingBackToTheSavedTemplateClosesWithoutAsking) {
  Pick(QStringLiteral("TruckNumber"));
  Key(Qt::Key_Left);
  Key(Qt::Key_Up);
  EXPECT_TRUE(Designer->Modified());
  Control<QPushButton>("btnUndo")->click();
  // Two moves were made and one is undone, so the template still differs from the file. Only the
  // second undo brings it back to what was read.
  EXPECT_TRUE(Designer->Modified());
  Control<QPushButton>("btnUndo")->click();
  EXPECT_FALSE(Designer->Modified());
  EXPECT_FALSE(Designer->windowTitle().endsWith(QStringLiteral(" *")));
  // Saved after one move: undoing past the save is a change again, back to it none.
  Key(Qt::Key_Right);
  Control<QPushButton>("btnSave")->click();
  Key(Qt::Key_Right);
  Control<QPushButton>("btnUndo")->click();
  // Back at the saved state, one move from the start. The next undo goes on to the template as
  // first opened, which now differs from the file and so counts as a change.
  EXPECT_FALSE(Designer->Modified());
  Control<QPushButton>("btnUndo")->click();
  EXPECT_TRUE(Designer->Modified());
  Key(Qt::Key_Right);
  // The same position is reached by a new key press and not by redoing the old one. The designer
  // is unmodified again because its content equals what was saved, so counting undo steps alone
  // would not do here.
  EXPECT_FALSE(Designer->Modified());
  Control<QPushButton>("btnExit")->click();
  // Settle() lets the closing finish. Only after it has the form been destroyed and the QPointer
  // turned null, which the last check relies on.
  Settle();
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_FALSE(Designer);
}

TEST_F(DesignerTest, ClosingWithChangesAsks) {
  Pick(QStringLiteral("TruckNumber"));
  Key(Qt::Key_Left);
  Boxes.Answers = {TMsgResult::Cancel};
  Control<QPushButton>("btnExit")->click();
  Settle();
  // Cancel must keep the designer open with its changes. The assertion is fatal because the next
  // steps use the designer.
  ASSERT_TRUE(Designer);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("报表已修改，是否保存？"));
  Boxes.Answers = {TMsgResult::Yes};
  // Read before closing, as the object goes with the designer. Afterwards the file is all that is
  // left to compare with.
  const QRectF moved = Designer->SelectedObject()->Rect;
  Control<QPushButton>("btnExit")->click();
  Settle();
  EXPECT_FALSE(Designer);
  EXPECT_EQ(Saved(QStringLiteral("TruckNumber")), moved);
}

}  // namespace

namespace {

// Starts a new report over a dataset of sample trucks, with a file name under which nothing has
// been saved yet. The report points to Link and Link to Trucks, so they are declared in that
// order's reverse: the report is destroyed first and the dataset last. Keep that order when adding
// members.
class DesignerFieldsTest : public ::testing::Test {
protected:
  DesignerFieldsTest() {
    TestApp();
    FillTrucks(Trucks, SampleTrucks());
    Link.SetDataSet(&Trucks);
    Report.SetDataset(&Link);
    File = Dir.filePath(QStringLiteral("Report/trucks.frf"));
    // Only the name is set, nothing is loaded, so the designer opens with no bands. Tests can then
    // tell by the file's existence whether something was saved.
    Report.SetFileName(File);
    Designer = Report.DesignReport();
    Settle();
  }
  ~DesignerFieldsTest() override {
    if (Designer) {
      Boxes.Answers.push_back(TMsgResult::No);
      delete Designer.data();
    }
  }

  template <typename T> T *Control(const char *name) {
    T *control = Designer->findChild<T *>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // One press and one release at the same point, with no move between, so it selects and never
  // drags. Shift adds to the selection.
  void Click(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *canvas = Designer->Canvas();
    QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(canvas, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(canvas, &release);
  }
  // Drags the field list's item `row` to `at` on the surface, as the list's own drag carries it.
  void DropField(int row, QPointF at) {
    QListWidget *fields = Control<QListWidget>("lstFields");
    // mimeData() gives a new object that belongs to the caller, here the unique_ptr. The events
    // only point to it, so it has to live until the drop has been handled. The row must be a real
    // one: a -1 from Row() makes an invalid index.
    std::unique_ptr<QMimeData> data(fields->model()->mimeData({fields->model()->index(row, 0)}));
    QWidget *canvas = Designer->Canvas();
    // The order is required: Qt passes the later move and drop to the widget that accepted the
    // enter event. Enter and move carry whole pixels, while the drop keeps the fraction of the
    // position.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &drop);
  }
  // Gives the row with exactly this text, or -1 when the list has none, so a test can check for a
  // field with a comparison to 0.
  int Row(const QString &text) {
    QListWidget *fields = Control<QListWidget>("lstFields");
    for (int i = 0; i < fields->count(); ++i)
      if (fields->item(i)->text() == text) return i;
    return -1;
  }
  // Looks into the first band only, and into the live template, so each call sees the latest edit.
  // In a test with a group header, band 0 is that header and not the data band.
  const TfrObject &Object(int i) { return Designer->Template().Bands[0].Objects[size_t(i)]; }
  // For a designer that has no bands yet, as it insists on exactly one afterwards. The assertion
  // ends this function only, not the test that called it.
  void AddDataBand() {
    QComboBox *kind = Control<QComboBox>("cbbBandType");
    kind->setCurrentIndex(kind->findText(QStringLiteral("主数据")));
    Control<QPushButton>("btnAddBand")->click();
    ASSERT_EQ(Designer->Template().Bands.size(), 1u);
  }

  TBoxRecorder Boxes;
  QTemporaryDir Dir;
  QString File;
  TClientDataSet Trucks;
  TfrDBDataSet Link;
  TfrReport Report;
  QPointer<TfrDesignerForm> Designer;
};

// A new report laid out from the field list with the mouse, aligned, saved, opened again
// without the dataset (the list still holds its fields) and printed over the trucks.
TEST_F(DesignerFieldsTest, ANewReportFromTheFieldListIsAlignedSavedReopenedAndPrinted) {
  ASSERT_TRUE(Designer);
  ASSERT_GE(Row(QStringLiteral("TRUCK_NUMBER")), 0);
  ASSERT_GE(Row(QStringLiteral("TRUCK_NAME")), 0);
  EXPECT_GE(Row(QStringLiteral("页码 [PAGE#]")), 0);
  EXPECT_TRUE(Designer->Template().Bands.empty());  // a new report
  AddDataBand();
  TfrDesignerCanvas *canvas = Designer->Canvas();
  // 4 pixels a millimetre: dropped 12 mm into the band and 3 mm down.
  const double margin = Designer->Template().Page.Margins.left();
  // The surface starts at the page's left edge, while an object's rectangle counts from its band's
  // corner. With a margin of 10 mm the pixel would be (10 + 12) * 4 = 88, and the object still
  // gets 12.
  DropField(Row(QStringLiteral("TRUCK_NUMBER")), QPointF((margin + 12) * 4, canvas->BandTop(0) + 3 * 4));
  ASSERT_EQ(Designer->Template().Bands[0].Objects.size(), 1u);
  EXPECT_EQ(Object(0).Text, QStringLiteral("[TRUCK_NUMBER]"));
  EXPECT_EQ(Object(0).Rect.topLeft(), QPointF(12, 3));
  // The second from the list by its button, then moved and sized in the inspector.
  Control<QListWidget>("lstFields")->setCurrentRow(Row(QStringLiteral("TRUCK_NAME")));
  // The inserted memo becomes the selected object, so the three inspector values that follow apply
  // to it. They give it a left and a width of its own, for the alignment to change.
  Control<QPushButton>("btnInsertField")->click();
  ASSERT_EQ(Designer->Template().Bands[0].Objects.size(), 2u);
  EXPECT_EQ(Object(1).Text, QStringLiteral("[TRUCK_NAME]"));
  Control<QDoubleSpinBox>("edtLeft")->setValue(30);
  Control<QDoubleSpinBox>("edtTop")->setValue(11);
  Control<QDoubleSpinBox>("edtWidth")->setValue(55);
  // Picked: the number, then Shift+click the name; aligned to the number.
  Click(canvas->ObjectRect(0, 0).center());
  Click(canvas->ObjectRect(0, 1).center(), Qt::ShiftModifier);
  ASSERT_EQ(canvas->Picked().size(), 2u);
  Control<QPushButton>("btnAlignLeft")->click();
  Control<QPushButton>("btnSameWidth")->click();
  // The first object picked is the pattern: the name takes the number's left of 12 mm and then its
  // width, where it had 30 and 55.
  EXPECT_DOUBLE_EQ(Object(1).Rect.left(), 12);
  EXPECT_DOUBLE_EQ(Object(1).Rect.width(), Object(0).Rect.width());
  EXPECT_DOUBLE_EQ(Object(1).Rect.top(), 11);  // only what was asked
  // One undo step per alignment.
  ASSERT_TRUE(Designer->Undo());
  // Only the last of the two alignments is taken back: the width is 55 again while the left stays
  // at 12. The button is then pressed once more so that the rest of the test has both.
  EXPECT_DOUBLE_EQ(Object(1).Rect.width(), 55);
  EXPECT_DOUBLE_EQ(Object(1).Rect.left(), 12);
  Control<QPushButton>("btnSameWidth")->click();
  // A rubber band over both picks both again.
  Click(QPointF(canvas->width() - 5, canvas->BandTop(0) + 2));
  EXPECT_TRUE(canvas->Picked().empty());
  {
    // The press has to start on empty space, 6 pixels left of the first object, or it would drag
    // the object. It ends in the middle of the second one, so an object need only be touched by
    // the rubber band, not enclosed.
    const QPointF from(canvas->ObjectRect(0, 0).left() - 6, canvas->BandTop(0) + 1);
    const QPointF to = canvas->ObjectRect(0, 1).center();
    QMouseEvent press(QEvent::MouseButtonPress, from, canvas->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &press);
    QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, canvas->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &release);
  }
  EXPECT_EQ(canvas->Picked().size(), 2u);
  Control<QPushButton>("btnSave")->click();
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_FALSE(Designer->Modified());

  // Opened again with no dataset: the fields are still offered.
  const TfrTemplate saved = TfrTemplate::LoadFromFile(File);
  // No object uses this field, so its name can only come from the list of fields stored with the
  // template.
  EXPECT_TRUE(saved.Fields.contains(QStringLiteral("TRUCK_BARCODE")));
  // This report gets no dataset, so what its designer lists must come from the file. The form is
  // deleted by hand before the report goes out of scope.
  TfrReport again;
  again.LoadFromFile(File);
  TfrDesignerForm *reopened = again.DesignReport();
  EXPECT_NE(reopened->findChild<QListWidget *>(QStringLiteral("lstFields"))->findItems(QStringLiteral("TRUCK_NAME"), Qt::MatchExactly).size(), 0);
  delete reopened;
  // Printed: each truck's number and name at the same left.
  const TfrPreparedReport prepared = PrepareReport(saved, &Trucks);
  ASSERT_EQ(prepared.Count(), 1);
  const QStringList texts = PageTexts(prepared.Pages[0]);
  for (const TTruck &t : SampleTrucks()) {
    EXPECT_TRUE(texts.contains(t.Number)) << t.Number.toStdString();
    EXPECT_TRUE(texts.contains(t.Name)) << t.Name.toStdString();
  }
  // Prepared objects are placed on the page and not in their band, so the left margin is added to
  // the 12 mm of the template. It holds for the numbers and the names alike, as they were aligned.
  for (const TfrObject &o : prepared.Pages[0].Objects) EXPECT_DOUBLE_EQ(o.Rect.left(), margin + 12) << o.Name.toStdString();
}

// A text naming a field the report does not have is refused when saved, not first when printed.
TEST_F(DesignerFieldsTest, SavingRefusesATextNamingAnUnknownField) {
  AddDataBand();
  DropField(Row(QStringLiteral("TRUCK_NUMBER")), QPointF(60, Designer->Canvas()->BandTop(0) + 8));
  ASSERT_EQ(Designer->Template().Bands[0].Objects.size(), 1u);
  QLineEdit *text = Control<QLineEdit>("edtText");
  text->setText(QStringLiteral("车牌：[TRUCK_NUMBR]"));
  Q_EMIT text->editingFinished();
  Control<QPushButton>("btnSave")->click();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  // The message names the object and the wrong field. The save stops before anything is written,
  // so there is no file and the change is still pending.
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("详细：对象\"Memo1\"：未知的字段或变量\"[TRUCK_NUMBR]\""));
  EXPECT_FALSE(QFile::exists(File));
  EXPECT_TRUE(Designer->Modified());
  text->setText(QStringLiteral("车牌：[TRUCK_NUMBER] [SUM([ORIG_WEIGHT])]"));
  Q_EMIT text->editingFinished();
  Control<QPushButton>("btnSave")->click();
  // Still one, the message from the refused save: the corrected text, with a field and a sum over
  // another, brought no second one.
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(QFile::exists(File));
}

// A grouped report set up in the inspector: a group header's condition and page flags, a
// memo's display format and growth; saved and printed, a centre to a page.
TEST_F(DesignerFieldsTest, BandAndMemoPropertiesAreSetInTheInspector) {
  AddDataBand();
  QComboBox *kind = Control<QComboBox>("cbbBandType");
  kind->setCurrentIndex(kind->findText(QStringLiteral("分组页眉")));
  Control<QPushButton>("btnAddBand")->click();
  ASSERT_EQ(Designer->Template().Bands.size(), 2u);
  ASSERT_EQ(Designer->Template().Bands[0].Type, TfrBandType::GroupHeader);  // above the data band
  // The group header just added is the selected band, so its condition can be edited. Further
  // down, with a memo of the data band picked, the same line is disabled.
  EXPECT_TRUE(Control<QLineEdit>("edtCondition")->isEnabled());
  QLineEdit *condition = Control<QLineEdit>("edtCondition");
  condition->setText(QStringLiteral("[OWNER_CENTER]"));
  Q_EMIT condition->editingFinished();
  Control<QCheckBox>("chkStartNewPage")->setChecked(true);
  Control<QCheckBox>("chkRepeatOnNewPage")->setChecked(true);
  TfrDesignerCanvas *canvas = Designer->Canvas();
  const double margin = Designer->Template().Page.Margins.left();
  DropField(Row(QStringLiteral("OWNER_CENTER")), QPointF((margin + 2) * 4, canvas->BandTop(0) + 4));
  // Band 1 is the data band now, pushed down by the group header. The drop also selects the new
  // memo, and the format and both check boxes below go to it or to its band.
  DropField(Row(QStringLiteral("ORIG_WEIGHT")), QPointF((margin + 2) * 4, canvas->BandTop(1) + 4));
  ASSERT_EQ(Designer->Template().Bands[1].Objects.size(), 1u);
  EXPECT_FALSE(Control<QLineEdit>("edtCondition")->isEnabled());  // the data band's memo is picked
  QLineEdit *format = Control<QLineEdit>("edtDisplayFormat");
  format->setText(QStringLiteral("#,##0.00"));
  Q_EMIT format->editingFinished();
  Control<QCheckBox>("chkAutoHeight")->setChecked(true);
  Control<QCheckBox>("chkAllowSplit")->setChecked(true);
  Control<QPushButton>("btnSave")->click();
  EXPECT_TRUE(Boxes.Shown.empty());

  const TfrTemplate saved = TfrTemplate::LoadFromFile(File);
  EXPECT_EQ(saved.Bands[0].Condition, QStringLiteral("[OWNER_CENTER]"));
  EXPECT_TRUE(saved.Bands[0].StartNewPage);
  EXPECT_TRUE(saved.Bands[0].RepeatOnNewPage);
  // Both boxes were ticked while the memo was picked, yet splitting is kept by the band and
  // growing by the memo.
  EXPECT_TRUE(saved.Bands[1].AllowSplit);
  EXPECT_TRUE(saved.Bands[1].Objects[0].AutoHeight);
  EXPECT_EQ(saved.Bands[1].Objects[0].DisplayFormat, QStringLiteral("#,##0.00"));
  const TfrPreparedReport prepared = PrepareReport(saved, &Trucks);
  // The sample trucks: two of 华南, then one of 华中, each centre on a page of its own.
  ASSERT_EQ(prepared.Count(), 2);
  // Each page opens with the group's header and then lists its weights. The format groups the
  // thousands and always writes two decimals, so 5400.5 is printed as 5,400.50.
  EXPECT_EQ(PageTexts(prepared.Pages[0]),
            (QStringList{QStringLiteral("华南转运中心"), QStringLiteral("6,000.00"), QStringLiteral("5,400.50")}));
  EXPECT_EQ(PageTexts(prepared.Pages[1]), (QStringList{QStringLiteral("华中转运中心"), QStringLiteral("7,250.00")}));
}


// "预览" shows the template as it stands, unsaved, over the report's current data.
TEST_F(DesignerFieldsTest, ThePreviewShowsTheUnsavedTemplateOverTheCurrentData) {
  AddDataBand();
  DropField(Row(QStringLiteral("TRUCK_NUMBER")), QPointF(60, Designer->Canvas()->BandTop(0) + 8));
  // Looks among the application's top-level windows. The visibility check skips a preview that is
  // closed but not yet destroyed, and the result is null when none is on screen.
  const auto preview = []() -> TfrPreviewForm * {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("frPreview") && w->isVisible()) return qobject_cast<TfrPreviewForm *>(w);
    return nullptr;
  };
  Control<QPushButton>("btnPreview")->click();
  Settle();
  TfrPreviewForm *shown = preview();
  ASSERT_NE(shown, nullptr);
  QStringList numbers;
  for (const TTruck &t : SampleTrucks()) numbers << t.Number;
  EXPECT_EQ(PageTexts(shown->Pages().Pages[0]), numbers);
  // Removed by hand, so that the search at the end of the test can only find a preview opened by
  // the second click.
  delete shown;
  EXPECT_FALSE(QFile::exists(File));
  EXPECT_TRUE(Designer->Modified());
  // A text naming an unknown field: its message, and no preview.
  QLineEdit *text = Control<QLineEdit>("edtText");
  text->setText(QStringLiteral("[TRUCK_NUMBR]"));
  Q_EMIT text->editingFinished();
  Control<QPushButton>("btnPreview")->click();
  Settle();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("详细：对象\"Memo1\"：未知的字段或变量\"[TRUCK_NUMBR]\""));
  EXPECT_EQ(preview(), nullptr);
}

}  // namespace

namespace {

// The page set up in frPageSetup: a paper by name, or one's own, either way up, with its
// margins. Saved in the template's page keys, found again by name when the dialog opens, laid
// out by the engine within the margins, and the paper of every exporter.
TEST_F(DesignerFieldsTest, ThePageSetUpIsSavedAndEveryExporterPrintsOnIt) {
  // One paper with the way up, the margins and the number the workbook is expected to carry, None
  // where it names no paper. Width and height are those of the upright sheet, with the orientation
  // kept beside them.
  struct TCase {
    const char *Paper;
    double Width, Height;
    bool Landscape;
    QMarginsF Margins;
    const char *ExcelPaper;  // openpyxl's paperSize
  };
  const TCase cases[] = {{"A5", 148, 210, true, {15, 12, 8, 20}, "11"},
                         {"B5", 176, 250, false, {10, 10, 10, 10}, "None"},
                         {"Letter", 215.9, 279.4, true, {5, 5, 5, 5}, "1"},
                         {"自定义", 100, 150, false, {4, 6, 4, 6}, "None"}};
  AddDataBand();
  DropField(Row(QStringLiteral("TRUCK_NUMBER")),
            QPointF(Designer->Template().Page.Margins.left() * 4, Designer->Canvas()->BandTop(0)));
  // The memo lies in the corner of the band, so on every printed page its top left corner is
  // exactly where the margins meet.
  ASSERT_EQ(Object(0).Rect.topLeft(), QPointF(0, 0));
  // The paper the dialog must show on opening. Each round sets it to the paper just chosen, so the
  // cases depend on one another: the dialog has to find the last paper's name again from the size
  // in the template.
  QString shown = QStringLiteral("A4");  // a new report's paper
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Paper);
    Control<QPushButton>("btnPageSetup")->click();
    Settle();
    auto *setup = Designer->findChild<TfrPageSetupDialog *>(QStringLiteral("frPageSetup"));
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(setup->isVisible());
    const auto control = [setup](const char *name) { return setup->findChild<QWidget *>(QLatin1String(name)); };
    auto *paper = static_cast<QComboBox *>(control("cbbPaperSize"));
    EXPECT_EQ(paper->currentText(), shown);
    paper->setCurrentIndex(paper->findText(QString::fromUtf8(c.Paper)));
    // Width and height can be typed only for a custom paper. For the others they must follow from
    // the name, which the comparison with the table below checks.
    const bool custom = paper->currentText() == QStringLiteral("自定义");
    EXPECT_EQ(control("edtPageWidth")->isEnabled(), custom);
    if (custom) {
      static_cast<QDoubleSpinBox *>(control("edtPageWidth"))->setValue(c.Width);
      static_cast<QDoubleSpinBox *>(control("edtPageHeight"))->setValue(c.Height);
    }
    static_cast<QComboBox *>(control("cbbOrientation"))->setCurrentIndex(c.Landscape ? 1 : 0);
    static_cast<QDoubleSpinBox *>(control("edtMarginLeft"))->setValue(c.Margins.left());
    static_cast<QDoubleSpinBox *>(control("edtMarginTop"))->setValue(c.Margins.top());
    static_cast<QDoubleSpinBox *>(control("edtMarginRight"))->setValue(c.Margins.right());
    static_cast<QDoubleSpinBox *>(control("edtMarginBottom"))->setValue(c.Margins.bottom());
    static_cast<QPushButton *>(control("btnOK"))->click();
    Settle();
    shown = QString::fromUtf8(c.Paper);

    const TfrPageSettings expected{c.Width, c.Height, c.Landscape, c.Margins};
    const QSizeF size = expected.Size();
    EXPECT_EQ(Designer->Template().Page, expected);
    // Four pixels a millimetre and one more for the closing edge: B5 upright, 176 mm wide, gives
    // 705.
    EXPECT_EQ(Designer->Canvas()->width(), int(size.width() * 4) + 1);
    Control<QPushButton>("btnSave")->click();
    ASSERT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(TfrTemplate::LoadFromFile(File).Page, expected);
    // The template's own page keys, nothing new beside them.
    const QJsonObject page = QJsonDocument::fromJson(ReadText(File).toUtf8()).object().value(QStringLiteral("page")).toObject();
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order, whatever
    // the order in the file. A key added to the page would fail here.
    EXPECT_EQ(page.keys(), (QStringList{QStringLiteral("height"), QStringLiteral("margins"), QStringLiteral("orientation"),
                                        QStringLiteral("width")}));

    const TfrPreparedReport prepared = PrepareReport(TfrTemplate::LoadFromFile(File), &Trucks);
    ASSERT_GE(prepared.Count(), 1);
    EXPECT_EQ(prepared.Pages[0].Size, size);
    EXPECT_EQ(prepared.Pages[0].Objects[0].Rect.topLeft(), QPointF(c.Margins.left(), c.Margins.top()));

    const QString pdf = Dir.filePath(QStringLiteral("page.pdf"));
    TfrPDFExport().Export(prepared, pdf);
    const TToolRun info = RunTool(QStringLiteral("pdfinfo"), {pdf});
    // pdfinfo prints the page size in points. Half a point of tolerance below allows for rounding
    // in the PDF or in the print-out.
    const QRegularExpressionMatch points =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info.Out);
    ASSERT_TRUE(points.hasMatch()) << info.Out.toStdString();
    EXPECT_NEAR(points.captured(1).toDouble(), size.width() * PointsPerMm, 0.5);
    EXPECT_NEAR(points.captured(2).toDouble(), size.height() * PointsPerMm, 0.5);
    // The first number where the margins put its memo (the text half a millimetre inside).
    const QRectF number = PdfWord(pdf, SampleTrucks()[0].Number);
    EXPECT_NEAR(number.left(), (c.Margins.left() + 0.5) * PointsPerMm, 1.5);
    EXPECT_GE(number.top(), c.Margins.top() * PointsPerMm - 0.5);
    // A dropped memo is 6 mm high, so the first number must end within 6 mm of the top margin.
    EXPECT_LE(number.bottom(), (c.Margins.top() + 6) * PointsPerMm);

    const QString jpeg = Dir.filePath(QStringLiteral("page.jpg"));
    TfrJPEGExport().Export(prepared, jpeg);
    // Every page becomes a file of its own, so the name of the first one is asked for instead of
    // assuming the name that was passed in.
    const QImage image(TfrJPEGExport::FileNames(jpeg, prepared.Count()).front());
    // The picture has 150 dots an inch: B5 upright comes to 1039 by 1476 pixels.
    EXPECT_EQ(image.size(), QSize(qRound(size.width() * 150 / 25.4), qRound(size.height() * 150 / 25.4)));

    const QString rtf = Dir.filePath(QStringLiteral("page.rtf"));
    TfrRTFExport().Export(prepared, rtf);
    const QString rich = ReadText(rtf);
    // RTF measures in twips, 1440 to the inch, so 176 mm is written as 9978. The landscape word
    // may only be there for a sheet lying on its side.
    EXPECT_TRUE(rich.contains(QStringLiteral("\\paperw%1\\paperh%2")
                                  .arg(qRound(size.width() * 1440 / 25.4))
                                  .arg(qRound(size.height() * 1440 / 25.4))));
    EXPECT_EQ(rich.contains(QStringLiteral("\\lndscpsxn")), c.Landscape);

    const QString html = Dir.filePath(QStringLiteral("page.html"));
    TfrHTMLTableExport().Export(prepared, html);
    EXPECT_TRUE(ReadText(html).contains(QStringLiteral("@page{size:%1mm %2mm}").arg(size.width()).arg(size.height())));

    const QString xlsx = Dir.filePath(QStringLiteral("page.xlsx"));
    TfrXLSXExport().Export(prepared, xlsx);
    // The workbook is opened by another library, so the test doesn't depend on the exporter's own
    // idea of the format. The script prints Python's True, False and None, which is why the
    // expected values are spelt that way.
    const TToolRun sheet = RunTool(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("import sys, openpyxl\n"
                                                   "s = openpyxl.load_workbook(sys.argv[1]).active.page_setup\n"
                                                   "print(s.orientation == 'landscape', s.paperSize)\n"),
                                    xlsx});
    ASSERT_EQ(sheet.Status, 0) << sheet.Err.toStdString();
    EXPECT_EQ(sheet.Out.trimmed(),
              QStringLiteral("%1 %2").arg(c.Landscape ? QStringLiteral("True") : QStringLiteral("False"),
                                          QLatin1String(c.ExcelPaper)));

    // Six lines an inch down the page, then the form feed.
    const QString txt = Dir.filePath(QStringLiteral("page.txt"));
    TfrTextExport().Export(prepared, txt);
    // Counts the line ends before the first form feed, which is the first page. A line is 25.4 /
    // 6, about 4.23 mm high, and a part of a line is dropped: 250 mm gives 59.
    EXPECT_EQ(ReadText(txt).section(QLatin1Char('\f'), 0, 0).count(QLatin1Char('\n')), int(size.height() / (25.4 / 6)));
  }

  // Margins that leave no paper are refused and the dialog stays; one undo step a setup.
  Control<QPushButton>("btnPageSetup")->click();
  Settle();
  auto *setup = Designer->findChild<TfrPageSetupDialog *>(QStringLiteral("frPageSetup"));
  ASSERT_NE(setup, nullptr);
  // The last paper is 100 mm wide, so margins of 60 and 40 leave exactly nothing. That already
  // counts as too much.
  setup->findChild<QDoubleSpinBox *>(QStringLiteral("edtMarginLeft"))->setValue(60);
  setup->findChild<QDoubleSpinBox *>(QStringLiteral("edtMarginRight"))->setValue(40);
  setup->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
  Settle();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("详细：页边距超出纸张！"));
  EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("页面设置"));
  EXPECT_TRUE(setup->isVisible());
  // The margin of the last accepted setup, so the refused values never reached the template.
  EXPECT_EQ(Designer->Template().Page.Margins.left(), 4);
  setup->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
  Settle();
  // One undo goes from the custom paper straight to Letter: the refused and cancelled setup left
  // no step, and saving in between did not clear the history.
  ASSERT_TRUE(Designer->Undo());
  EXPECT_EQ(Designer->Template().Page, (TfrPageSettings{215.9, 279.4, true, {5, 5, 5, 5}}));
}

}  // namespace

namespace {

// Tells black lines and text from the fills by brightness, on a scale up to 255. The yellow used
// below comes to 215 and the blue to 135, so both stay above the limit. A darker fill in the table
// would be taken for text.
bool Dark(QColor c) { return qGray(c.rgb()) < 110; }

// What a page picture at `dotsPerMm` shows of a memo at `mm` on the page: which sides have a
// dark line, the colour inside away from its text, and the top and bottom of its text (mm
// from the memo's top), found as the dark rows between its frame lines.
struct TMemoPicture {
  bool Left = false, Top = false, Right = false, Bottom = false;
  QColor Inside;
  double TextTop = -1, TextBottom = -1;
};

TMemoPicture ReadMemo(const QImage &page, const QRectF &mm, double dotsPerMm, double frameWidth) {
  // Takes millimetres on the page and gives the colour of the nearest pixel. The memo's text
  // stands at its left, so places near the right end are free to look at.
  const auto at = [&](double x, double y) { return page.pixelColor(qRound(x * dotsPerMm), qRound(y * dotsPerMm)); };
  // A side's line lies on its edge, a pixel or two wide: the darkest pixel across it.
  const auto line = [&](double x, double y, bool across) {
    bool dark = false;
    // Looks at five pixels across the edge, from two before to two after, because rounding and
    // line width can put the line beside the computed pixel. `across` steps in x for an upright
    // side and in y for a level one.
    for (int d = -2; d <= 2; ++d) {
      const int px = qRound(x * dotsPerMm) + (across ? d : 0), py = qRound(y * dotsPerMm) + (across ? 0 : d);
      dark = dark || Dark(page.pixelColor(px, py));
    }
    return dark;
  };
  TMemoPicture out;
  out.Left = line(mm.left(), mm.center().y(), true);
  out.Top = line(mm.right() - 3, mm.top(), false);
  out.Right = line(mm.right(), mm.center().y(), true);
  out.Bottom = line(mm.right() - 3, mm.bottom(), false);
  out.Inside = at(mm.right() - 4, mm.center().y());
  // Keeps the search for text off the frame: the line's width and 0.4 mm more are left out at the
  // top, bottom and left. For a line of 0.5 mm that is 0.9 mm.
  const double inset = frameWidth + 0.4;
  for (int y = qRound((mm.top() + inset) * dotsPerMm); y <= qRound((mm.bottom() - inset) * dotsPerMm); ++y)
    for (int x = qRound((mm.left() + inset) * dotsPerMm); x <= qRound((mm.left() + 28) * dotsPerMm); ++x)
      if (Dark(page.pixelColor(x, y))) {
        // The first dark row sets the top and each later one moves the bottom, plus one for the
        // lower edge of the pixel. The break leaves only the row, as one dark pixel is enough for
        // it. With no text at all both stay at -1.
        if (out.TextTop < 0) out.TextTop = y / dotsPerMm - mm.top();
        out.TextBottom = (y + 1) / dotsPerMm - mm.top();
        break;
      }
  return out;
}

// Allows each channel to be off by less than 40, as JPEG doesn't keep colours exactly. The fills
// used here lie much further apart than that.
bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// A memo's frame sides and width, fill and vertical alignment set in the inspector, saved,
// and drawn by every exporter: read back from the pixels of the JPEG and of the PDF (through
// pdftoppm), from the PDF's text positions, the HTML cells' styles, the RTF paragraphs and
// the workbook's cell borders (the workbook carries no fill, as it carries no font).
TEST_F(DesignerFieldsTest, AMemosFrameFillAndVerticalAlignmentAreSetInTheInspectorAndDrawnEverywhere) {
  struct TCase {
    const char *Name;
    TfrVAlign VAlign;
    bool Left, Top, Right, Bottom;
    double Width;
    const char *Fill;
    const char *Workbook;  // openpyxl: left, top, right and bottom border styles
  };
  // Between them the cases use each vertical alignment once, show every side both with and without
  // a line, and cover the three widths that the workbook turns into medium, thick and thin.
  const TCase cases[] = {{"top", TfrVAlign::Top, true, true, false, false, 0.5, "#ffff00", "medium medium None None"},
                         {"centre", TfrVAlign::Center, false, false, true, true, 1.0, "#00c0ff", "None None thick thick"},
                         {"bottom", TfrVAlign::Bottom, true, true, true, true, 0.3, "", "thin thin thin thin"}};
  AddDataBand();
  // High enough for memos that start 2 mm down and are 15 mm high, ending at 17.
  Control<QDoubleSpinBox>("edtBandHeight")->setValue(20);
  const double margin = Designer->Template().Page.Margins.left();
  for (int i = 0; i < 3; ++i) {
    const TCase &c = cases[i];
    DropField(Row(QStringLiteral("TRUCK_NUMBER")), QPointF((margin + 50 * i) * 4, Designer->Canvas()->BandTop(0) + 2 * 4));
    Control<QDoubleSpinBox>("edtHeight")->setValue(15);
    // The enum's value is used as the row of the list, so the two must keep the same order.
    Control<QComboBox>("cbbVAlign")->setCurrentIndex(int(c.VAlign));
    Control<QCheckBox>("chkFrameLeft")->setChecked(c.Left);
    Control<QCheckBox>("chkFrameTop")->setChecked(c.Top);
    Control<QCheckBox>("chkFrameRight")->setChecked(c.Right);
    Control<QCheckBox>("chkFrameBottom")->setChecked(c.Bottom);
    Control<QDoubleSpinBox>("edtFrameWidth")->setValue(c.Width);
    QLineEdit *fill = Control<QLineEdit>("edtFillColor");
    fill->setText(QString::fromLatin1(c.Fill));
    Q_EMIT fill->editingFinished();
  }
  // A colour that is none is refused and the fill stays.
  QLineEdit *fill = Control<QLineEdit>("edtFillColor");
  fill->setText(QStringLiteral("黄色"));
  Q_EMIT fill->editingFinished();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("详细：颜色\"黄色\"无效，应为 #RRGGBB"));
  EXPECT_EQ(fill->text(), QString());
  // Emptied so that the check after the save sees only messages from the save.
  Boxes.Shown.clear();
  Control<QPushButton>("btnSave")->click();
  ASSERT_TRUE(Boxes.Shown.empty());
  const TfrTemplate saved = TfrTemplate::LoadFromFile(File);
  ASSERT_EQ(saved.Bands[0].Objects.size(), 3u);
  // Picked again, the inspector shows what it set.
  Click(Designer->Canvas()->ObjectRect(0, 0).center());
  // Clicking the first memo loads its values again after the third was being edited, so these come
  // from the template and are not left over in the controls.
  EXPECT_EQ(Control<QLineEdit>("edtFillColor")->text(), QStringLiteral("#ffff00"));
  EXPECT_TRUE(Control<QCheckBox>("chkFrameTop")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>("chkFrameRight")->isChecked());
  EXPECT_EQ(Control<QDoubleSpinBox>("edtFrameWidth")->value(), 0.5);

  const TfrPreparedReport prepared = PrepareReport(saved, &Trucks);
  ASSERT_EQ(prepared.Count(), 1);
  const QString pdf = Dir.filePath(QStringLiteral("memo.pdf"));
  TfrPDFExport().Export(prepared, pdf);
  const QString jpeg = Dir.filePath(QStringLiteral("memo.jpg"));
  TfrJPEGExport().Export(prepared, jpeg);
  const QString png = Dir.filePath(QStringLiteral("memo"));
  // Drawn at 150 dots an inch like the JPEG, so one scale serves for both pictures. With
  // -singlefile the tool adds only .png to the name, without a page number.
  const TToolRun rendered = RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"),
                                                                 QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, png});
  ASSERT_EQ(rendered.Status, 0) << rendered.Err.toStdString();
  const QList<std::pair<QString, QImage>> pictures{{QStringLiteral("JPEG"), QImage(jpeg)},
                                                   {QStringLiteral("PDF"), QImage(png + QStringLiteral(".png"))}};
  const QString number = SampleTrucks()[0].Number;
  QList<std::pair<QString, QRectF>> words;
  // The first truck's row repeats its number in each of the three memos, so exactly three words
  // match. They are taken to come from left to right, the same order as the cases.
  for (const auto &[text, box] : PdfWords(pdf))
    if (text == number) words.append({text, box});
  ASSERT_EQ(words.size(), 3);
  const QString html = Dir.filePath(QStringLiteral("memo.html"));
  TfrHTMLTableExport().Export(prepared, html);
  // Section 1 is what lies between the first and the second row tag, the first truck's row. Its
  // cells come in the order of the memos.
  const QString firstRow = ReadText(html).section(QStringLiteral("<tr>"), 1, 1);
  QStringList styles;
  for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("<td style=\"([^\"]*)\">")).globalMatch(firstRow))
    styles << m.captured(1);
  ASSERT_EQ(styles.size(), 3) << firstRow.toStdString();
  const QString rtf = Dir.filePath(QStringLiteral("memo.rtf"));
  TfrRTFExport().Export(prepared, rtf);
  // Piece 0 is everything before the first paragraph, so the first row's three paragraphs are
  // pieces 1 to 3.
  const QStringList paragraphs = ReadText(rtf).split(QStringLiteral("{\\pard\\plain")).mid(1, 3);
  ASSERT_EQ(paragraphs.size(), 3);
  const QString xlsx = Dir.filePath(QStringLiteral("memo.xlsx"));
  TfrXLSXExport().Export(prepared, xlsx);
  // Only the first row is read, one line printed for each cell: the four border styles and then
  // the kind of fill, which stays None because the workbook carries no fill.
  const TToolRun sheet = RunTool(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import sys, openpyxl\n"
                      "for c in next(openpyxl.load_workbook(sys.argv[1]).active.iter_rows()):\n"
                      "    b = c.border\n"
                      "    print(b.left.style, b.top.style, b.right.style, b.bottom.style, c.fill.fill_type)\n"),
       xlsx});
  ASSERT_EQ(sheet.Status, 0) << sheet.Err.toStdString();
  const QStringList cells = sheet.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(cells.size(), 3);

  for (int i = 0; i < 3; ++i) {
    const TCase &c = cases[i];
    SCOPED_TRACE(c.Name);
    const TfrObject &memo = saved.Bands[0].Objects[size_t(i)];
    EXPECT_EQ(memo.VAlign, c.VAlign);
    EXPECT_EQ(memo.Frame, (TfrFrame{c.Left, c.Top, c.Right, c.Bottom, c.Width, QColor(Qt::black)}));
    EXPECT_EQ(memo.Fill, *c.Fill ? QColor::fromString(QLatin1String(c.Fill)) : QColor());
    const QRectF onPage = prepared.Pages[0].Objects[size_t(i)].Rect;
    // Memos stand 50 mm apart and are 40 mm wide. The 12 mm from the page's top are the top margin
    // of 10 and the 2 mm at which they were dropped.
    ASSERT_EQ(onPage, QRectF(margin + 50 * i, 12, 40, 15));
    // Takes the text's top and bottom in millimetres from the memo's top. In a memo 15 mm high,
    // text at the top starts before 2.5, centred text has its middle near 7.5, and text at the
    // bottom ends after 12.5. Pixels and PDF positions are both judged by it.
    const auto placed = [&](double top, double bottom) {
      switch (c.VAlign) {
        case TfrVAlign::Top: EXPECT_LT(top, 2.5); break;
        case TfrVAlign::Center: EXPECT_NEAR((top + bottom) / 2, 7.5, 1.0); break;
        case TfrVAlign::Bottom: EXPECT_GT(bottom, 12.5); break;
      }
    };
    for (const auto &[kind, picture] : pictures) {
      SCOPED_TRACE(kind.toStdString());
      ASSERT_FALSE(picture.isNull());
      const TMemoPicture read = ReadMemo(picture, onPage, 150 / 25.4, c.Width);
      EXPECT_EQ(std::vector<bool>({read.Left, read.Top, read.Right, read.Bottom}),
                std::vector<bool>({c.Left, c.Top, c.Right, c.Bottom}));
      EXPECT_TRUE(Near(read.Inside, *c.Fill ? QColor::fromString(QLatin1String(c.Fill)) : QColor(Qt::white)))
          << read.Inside.name().toStdString();
      // Must come before the position check: with no text found the top is -1, which would pass as
      // text at the top.
      ASSERT_GE(read.TextTop, 0);
      placed(read.TextTop, read.TextBottom);
    }
    // The PDF's text, where the page shows it.
    const QRectF word = words[i].second;
    EXPECT_NEAR(word.left() / PointsPerMm, onPage.left() + 0.5, 1);
    // The word's box is in points from the page's corner, so it is converted first and then
    // counted from the memo's top.
    placed(word.top() / PointsPerMm - onPage.top(), word.bottom() / PointsPerMm - onPage.top());

    const QString border = QStringLiteral(":%1mm solid #000000;").arg(c.Width);
    EXPECT_EQ(styles[i].contains(QStringLiteral("border-left") + border), c.Left) << styles[i].toStdString();
    EXPECT_EQ(styles[i].contains(QStringLiteral("border-top") + border), c.Top) << styles[i].toStdString();
    EXPECT_EQ(styles[i].contains(QStringLiteral("border-right") + border), c.Right) << styles[i].toStdString();
    EXPECT_EQ(styles[i].contains(QStringLiteral("border-bottom") + border), c.Bottom) << styles[i].toStdString();
    EXPECT_EQ(styles[i].contains(QStringLiteral("background-color:%1;").arg(QLatin1String(c.Fill))), *c.Fill != 0);
    // A cell aligned to the middle or bottom carries its height as well. A memo aligned to the top
    // must match neither of the two.
    EXPECT_EQ(styles[i].contains(QStringLiteral("vertical-align:middle;height:15mm;")), c.VAlign == TfrVAlign::Center);
    EXPECT_EQ(styles[i].contains(QStringLiteral("vertical-align:bottom;height:15mm;")), c.VAlign == TfrVAlign::Bottom);

    const QString &paragraph = paragraphs[i];
    EXPECT_EQ(paragraph.contains(QStringLiteral("\\brdrl\\brdrs")), c.Left);
    EXPECT_EQ(paragraph.contains(QStringLiteral("\\brdrt\\brdrs")), c.Top);
    EXPECT_EQ(paragraph.contains(QStringLiteral("\\brdrr\\brdrs")), c.Right);
    EXPECT_EQ(paragraph.contains(QStringLiteral("\\brdrb\\brdrs")), c.Bottom);
    EXPECT_TRUE(paragraph.contains(QStringLiteral("\\brdrw%1").arg(qRound(c.Width * 1440 / 25.4))) ||
                !(c.Left || c.Top || c.Right || c.Bottom));
    EXPECT_EQ(paragraph.contains(QStringLiteral("\\cbpat")), *c.Fill != 0);
    // The space above the text (before the paragraph, or under its top border).
    const QRegularExpressionMatch space = QRegularExpression(QStringLiteral("\\\\(?:sb|brsp)(\\d+)")).match(paragraph);
    // Converts twips to millimetres; a paragraph that names no space has 0. Text is reckoned 5 mm
    // high here, so in 15 mm there are 5 mm above it when centred and 10 at the bottom.
    const double above = space.hasMatch() ? space.captured(1).toDouble() * 25.4 / 1440 : 0;
    switch (c.VAlign) {
      case TfrVAlign::Top: EXPECT_EQ(above, 0); break;
      case TfrVAlign::Center: EXPECT_NEAR(above, (15 - 5) / 2.0, 1.5); break;
      case TfrVAlign::Bottom: EXPECT_NEAR(above, 15 - 5, 2.5); break;
    }
    EXPECT_EQ(cells[i], QLatin1String(c.Workbook) + QStringLiteral(" None"));
  }
}

}  // namespace

namespace {

// The grid: shown as dots from each band's corner at its step (at least 6 pixels apart),
// snapping what the mouse moves, resizes and drops onto it, or to 0.1 mm when off; a setting
// the report keeps for its next designer. btnSpaceDown evens the gaps from the topmost to
// the bottommost, in the order of the tops.
TEST_F(DesignerFieldsTest, TheGridSnapsWhatTheMouseDoesAndSpaceDownEvensTheGaps) {
  AddDataBand();
  Control<QDoubleSpinBox>("edtBandHeight")->setValue(60);
  TfrDesignerCanvas *canvas = Designer->Canvas();
  Control<QDoubleSpinBox>("edtGridStep")->setValue(5);
  // The three values are the step in millimetres, whether the dots are shown and whether the mouse
  // snaps to them. Only the step was changed, so showing and snapping are on from the start.
  EXPECT_EQ(canvas->Grid(), (TfrDesignerGrid{5, true, true}));
  const QPointF corner(Designer->Template().Page.Margins.left() * 4, canvas->BandTop(0));
  // Grabs the surface anew on each call, so it always sees the current drawing. The position is in
  // millimetres from the band's corner, where the grid begins.
  const auto pixel = [&](QPointF mm) { return canvas->grab().toImage().pixelColor((corner + mm * 4).toPoint()); };
  const QColor dot(170, 170, 170);
  // At a step of 5 mm there is a dot at 25, 25 and none half a step beside it. The memo is not
  // there yet, so nothing covers the place.
  EXPECT_EQ(pixel({25, 25}), dot);
  EXPECT_NE(pixel({22.5, 25}), dot);
  const auto drag = [&](QPointF from, QPointF to) {
    for (const auto &[type, at, buttons] : {std::tuple{QEvent::MouseButtonPress, from, Qt::LeftButton},
                                            std::tuple{QEvent::MouseMove, (from + to) / 2, Qt::LeftButton},
                                            std::tuple{QEvent::MouseMove, to, Qt::LeftButton},
                                            std::tuple{QEvent::MouseButtonRelease, to, Qt::NoButton}}) {
      QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(canvas, &event);
    }
  };
  struct TStep {
    const char *What;
    bool Snap;
    bool Resize;
    QPointF By;  // pixels, 4 a millimetre
    QRectF Then;
  };
  // Dropped at 12.25 mm, 3.25 mm: on the grid at 10, 5.
  DropField(Row(QStringLiteral("TRUCK_NUMBER")), corner + QPointF(49, 13));
  // Each coordinate goes to the nearest multiple of 5: 12.25 becomes 10 and 3.25 becomes 5.
  ASSERT_EQ(Object(0).Rect, QRectF(10, 5, 40, 6));
  // Each step starts from the result of the one before. First, 10 + 7.75 = 17.75 snaps to 20 and 5
  // + 2.25 = 7.25 to 5. Without snapping, 27.75 is rounded to 27.8. In the last step the corner at
  // 65.3, 18.8 moves by 0.75 each way and snaps to 65, 20, which leaves 37.2 by 12.7: the corner
  // goes to the grid, not the size.
  const TStep steps[] = {{"moved 7.75 mm right and 2.25 mm down", true, false, {31, 9}, {20, 5, 40, 6}},
                         {"its corner 2.25 mm right, 3.5 mm down", true, true, {9, 14}, {20, 5, 40, 10}},
                         {"moved without snapping", false, false, {31, 9}, {27.8, 7.3, 40, 10}},
                         {"resized without snapping", false, true, {-10, 6}, {27.8, 7.3, 37.5, 11.5}},
                         {"snapped again: its corner to the grid", true, true, {3, 3}, {27.8, 7.3, 37.2, 12.7}}};
  for (const TStep &step : steps) {
    SCOPED_TRACE(step.What);
    Control<QCheckBox>("chkSnapToGrid")->setChecked(step.Snap);
    // Asked again in each round, since the step before moved or resized the object. A move starts
    // at its centre, a resize at its bottom right corner.
    const QRectF on = canvas->ObjectRect(0, 0);
    const QPointF from = step.Resize ? on.bottomRight() : on.center();
    drag(from, from + step.By);
    EXPECT_NEAR(Object(0).Rect.left(), step.Then.left(), 1e-9);
    EXPECT_NEAR(Object(0).Rect.top(), step.Then.top(), 1e-9);
    EXPECT_NEAR(Object(0).Rect.width(), step.Then.width(), 1e-9);
    EXPECT_NEAR(Object(0).Rect.height(), step.Then.height(), 1e-9);
  }
  // A grid of 1 mm shows a dot every 2 mm at 4 pixels a millimetre; hidden, none.
  Control<QDoubleSpinBox>("edtGridStep")->setValue(1);
  // At 1 mm the dots would be 4 pixels apart, under the least distance of 6, so every second one
  // is drawn, 8 pixels apart. That puts one at 52 mm and none at 53. Only the display is thinned
  // out.
  EXPECT_EQ(pixel({52, 40}), dot);
  EXPECT_NE(pixel({53, 40}), dot);
  Control<QCheckBox>("chkShowGrid")->setChecked(false);
  EXPECT_NE(pixel({52, 40}), dot);
  // Kept for the report's next designer.
  Boxes.Answers.push_back(TMsgResult::No);
  Designer->close();
  // The old form has to be gone before the pointer is given the next designer. The answer No
  // dropped its changes, so the new designer starts without bands and AddDataBand can be used
  // again.
  Settle();
  EXPECT_EQ(Report.DesignerGrid, (TfrDesignerGrid{1, false, true}));
  Designer = Report.DesignReport();
  EXPECT_FALSE(Control<QCheckBox>("chkShowGrid")->isChecked());
  EXPECT_EQ(Control<QDoubleSpinBox>("edtGridStep")->value(), 1);
  EXPECT_EQ(Designer->Canvas()->Grid(), (TfrDesignerGrid{1, false, true}));

  // Three memos at tops 30, 5 and 12 (heights 6, 6, 10): spread from 5 to 36 in the order of
  // their tops, gaps of 4.5 mm; their lefts stay.
  AddDataBand();
  Control<QDoubleSpinBox>("edtBandHeight")->setValue(60);
  const double tops[] = {30, 5, 12}, heights[] = {6, 6, 10};
  for (int i = 0; i < 3; ++i) {
    Designer->AddMemo(0, QPointF(10 * i, tops[i]), QStringLiteral("[TRUCK_NAME]"));
    Control<QDoubleSpinBox>("edtHeight")->setValue(heights[i]);
  }
  // The pairs are band and object index. The order given here is that of creation, not of the
  // tops, so the button has to sort the memos itself.
  Designer->Canvas()->SetPicked({{0, 0}, {0, 1}, {0, 2}});
  Control<QPushButton>("btnSpaceDown")->click();
  // From 5 to 36 there are 31 mm; the heights take 22, which leaves 9 for two gaps. The middle
  // memo moves to 5 + 6 + 4.5 = 15.5, and 15.5 + 10 + 4.5 = 30 is where the lowest already stands.
  // The topmost and lowest don't move.
  EXPECT_EQ(Object(1).Rect, QRectF(10, 5, 40, 6));
  EXPECT_EQ(Object(2).Rect, QRectF(20, 15.5, 40, 10));
  EXPECT_EQ(Object(0).Rect, QRectF(0, 30, 40, 6));
  ASSERT_TRUE(Designer->Undo());
  // All of the spreading is one step, so a single undo puts the middle memo back at its old top.
  EXPECT_EQ(Object(2).Rect.top(), 12);
}

}  // namespace
