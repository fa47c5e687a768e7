/*
 * Edits a report template in a window of its own, with toolbars on top, the drawing canvas below
 * them and an inspector at the side. The canvas works through a pointer on the form's copy of the
 * template, the same copy that buttons and inspector change. A change runs Changing, which stores
 * the old template for Undo, then the modification, then Changed, which redraws and refills the
 * controls. FFilling is set while code fills the controls, so that their signals are not taken for
 * user edits. The modified mark comes from a comparison with the last saved state.
 */
#include "platform/report/TfrDesignerForm.h"

#include "platform/ui/CompactButton.h"
#include "platform/ui/FitToScreen.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrBarcode.h"
#include "platform/report/TfrDesignerCanvas.h"
#include "platform/report/TfrFileDialog.h"
#include "platform/report/TfrJson.h"
#include "platform/report/TfrPageSetupDialog.h"
#include "platform/report/TfrPrepare.h"
#include "platform/db/TClientDataSet.h"
#include "platform/ui/TMessageBoxService.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QImage>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>

namespace {

const QString TemplateFilter = QStringLiteral("报表模板 (*.frf)");

struct TBandKind {
  TfrBandType Type;
  const char *Caption;
  int Order;  // where a new band of the kind goes among the others
};
// The combo box for new bands lists the rows in this sequence and its index looks the row up
// again, so the two must match. Order alone decides the place in the report.
const TBandKind BandKinds[] = {{TfrBandType::ReportTitle, "报表标题", 0},
                               {TfrBandType::PageHeader, "页眉", 1},
                               {TfrBandType::MasterData, "主数据", 3},
                               {TfrBandType::ReportSummary, "报表合计", 5},
                               {TfrBandType::PageFooter, "页脚", 6},
                               {TfrBandType::GroupHeader, "分组页眉", 2},
                               {TfrBandType::GroupFooter, "分组页脚", 4}};

// Ranks a band kind for AddBand; a kind missing from the table is ranked like master data.
int OrderOf(TfrBandType type) {
  for (const TBandKind &k : BandKinds)
    if (k.Type == type) return k.Order;
  return 3;
}

QString BandCaption(TfrBandType type) {
  for (const TBandKind &k : BandKinds)
    if (k.Type == type) return QString::fromUtf8(k.Caption);
  return QString();
}

// The field list: an item dragged carries the text a memo bound to it shows.
class TFieldList : public QListWidget {
public:
  using QListWidget::QListWidget;

protected:
  // Qt calls this at the start of a drag. The data carries the text stored under UserRole, such as
  // [PAGE#], not the caption the list shows; the canvas passes that text on with TextDropped. If
  // several items are given, the first one counts.
  QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override {
    auto *data = new QMimeData;
    if (!items.isEmpty()) data->setText(items.front()->data(Qt::UserRole).toString());
    return data;
  }
  QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
};

const char *const Variables[][2] = {{"[PAGE#]", "页码"}, {"[TOTALPAGES]", "总页数"}, {"[DATE]", "日期"},
                                    {"[TIME]", "时间"}, {"[LINE#]", "行号"}};

// Values are held to one decimal, so a position of 12.34 is shown as 12.3. Code that fills such a
// box has to set FFilling, otherwise the rounded value would be written back as an edit.
QDoubleSpinBox *MmBox(QWidget *parent, const char *name, double max = 2000) {
  auto *box = new QDoubleSpinBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setRange(0, max);
  box->setDecimals(1);
  box->setSuffix(QStringLiteral(" mm"));
  // Applied when the edit is finished, not at each typed digit.
  box->setKeyboardTracking(false);
  return box;
}

}  // namespace

// The form edits a copy of the template; a second copy in FSaved is the state that counts as
// unmodified. The form deletes itself when closed, so it has to be created with new.
TfrDesignerForm::TfrDesignerForm(const TfrTemplate &report, const QString &fileName, QWidget *parent)
    : QWidget(parent, Qt::Window), FReport(report), FFileName(fileName), FSaved(report) {
  setObjectName(QStringLiteral("frDesigner"));
  setAttribute(Qt::WA_DeleteOnClose);

  auto *bar = new QHBoxLayout;
  auto button = [this, bar](const char *name, const QString &caption, std::function<void()> action) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    MakeCompactButton(b);
    bar->addWidget(b);
    connect(b, &QPushButton::clicked, this, std::move(action));
    return b;
  };
  button("btnOpen", QStringLiteral("打开"), [this] { OpenClick(); });
  button("btnSave", QStringLiteral("保存"), [this] { SaveClick(); });
  button("btnUndo", QStringLiteral("撤销"), [this] { Undo(); });
  // The template is handed over as it stands, unsaved edits included. Without a handler the button
  // does nothing, and an Exception from the handler ends here as a message.
  button("btnPreview", QStringLiteral("预览"), [this] {
    if (!OnPreview) return;
    try {
      OnPreview(FReport);
    } catch (const Exception &e) {
      ShowError(e.Message());
    }
  });
  // open returns at once, so the new settings are fetched when the dialog is accepted. SetPage
  // turns them into one undo step, or none if they are equal to the old ones.
  button("btnPageSetup", QStringLiteral("页面设置"), [this] {
    auto *dialog = new TfrPageSetupDialog(FReport.Page, this);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { SetPage(dialog->Page()); });
    dialog->open();
  });
  button("btnAddMemo", QStringLiteral("文本"), [this] { AddObject(TfrObjectType::Memo); });
  button("btnAddLine", QStringLiteral("线条"), [this] { AddObject(TfrObjectType::Line); });
  button("btnAddRect", QStringLiteral("矩形"), [this] { AddObject(TfrObjectType::Rectangle); });
  button("btnAddBarcode", QStringLiteral("条码"), [this] { AddObject(TfrObjectType::Barcode); });
  button("btnAddPicture", QStringLiteral("图片"), [this] {
    AskFileName(this, QStringLiteral("图片"), QString(), QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"), QString(),
                QStringLiteral("报表设计"), [this](const QString &file) { AddPicture(file); });
  });
  cbbBandType = new QComboBox(this);
  cbbBandType->setObjectName(QStringLiteral("cbbBandType"));
  for (const TBandKind &k : BandKinds) cbbBandType->addItem(QString::fromUtf8(k.Caption));
  bar->addWidget(cbbBandType);
  button("btnAddBand", QStringLiteral("添加区段"), [this] { AddBand(BandKinds[std::max(0, cbbBandType->currentIndex())].Type); });
  button("btnDelete", QStringLiteral("删除"), [this] { DeleteSelected(); });
  button("btnExit", QStringLiteral("关闭"), [this] { close(); });
  cbbZoom = new QComboBox(this);
  cbbZoom->setObjectName(QStringLiteral("cbbZoom"));
  cbbZoom->addItems({QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("150%"),
                     QStringLiteral("200%")});
  // Set before the zoom handler is connected further down. The canvas starts with 4 pixels per mm,
  // which is what 100% stands for, so the two agree without a call.
  cbbZoom->setCurrentText(QStringLiteral("100%"));
  bar->addWidget(cbbZoom);
  bar->addStretch(1);
  auto *alignBar = new QHBoxLayout;
  const std::tuple<const char *, const char *, TAlign> aligns[] = {
      {"btnAlignLeft", "左对齐", TAlign::Left},       {"btnAlignRight", "右对齐", TAlign::Right},
      {"btnAlignTop", "顶端对齐", TAlign::Top},       {"btnAlignBottom", "底端对齐", TAlign::Bottom},
      {"btnAlignCenter", "水平居中", TAlign::Center}, {"btnAlignMiddle", "垂直居中", TAlign::Middle},
      {"btnSameWidth", "同宽", TAlign::SameWidth},    {"btnSameHeight", "同高", TAlign::SameHeight},
      {"btnSpaceAcross", "水平等距", TAlign::SpaceAcross}, {"btnSpaceDown", "垂直等距", TAlign::SpaceDown}};
  for (const auto &[name, caption, how] : aligns) {
    auto *b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    MakeCompactButton(b);
    alignBar->addWidget(b);
    // The init-capture copies the value out of the structured binding, so the lambda still holds
    // it once the loop has moved on.
    connect(b, &QPushButton::clicked, this, [this, how = how] { AlignPicked(how); });
  }
  chkShowGrid = new QCheckBox(QStringLiteral("网格"), this);
  chkShowGrid->setObjectName(QStringLiteral("chkShowGrid"));
  edtGridStep = MmBox(this, "edtGridStep", 50);
  edtGridStep->setMinimum(0.5);
  edtGridStep->setToolTip(QStringLiteral("网格间距"));
  chkSnapToGrid = new QCheckBox(QStringLiteral("对齐网格"), this);
  chkSnapToGrid->setObjectName(QStringLiteral("chkSnapToGrid"));
  alignBar->addSpacing(12);
  alignBar->addWidget(chkShowGrid);
  alignBar->addWidget(edtGridStep);
  alignBar->addWidget(chkSnapToGrid);
  alignBar->addStretch(1);

  // The canvas keeps this address. Undo and loading therefore assign into FReport and leave the
  // object itself in place.
  FCanvas = new TfrDesignerCanvas(&FReport);
  // Passes the three grid controls to the canvas as one setting. SetGrid fills them under
  // FFilling, so GridChanged tells of changes made by the user and not of settings made by code.
  const auto gridChanged = [this] {
    if (FFilling) return;
    FCanvas->SetGrid(TfrDesignerGrid{edtGridStep->value(), chkShowGrid->isChecked(), chkSnapToGrid->isChecked()});
    Q_EMIT GridChanged();
  };
  connect(chkShowGrid, &QCheckBox::toggled, this, gridChanged);
  connect(chkSnapToGrid, &QCheckBox::toggled, this, gridChanged);
  connect(edtGridStep, &QDoubleSpinBox::valueChanged, this, gridChanged);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("sbxDesign"));
  scroll->setBackgroundRole(QPalette::Dark);
  // The scroll area takes ownership of the canvas, which was created without a parent. It is not
  // told to resize its widget, so the canvas sets its own size in Refresh.
  scroll->setWidget(FCanvas);
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnlInspector"));
  BuildInspector(panel);
  // The inspector scrolls rather than make the designer taller than a 768-pixel screen.
  auto *inspector = new QScrollArea(this);
  inspector->setObjectName(QStringLiteral("sbxInspector"));
  inspector->setFrameShape(QFrame::NoFrame);
  inspector->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  inspector->setWidgetResizable(true);
  inspector->setWidget(panel);
  inspector->setFixedWidth(300);

  auto *body = new QHBoxLayout;
  body->addWidget(scroll, 1);
  body->addWidget(inspector);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addLayout(alignBar);
  layout->addLayout(body, 1);

  // The entry's text is turned into a number, so entries must be plain percentages: 150% gives 4 *
  // 150 / 100 = 6 pixels per mm.
  connect(cbbZoom, &QComboBox::currentIndexChanged, this, [this] {
    // 100%: four pixels a millimetre, about the paper's size on a common screen.
    FCanvas->SetDotsPerMm(4 * QString(cbbZoom->currentText()).remove(QLatin1Char('%')).toDouble() / 100);
  });
  connect(FCanvas, &TfrDesignerCanvas::DeleteRequested, this, &TfrDesignerForm::DeleteSelected);
  connect(FCanvas, &TfrDesignerCanvas::CopyRequested, this, &TfrDesignerForm::CopySelected);
  connect(FCanvas, &TfrDesignerCanvas::PasteRequested, this, [this] { Paste(); });
  // These are direct calls within one thread, so the copy in Changing is taken before the canvas
  // goes on to touch the object.
  connect(FCanvas, &TfrDesignerCanvas::Changing, this, &TfrDesignerForm::Changing);
  connect(FCanvas, &TfrDesignerCanvas::Changed, this, &TfrDesignerForm::Changed);
  connect(FCanvas, &TfrDesignerCanvas::SelectionChanged, this, &TfrDesignerForm::SelectionChanged);
  connect(FCanvas, &TfrDesignerCanvas::TextDropped, this, &TfrDesignerForm::AddMemo);
  SetGrid(TfrDesignerGrid());
  FitToScreen(this, QSize(1100, 760));
  // The filling waits until the canvas and the controls exist, because these calls read the
  // canvas's selection and write to the inspector.
  FillFieldList();
  FillObjectList();
  ShowProperties();
  UpdateCaption();
}

// Creates the inspector's controls and, for the most part, connects them after their initial
// values are set. Most handlers go through Edit or EditBand, which ignore signals while FFilling
// is set and turn a real change into one undo step.
void TfrDesignerForm::BuildInspector(QWidget *panel) {
  auto *form = new QFormLayout(panel);
  cbbObjects = new QComboBox(panel);
  cbbObjects->setObjectName(QStringLiteral("cbbObjects"));
  form->addRow(QStringLiteral("对象"), cbbObjects);
  lblBand = new QLabel(panel);
  lblBand->setObjectName(QStringLiteral("lblBand"));
  form->addRow(QStringLiteral("区段"), lblBand);
  edtBandHeight = MmBox(panel, "edtBandHeight");
  form->addRow(QStringLiteral("区段高度"), edtBandHeight);
  edtCondition = new QLineEdit(panel);
  edtCondition->setObjectName(QStringLiteral("edtCondition"));
  form->addRow(QStringLiteral("分组条件"), edtCondition);
  auto *bandFlags = new QGridLayout;
  chkStartNewPage = new QCheckBox(QStringLiteral("新页开始"), panel);
  chkStartNewPage->setObjectName(QStringLiteral("chkStartNewPage"));
  chkRepeatOnNewPage = new QCheckBox(QStringLiteral("每页重复"), panel);
  chkRepeatOnNewPage->setObjectName(QStringLiteral("chkRepeatOnNewPage"));
  chkAllowSplit = new QCheckBox(QStringLiteral("允许拆分"), panel);
  chkAllowSplit->setObjectName(QStringLiteral("chkAllowSplit"));
  bandFlags->addWidget(chkStartNewPage, 0, 0);
  bandFlags->addWidget(chkRepeatOnNewPage, 0, 1);
  bandFlags->addWidget(chkAllowSplit, 1, 0);
  form->addRow(QString(), bandFlags);
  edtName = new QLineEdit(panel);
  edtName->setObjectName(QStringLiteral("edtName"));
  form->addRow(QStringLiteral("名称"), edtName);
  edtText = new QLineEdit(panel);
  edtText->setObjectName(QStringLiteral("edtText"));
  form->addRow(QStringLiteral("文本/表达式"), edtText);
  edtLeft = MmBox(panel, "edtLeft");
  edtTop = MmBox(panel, "edtTop");
  edtWidth = MmBox(panel, "edtWidth");
  edtHeight = MmBox(panel, "edtHeight");
  form->addRow(QStringLiteral("左"), edtLeft);
  form->addRow(QStringLiteral("上"), edtTop);
  form->addRow(QStringLiteral("宽"), edtWidth);
  form->addRow(QStringLiteral("高"), edtHeight);
  edtFontName = new QLineEdit(panel);
  edtFontName->setObjectName(QStringLiteral("edtFontName"));
  form->addRow(QStringLiteral("字体"), edtFontName);
  edtFontSize = new QDoubleSpinBox(panel);
  edtFontSize->setObjectName(QStringLiteral("edtFontSize"));
  edtFontSize->setRange(1, 200);
  edtFontSize->setDecimals(1);
  edtFontSize->setKeyboardTracking(false);
  form->addRow(QStringLiteral("字号"), edtFontSize);
  auto *styles = new QHBoxLayout;
  chkBold = new QCheckBox(QStringLiteral("粗体"), panel);
  chkBold->setObjectName(QStringLiteral("chkBold"));
  chkItalic = new QCheckBox(QStringLiteral("斜体"), panel);
  chkItalic->setObjectName(QStringLiteral("chkItalic"));
  chkUnderline = new QCheckBox(QStringLiteral("下划线"), panel);
  chkUnderline->setObjectName(QStringLiteral("chkUnderline"));
  styles->addWidget(chkBold);
  styles->addWidget(chkItalic);
  styles->addWidget(chkUnderline);
  form->addRow(QString(), styles);
  auto *btnFont = new QPushButton(QStringLiteral("字体..."), panel);
  btnFont->setObjectName(QStringLiteral("btnFont"));
  btnFont->setAutoDefault(false);
  form->addRow(QString(), btnFont);
  cbbAlign = new QComboBox(panel);
  cbbAlign->setObjectName(QStringLiteral("cbbAlign"));
  cbbAlign->addItems({QStringLiteral("左对齐"), QStringLiteral("居中"), QStringLiteral("右对齐")});
  form->addRow(QStringLiteral("对齐"), cbbAlign);
  cbbVAlign = new QComboBox(panel);
  cbbVAlign->setObjectName(QStringLiteral("cbbVAlign"));
  cbbVAlign->addItems({QStringLiteral("顶端"), QStringLiteral("居中"), QStringLiteral("底端")});
  form->addRow(QStringLiteral("垂直对齐"), cbbVAlign);
  auto *memoFlags = new QHBoxLayout;
  chkWordWrap = new QCheckBox(QStringLiteral("自动换行"), panel);
  chkWordWrap->setObjectName(QStringLiteral("chkWordWrap"));
  chkAutoHeight = new QCheckBox(QStringLiteral("自动高度"), panel);
  chkAutoHeight->setObjectName(QStringLiteral("chkAutoHeight"));
  memoFlags->addWidget(chkWordWrap);
  memoFlags->addWidget(chkAutoHeight);
  form->addRow(QString(), memoFlags);
  edtDisplayFormat = new QLineEdit(panel);
  edtDisplayFormat->setObjectName(QStringLiteral("edtDisplayFormat"));
  edtDisplayFormat->setPlaceholderText(QStringLiteral("#,##0.00"));
  form->addRow(QStringLiteral("显示格式"), edtDisplayFormat);
  auto *sides = new QHBoxLayout;
  // The member pointers let one loop build the four checkboxes: the first element says which
  // member receives the box, the last one which side of the frame it switches.
  const std::tuple<QCheckBox **, const char *, const char *, bool TfrFrame::*> frameSides[] = {
      {&chkFrameLeft, "chkFrameLeft", "左", &TfrFrame::Left},
      {&chkFrameTop, "chkFrameTop", "上", &TfrFrame::Top},
      {&chkFrameRight, "chkFrameRight", "右", &TfrFrame::Right},
      {&chkFrameBottom, "chkFrameBottom", "下", &TfrFrame::Bottom}};
  for (const auto &[box, name, caption, side] : frameSides) {
    *box = new QCheckBox(QString::fromUtf8(caption), panel);
    (*box)->setObjectName(QLatin1String(name));
    sides->addWidget(*box);
    connect(*box, &QCheckBox::toggled, this,
            [this, side = side](bool on) { Edit([side, on](TfrObject &o) { o.Frame.*side = on; }); });
  }
  form->addRow(QStringLiteral("边框"), sides);
  edtFrameWidth = MmBox(panel, "edtFrameWidth", 5);
  // The decimals are set before the minimum, since the box rounds its limits to its decimals and
  // 0.05 would not survive with one.
  edtFrameWidth->setDecimals(2);
  edtFrameWidth->setSingleStep(0.1);
  edtFrameWidth->setMinimum(0.05);
  form->addRow(QStringLiteral("边框宽度"), edtFrameWidth);
  auto *fill = new QHBoxLayout;
  edtFillColor = new QLineEdit(panel);
  edtFillColor->setObjectName(QStringLiteral("edtFillColor"));
  edtFillColor->setPlaceholderText(QStringLiteral("无"));
  btnFillColor = new QPushButton(QStringLiteral("..."), panel);
  btnFillColor->setObjectName(QStringLiteral("btnFillColor"));
  btnFillColor->setAutoDefault(false);
  MakeCompactButton(btnFillColor);
  fill->addWidget(edtFillColor, 1);
  fill->addWidget(btnFillColor);
  form->addRow(QStringLiteral("填充颜色"), fill);
  cbbSymbology = new QComboBox(panel);
  cbbSymbology->setObjectName(QStringLiteral("cbbSymbology"));
  // The number goes along as item data, so reading and writing an object's symbology does not
  // depend on the order of the list.
  for (const TfrBarcode::TSymbologyName &s : TfrBarcode::Symbologies())
    cbbSymbology->addItem(QString::fromLatin1(s.Name), s.Number);
  form->addRow(QStringLiteral("条码类型"), cbbSymbology);
  chkShowText = new QCheckBox(QStringLiteral("显示文字"), panel);
  chkShowText->setObjectName(QStringLiteral("chkShowText"));
  form->addRow(QString(), chkShowText);
  lstFields = new TFieldList(panel);
  lstFields->setObjectName(QStringLiteral("lstFields"));
  lstFields->setDragEnabled(true);
  lstFields->setDragDropMode(QAbstractItemView::DragOnly);
  lstFields->setMinimumHeight(140);
  form->addRow(QStringLiteral("字段"), lstFields);
  auto *btnInsertField = new QPushButton(QStringLiteral("插入字段"), panel);
  btnInsertField->setObjectName(QStringLiteral("btnInsertField"));
  btnInsertField->setAutoDefault(false);
  form->addRow(QString(), btnInsertField);
  // Does by button what a drag onto the canvas does. An empty report first gets a master data
  // band, which is an undo step of its own. With no band selected the memo goes to the first one,
  // 5 mm from its left and 2 mm from its top.
  connect(btnInsertField, &QPushButton::clicked, this, [this] {
    const QListWidgetItem *item = lstFields->currentItem();
    if (!item) return;
    if (FReport.Bands.empty()) AddBand(TfrBandType::MasterData);
    AddMemo(std::max(0, FCanvas->SelectedBand()), QPointF(5, 2), item->data(Qt::UserRole).toString());
  });

  // FillObjectList and SelectionChanged move this index too; without the check that would change
  // the selection while the list is being rebuilt.
  connect(cbbObjects, &QComboBox::currentIndexChanged, this, [this](int) {
    if (FFilling) return;
    SelectObject(cbbObjects->currentText());
  });
  connect(edtBandHeight, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    const int band = FCanvas->SelectedBand();
    if (FFilling || band < 0 || FReport.Bands[size_t(band)].Height == value) return;
    Changing();
    FReport.Bands[size_t(band)].Height = value;
    Changed();
  });
  // editingFinished can come without any change, for instance when the field loses the focus.
  // EditBand compares the band before and after, so no undo step is added then.
  connect(edtCondition, &QLineEdit::editingFinished, this, [this] {
    const QString condition = edtCondition->text().trimmed();
    EditBand([condition](TfrBand &band) { band.Condition = condition; });
  });
  connect(chkStartNewPage, &QCheckBox::toggled, this, [this](bool on) { EditBand([on](TfrBand &b) { b.StartNewPage = on; }); });
  connect(chkRepeatOnNewPage, &QCheckBox::toggled, this,
          [this](bool on) { EditBand([on](TfrBand &b) { b.RepeatOnNewPage = on; }); });
  connect(chkAllowSplit, &QCheckBox::toggled, this, [this](bool on) { EditBand([on](TfrBand &b) { b.AllowSplit = on; }); });
  connect(chkWordWrap, &QCheckBox::toggled, this, [this](bool on) { Edit([on](TfrObject &o) { o.WordWrap = on; }); });
  connect(chkAutoHeight, &QCheckBox::toggled, this, [this](bool on) { Edit([on](TfrObject &o) { o.AutoHeight = on; }); });
  connect(edtDisplayFormat, &QLineEdit::editingFinished, this, [this] {
    const QString format = edtDisplayFormat->text().trimmed();
    Edit([format](TfrObject &o) { o.DisplayFormat = format; });
  });
  // The index is -1 when the box has no current entry, so it is held to 0..2 before the cast.
  connect(cbbVAlign, &QComboBox::currentIndexChanged, this,
          [this](int i) { Edit([i](TfrObject &o) { o.VAlign = TfrVAlign(std::clamp(i, 0, 2)); }); });
  connect(edtFrameWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) { Edit([v](TfrObject &o) { o.Frame.Width = v; }); });
  connect(edtFillColor, &QLineEdit::editingFinished, this, [this] {
    const QString text = edtFillColor->text().trimmed();
    const QColor color = QColor::fromString(text);
    TfrObject *o = SelectedObject();
    if (FFilling || !o) return;
    // The # is required because QColor also understands names such as red, which the message does
    // not offer. An empty text is valid and removes the fill by storing an invalid QColor. On an
    // error the field goes back to the object's colour and the template stays as it was.
    if (!text.isEmpty() && (!text.startsWith(QLatin1Char('#')) || !color.isValid())) {
      ShowError(QStringLiteral("颜色\"%1\"无效，应为 #RRGGBB").arg(text));
      edtFillColor->setText(o->Fill.isValid() ? o->Fill.name() : QString());
      return;
    }
    Edit([color, text](TfrObject &obj) { obj.Fill = text.isEmpty() ? QColor() : color; });
  });
  connect(btnFillColor, &QPushButton::clicked, this, [this] {
    const TfrObject *o = SelectedObject();
    if (!o) return;
    // White merely gives the dialog a starting colour when the object has no fill. Edit runs once
    // a colour is chosen, so it acts on the object selected at that moment.
    auto *dialog = new QColorDialog(o->Fill.isValid() ? o->Fill : QColor(Qt::white), this);
    dialog->setObjectName(QStringLiteral("dlgFillColor"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor &color) {
      Edit([color](TfrObject &obj) { obj.Fill = color; });
    });
    dialog->open();
  });
  connect(edtName, &QLineEdit::editingFinished, this, [this] {
    const QString name = edtName->text().trimmed();
    TfrObject *o = SelectedObject();
    if (FFilling || !o || name == o->Name) return;
    // The object list and SelectObject find objects by name, so with a duplicate they would reach
    // the first match. An unchanged name has returned already, because FindObject would come upon
    // the object itself.
    if (name.isEmpty() || FReport.FindObject(name)) {
      ShowError(QStringLiteral("对象名称\"%1\"无效或已存在！").arg(name));
      edtName->setText(o->Name);
      return;
    }
    Edit([name](TfrObject &obj) { obj.Name = name; });
  });
  connect(edtText, &QLineEdit::editingFinished, this, [this] {
    const QString text = edtText->text();
    Edit([text](TfrObject &o) { o.Text = text; });
  });
  const std::pair<QDoubleSpinBox *, int> geometry[] = {{edtLeft, 0}, {edtTop, 1}, {edtWidth, 2}, {edtHeight, 3}};
  // The copied part tells which value of the rectangle the box stands for. Changing left or top
  // moves the object and keeps its size; changing width or height keeps the top-left corner.
  for (const auto &[box, part] : geometry)
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, part = part](double v) {
      Edit([part, v](TfrObject &o) {
        if (part == 0) o.Rect.moveLeft(v);
        else if (part == 1) o.Rect.moveTop(v);
        else if (part == 2) o.Rect.setWidth(v);
        else o.Rect.setHeight(v);
      });
    });
  connect(edtFontName, &QLineEdit::editingFinished, this, [this] {
    const QString name = edtFontName->text().trimmed();
    if (!name.isEmpty()) Edit([name](TfrObject &o) { o.Font.Name = name; });
  });
  connect(edtFontSize, &QDoubleSpinBox::valueChanged, this, [this](double v) { Edit([v](TfrObject &o) { o.Font.Size = v; }); });
  connect(chkBold, &QCheckBox::toggled, this, [this](bool on) { Edit([on](TfrObject &o) { o.Font.Bold = on; }); });
  connect(chkItalic, &QCheckBox::toggled, this, [this](bool on) { Edit([on](TfrObject &o) { o.Font.Italic = on; }); });
  connect(chkUnderline, &QCheckBox::toggled, this, [this](bool on) { Edit([on](TfrObject &o) { o.Font.Underline = on; }); });
  connect(cbbAlign, &QComboBox::currentIndexChanged, this,
          [this](int i) { Edit([i](TfrObject &o) { o.HAlign = TfrHAlign(std::clamp(i, 0, 2)); }); });
  connect(cbbSymbology, &QComboBox::currentIndexChanged, this, [this](int i) {
    const int number = cbbSymbology->itemData(i).toInt();
    Edit([number](TfrObject &o) { o.Symbology = number; });
  });
  connect(chkShowText, &QCheckBox::toggled, this, [this](bool on) { Edit([on](TfrObject &o) { o.ShowText = on; }); });
  connect(btnFont, &QPushButton::clicked, this, [this] {
    TfrObject *o = SelectedObject();
    if (!o) return;
    QFont current(o->Font.Name);
    current.setPointSizeF(o->Font.Size);
    current.setBold(o->Font.Bold);
    current.setItalic(o->Font.Italic);
    current.setUnderline(o->Font.Underline);
    auto *dialog = new QFontDialog(current, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFontDialog::fontSelected, this, [this](const QFont &f) {
      Edit([f](TfrObject &obj) {
        obj.Font.Name = f.family();
        // pointSizeF is -1 for a font whose size was given in pixels; the object then keeps its
        // old size.
        obj.Font.Size = f.pointSizeF() > 0 ? f.pointSizeF() : obj.Font.Size;
        obj.Font.Bold = f.bold();
        obj.Font.Italic = f.italic();
        obj.Font.Underline = f.underline();
      });
    });
    dialog->open();
  });
}

// Case is ignored and the first match in band order wins. False means that no object has the name,
// and the selection is left as it was.
bool TfrDesignerForm::SelectObject(const QString &name) {
  for (int b = 0; b < int(FReport.Bands.size()); ++b) {
    const auto &objects = FReport.Bands[size_t(b)].Objects;
    for (int i = 0; i < int(objects.size()); ++i)
      if (objects[size_t(i)].Name.compare(name, Qt::CaseInsensitive) == 0) {
        FCanvas->Select(b, i);
        return true;
      }
  }
  return false;
}

TfrObject *TfrDesignerForm::SelectedObject() { return FCanvas->Selected(); }

// Places the object in the selected band, or in the first one if none is selected. A report
// without bands gets a master data band first, as a separate undo step. The new object is selected
// after Changed, because Changed rebuilds the object list in which the selection handler looks up
// the name.
void TfrDesignerForm::AddObject(TfrObjectType type, const QImage &picture) {
  if (FReport.Bands.empty()) AddBand(TfrBandType::MasterData);
  int band = FCanvas->SelectedBand();
  if (band < 0) band = 0;
  TfrObject o;
  o.Type = type;
  switch (type) {
    case TfrObjectType::Memo:
      o.Name = FReport.UniqueObjectName(QStringLiteral("Memo"));
      o.Rect = QRectF(5, 2, 40, 6);
      o.Text = QStringLiteral("文本");
      break;
    case TfrObjectType::Line:
      o.Name = FReport.UniqueObjectName(QStringLiteral("Line"));
      o.Rect = QRectF(5, 2, 40, 0);
      break;
    case TfrObjectType::Rectangle:
      o.Name = FReport.UniqueObjectName(QStringLiteral("Rect"));
      o.Rect = QRectF(5, 2, 40, 10);
      break;
    case TfrObjectType::Barcode:
      o.Name = FReport.UniqueObjectName(QStringLiteral("Barcode"));
      o.Rect = QRectF(5, 2, 50, 15);
      o.Text = QStringLiteral("123456");
      break;
    case TfrObjectType::Picture:
      o.Name = FReport.UniqueObjectName(QStringLiteral("Picture"));
      // A picture of 400 by 300 pixels becomes 26.7 mm wide at a height of 20 mm. An empty image
      // gives a 20 mm square, which also avoids a division by zero.
      o.Picture = picture;
      // Its own proportions, 20 mm high.
      o.Rect = QRectF(5, 2, picture.height() > 0 ? 20.0 * picture.width() / picture.height() : 20, 20);
      break;
  }
  Changing();
  auto &objects = FReport.Bands[size_t(band)].Objects;
  objects.push_back(o);
  Changed();
  FCanvas->Select(band, int(objects.size()) - 1);
}

void TfrDesignerForm::SetFields(const QStringList &fields) {
  FFields = fields;
  FillFieldList();
}

void TfrDesignerForm::FillFieldList() {
  lstFields->clear();
  // Fields passed to SetFields win over those stored in the template. A field name is wrapped in
  // brackets to become the text of a memo, so NAME is stored as [NAME]; the variables bring their
  // brackets along.
  for (const QString &field : FFields.isEmpty() ? FReport.Fields : FFields) {
    auto *item = new QListWidgetItem(field, lstFields);
    item->setData(Qt::UserRole, QStringLiteral("[%1]").arg(field));
  }
  for (const auto &variable : Variables) {
    auto *item = new QListWidgetItem(QStringLiteral("%1 %2").arg(QString::fromUtf8(variable[1]), QLatin1String(variable[0])),
                                     lstFields);
    item->setData(Qt::UserRole, QLatin1String(variable[0]));
  }
}

// Also receives the canvas's TextDropped, with the place in mm from the band's top-left corner.
// The band is checked because it is used as an index; the memo starts at 40 by 6 mm.
void TfrDesignerForm::AddMemo(int band, QPointF at, const QString &text) {
  if (band < 0 || band >= int(FReport.Bands.size())) return;
  TfrObject o;
  o.Name = FReport.UniqueObjectName(QStringLiteral("Memo"));
  o.Rect = QRectF(at, QSizeF(40, 6));
  o.Text = text;
  Changing();
  auto &objects = FReport.Bands[size_t(band)].Objects;
  objects.push_back(o);
  Changed();
  FCanvas->Select(band, int(objects.size()) - 1);
}

// Arranges the other picked objects after the first one, or spreads them all evenly. Rectangles
// are relative to their band, so objects in different bands get equal offsets within their own
// bands. The undo copy is taken up front but kept only if something moved, which is why Changing
// is not used here.
void TfrDesignerForm::AlignPicked(TAlign how) {
  const std::vector<std::pair<int, int>> picked = FCanvas->Picked();
  if (picked.size() < 2) return;
  const auto at = [this](const std::pair<int, int> &p) -> QRectF & {
    return FReport.Bands[size_t(p.first)].Objects[size_t(p.second)].Rect;
  };
  TfrTemplate before = FReport;
  const QRectF first = at(picked.front());
  if (how == TAlign::SpaceAcross || how == TAlign::SpaceDown) {
    // Equal gaps in the order of the lefts (tops), from the leftmost (topmost) to the
    // rightmost (bottommost).
    const bool across = how == TAlign::SpaceAcross;
    const auto start = [across](const QRectF &r) { return across ? r.left() : r.top(); };
    const auto extent = [across](const QRectF &r) { return across ? r.width() : r.height(); };
    std::vector<std::pair<int, int>> order = picked;
    std::sort(order.begin(), order.end(), [&](const auto &a, const auto &b) { return start(at(a)) < start(at(b)); });
    double extents = 0;
    for (const auto &p : order) extents += extent(at(p));
    const double span = start(at(order.back())) + extent(at(order.back())) - start(at(order.front()));
    // Lefts 0, 30 and 90 with widths 10, 20 and 10 span 100 mm and fill 40 of them, so the two
    // gaps are 30 mm each and the lefts become 0, 40 and 90. If the objects need more than the
    // span, the gap is negative and they overlap. At least two objects are picked here, so the
    // divisor is not zero.
    const double gap = (span - extents) / double(order.size() - 1);
    double next = start(at(order.front()));
    for (const auto &p : order) {
      // The running position itself is not limited, so the last object keeps its place. With lefts
      // 0, 1 and 2 and widths 1, 100 and 1 the gap is -49.5: the second would go to -48.5 and is
      // held at 0, the third still arrives at 2.
      if (across) at(p).moveLeft(std::max(0.0, next));
      else at(p).moveTop(std::max(0.0, next));
      next += extent(at(p)) + gap;
    }
  } else {
    for (size_t i = 1; i < picked.size(); ++i) {
      QRectF &r = at(picked[i]);
      switch (how) {
        case TAlign::Left: r.moveLeft(first.left()); break;
        case TAlign::Right: r.moveRight(first.right()); break;
        case TAlign::Top: r.moveTop(first.top()); break;
        case TAlign::Bottom: r.moveBottom(first.bottom()); break;
        // If the first object lies at 10 and is 40 wide, its centre is 30, so an object 20 wide
        // goes to 20.
        case TAlign::Center: r.moveLeft(first.center().x() - r.width() / 2); break;
        case TAlign::Middle: r.moveTop(first.center().y() - r.height() / 2); break;
        case TAlign::SameWidth: r.setWidth(first.width()); break;
        case TAlign::SameHeight: r.setHeight(first.height()); break;
        case TAlign::SpaceAcross:
        case TAlign::SpaceDown: break;
      }
      // An object wider than the first can leave the band when aligned right: a right edge of 30
      // less a width of 50 gives -20. It is then put at 0, which takes precedence over the
      // alignment.
      r.moveTo(std::max(0.0, r.left()), std::max(0.0, r.top()));
    }
  }
  if (FReport == before) return;
  FUndo.push_back(std::move(before));
  if (FUndo.size() > 200) FUndo.erase(FUndo.begin());
  Changed();
  FCanvas->SetPicked(picked);
}

const TfrDesignerGrid &TfrDesignerForm::Grid() const { return FCanvas->Grid(); }

// The controls are filled from the canvas and not from the argument, because the canvas limits the
// step. FFilling keeps them from sending back one new value together with two old ones.
void TfrDesignerForm::SetGrid(const TfrDesignerGrid &grid) {
  FCanvas->SetGrid(grid);
  FFilling = true;
  chkShowGrid->setChecked(FCanvas->Grid().Shown);
  edtGridStep->setValue(FCanvas->Grid().Step);
  chkSnapToGrid->setChecked(FCanvas->Grid().Snap);
  FFilling = false;
}

void TfrDesignerForm::SetPage(const TfrPageSettings &page) {
  if (page == FReport.Page) return;
  Changing();
  FReport.Page = page;
  Changed();
}

// Stores a copy, so pasting still works after the original has been edited or deleted. Without a
// selected object the earlier content stays.
void TfrDesignerForm::CopySelected() {
  if (const TfrObject *o = SelectedObject()) FClipboard = *o;
}

bool TfrDesignerForm::Paste() {
  if (!FClipboard || FReport.Bands.empty()) return false;
  const int band = std::max(0, FCanvas->SelectedBand());
  TfrObject o = *FClipboard;
  // The copy a little below and to the right, so it is seen apart from the original.
  o.Rect.translate(2, 2);
  // Trailing digits go before a free name is sought, so a copy of Memo3 is named after Memo and
  // not after Memo3. A name made of digits alone falls back to Object.
  QString base = o.Name;
  while (!base.isEmpty() && base.back().isDigit()) base.chop(1);
  o.Name = FReport.UniqueObjectName(base.isEmpty() ? QStringLiteral("Object") : base);
  Changing();
  auto &objects = FReport.Bands[size_t(band)].Objects;
  objects.push_back(o);
  Changed();
  FCanvas->Select(band, int(objects.size()) - 1);
  return true;
}

// A file that cannot be read as an image raises an Exception before the template is touched.
void TfrDesignerForm::AddPicture(const QString &fileName) {
  const QImage image(fileName);
  if (image.isNull())
    throw Exception(QStringLiteral("文件\"%1\"不是可读的图片").arg(QDir::toNativeSeparators(fileName)));
  AddObject(TfrObjectType::Picture, image);
}

void TfrDesignerForm::AddBand(TfrBandType type) {
  Changing();
  TfrBand band;
  band.Type = type;
  band.Height = 20;
  for (int n = 1;; ++n) {
    band.Name = TfrJson::BandTypeName(type) + QString::number(n);
    if (std::none_of(FReport.Bands.begin(), FReport.Bands.end(), [&](const TfrBand &b) { return b.Name == band.Name; }))
      break;
  }
  // Passes the bands ranked the same or lower, so a new band follows the others of its kind. In a
  // report with title (0), master data (3) and page footer (6), a page header (1) goes to index 1
  // and a second master data band to index 2.
  size_t at = 0;
  while (at < FReport.Bands.size() && OrderOf(FReport.Bands[at].Type) <= OrderOf(type)) ++at;
  FReport.Bands.insert(FReport.Bands.begin() + std::ptrdiff_t(at), band);
  Changed();
  FCanvas->Select(int(at), -1);
}

// Removes the first picked object, or the band with all its objects if no object is picked.
void TfrDesignerForm::DeleteSelected() {
  const int band = FCanvas->SelectedBand(), object = FCanvas->SelectedObject();
  if (band < 0) return;
  Changing();
  if (object >= 0) {
    auto &objects = FReport.Bands[size_t(band)].Objects;
    objects.erase(objects.begin() + object);
  } else {
    FReport.Bands.erase(FReport.Bands.begin() + band);
  }
  // The selection is cleared before Changed. The old index could otherwise still fit the object
  // that moved up into the gap, and Refresh would leave that one selected.
  FCanvas->Select(-1, -1);
  Changed();
}

bool TfrDesignerForm::Undo() {
  if (FUndo.empty()) return false;
  const int band = FCanvas->SelectedBand(), object = FCanvas->SelectedObject();
  FReport = std::move(FUndo.back());
  FUndo.pop_back();
  // Compared rather than simply set, so undoing back to the saved state clears the modified mark.
  FModified = !(FReport == FSaved);
  FCanvas->Refresh();
  // The list is refilled before Select, whose handler finds the object there by name. Select
  // limits the old indices to what the restored template has. ShowProperties still has to follow,
  // because Select is silent when the indices stay the same although the values behind them may
  // differ.
  FillObjectList();
  FCanvas->Select(band, object);
  ShowProperties();
  UpdateCaption();
  return true;
}

// Must run before the template is altered: it stores the whole template by value, and Undo puts it
// back. Beyond 200 steps the oldest one is dropped.
void TfrDesignerForm::Changing() {
  FUndo.push_back(FReport);
  // Enough steps for an evening's work, without keeping every template ever seen.
  if (FUndo.size() > 200) FUndo.erase(FUndo.begin());
}

// Completes a modification begun with Changing. Refresh comes first because it drops a selection
// that no longer fits the template, and the inspector uses the selection as an index.
void TfrDesignerForm::Changed() {
  FModified = !(FReport == FSaved);
  FCanvas->Refresh();
  FillObjectList();
  ShowProperties();
  UpdateCaption();
}

// Runs the change on a copy, so an edit that alters nothing leaves no undo step, and the step
// stored by Changing still holds the old object. Of several picked objects the first one is
// edited.
void TfrDesignerForm::Edit(const std::function<void(TfrObject &)> &change) {
  if (FFilling) return;
  TfrObject *o = SelectedObject();
  if (!o) return;
  TfrObject edited = *o;
  change(edited);
  if (edited == *o) return;
  Changing();
  *SelectedObject() = edited;
  Changed();
}

// Works like Edit, for the band. It applies with an object selected as well, since the object's
// band is then the selected band.
void TfrDesignerForm::EditBand(const std::function<void(TfrBand &)> &change) {
  const int band = FCanvas->SelectedBand();
  if (FFilling || band < 0) return;
  TfrBand edited = FReport.Bands[size_t(band)];
  change(edited);
  if (edited == FReport.Bands[size_t(band)]) return;
  Changing();
  FReport.Bands[size_t(band)] = edited;
  Changed();
}

// The combo box is set under FFilling, else its signal would select once more by name. Index -1
// leaves it blank when just a band or nothing is picked.
void TfrDesignerForm::SelectionChanged() {
  FFilling = true;
  const TfrObject *o = SelectedObject();
  cbbObjects->setCurrentIndex(o ? cbbObjects->findText(o->Name) : -1);
  FFilling = false;
  ShowProperties();
}

// clear and addItem change the combo box's current index, which would alter the selection if
// FFilling were not set.
void TfrDesignerForm::FillObjectList() {
  FFilling = true;
  const TfrObject *selected = SelectedObject();
  cbbObjects->clear();
  for (const TfrBand &band : FReport.Bands)
    for (const TfrObject &o : band.Objects) cbbObjects->addItem(o.Name);
  cbbObjects->setCurrentIndex(selected ? cbbObjects->findText(selected->Name) : -1);
  FFilling = false;
}

// Setting a value emits the same signals as typing does, so the whole fill runs under FFilling;
// otherwise values rounded by the boxes would go back into the template. Without a selected object
// its controls are disabled and get neutral values.
void TfrDesignerForm::ShowProperties() {
  FFilling = true;
  const int band = FCanvas->SelectedBand();
  const TfrObject *o = SelectedObject();
  lblBand->setText(band < 0 ? QString()
                            : QStringLiteral("%1 (%2)").arg(FReport.Bands[size_t(band)].Name,
                                                             BandCaption(FReport.Bands[size_t(band)].Type)));
  edtBandHeight->setEnabled(band >= 0);
  edtBandHeight->setValue(band < 0 ? 0 : FReport.Bands[size_t(band)].Height);
  const TfrBand *picked = band < 0 ? nullptr : &FReport.Bands[size_t(band)];
  const bool group = picked && picked->Type == TfrBandType::GroupHeader;
  edtCondition->setEnabled(group);
  edtCondition->setText(group ? picked->Condition : QString());
  // The flag can be changed for group headers and master data; for other bands its stored value is
  // shown but locked.
  chkStartNewPage->setEnabled(picked && (group || picked->Type == TfrBandType::MasterData));
  chkStartNewPage->setChecked(picked && picked->StartNewPage);
  chkRepeatOnNewPage->setEnabled(group);
  chkRepeatOnNewPage->setChecked(group && picked->RepeatOnNewPage);
  chkAllowSplit->setEnabled(picked != nullptr);
  chkAllowSplit->setChecked(picked && picked->AllowSplit);
  // The general rule comes first and the narrower ones after it override it: text and font need a
  // memo or a bar code, alignment needs a memo.
  for (QWidget *w : std::initializer_list<QWidget *>{edtName, edtText, edtLeft, edtTop, edtWidth, edtHeight, edtFontName,
                                                     edtFontSize, chkBold, chkItalic, chkUnderline, cbbAlign, cbbSymbology,
                                                     chkShowText})
    w->setEnabled(o != nullptr);
  const bool text = o && (o->Type == TfrObjectType::Memo || o->Type == TfrObjectType::Barcode);
  edtText->setEnabled(text);
  edtFontName->setEnabled(text);
  edtFontSize->setEnabled(text);
  cbbAlign->setEnabled(o && o->Type == TfrObjectType::Memo);
  for (QWidget *w : std::initializer_list<QWidget *>{chkWordWrap, chkAutoHeight, edtDisplayFormat, cbbVAlign,
                                                     chkFrameLeft, chkFrameTop, chkFrameRight, chkFrameBottom,
                                                     edtFrameWidth})
    w->setEnabled(o && o->Type == TfrObjectType::Memo);
  edtFillColor->setEnabled(o && (o->Type == TfrObjectType::Memo || o->Type == TfrObjectType::Rectangle));
  btnFillColor->setEnabled(edtFillColor->isEnabled());
  cbbVAlign->setCurrentIndex(o ? int(o->VAlign) : 0);
  chkFrameLeft->setChecked(o && o->Frame.Left);
  chkFrameTop->setChecked(o && o->Frame.Top);
  chkFrameRight->setChecked(o && o->Frame.Right);
  chkFrameBottom->setChecked(o && o->Frame.Bottom);
  edtFrameWidth->setValue(o ? o->Frame.Width : TfrFrame().Width);
  edtFillColor->setText(o && o->Fill.isValid() ? o->Fill.name() : QString());
  chkWordWrap->setChecked(o && o->WordWrap);
  chkAutoHeight->setChecked(o && o->AutoHeight);
  edtDisplayFormat->setText(o ? o->DisplayFormat : QString());
  cbbSymbology->setEnabled(o && o->Type == TfrObjectType::Barcode);
  chkShowText->setEnabled(o && o->Type == TfrObjectType::Barcode);
  edtName->setText(o ? o->Name : QString());
  edtText->setText(o ? o->Text : QString());
  edtLeft->setValue(o ? o->Rect.left() : 0);
  edtTop->setValue(o ? o->Rect.top() : 0);
  edtWidth->setValue(o ? o->Rect.width() : 0);
  edtHeight->setValue(o ? o->Rect.height() : 0);
  edtFontName->setText(o ? o->Font.Name : QString());
  edtFontSize->setValue(o ? o->Font.Size : 10);
  chkBold->setChecked(o && o->Font.Bold);
  chkItalic->setChecked(o && o->Font.Italic);
  chkUnderline->setChecked(o && o->Font.Underline);
  cbbAlign->setCurrentIndex(o ? int(o->HAlign) : 0);
  // findData gives -1 for a number that is not in the list, so the box then stays blank instead of
  // showing another symbology.
  cbbSymbology->setCurrentIndex(o ? cbbSymbology->findData(o->Symbology) : -1);
  chkShowText->setChecked(o && o->ShowText);
  FFilling = false;
}

// Writes the template and makes it the new unmodified state. The check and the writing come before
// FFileName, FSaved and FModified are set, so if either throws, the form keeps its old name and
// modified mark. Callers have to handle the exception.
void TfrDesignerForm::SaveToFile(const QString &fileName) {
  // Fields given by SetFields are saved with the template, so the field list can be filled from
  // the file later without them.
  if (!FFields.isEmpty()) FReport.Fields = FFields;
  if (!FReport.Fields.isEmpty()) {
    // The texts are checked against the fields the report prints, as preparing would.
    TClientDataSet fields;
    std::vector<TFieldDef> defs;
    for (const QString &name : FReport.Fields) {
      TFieldDef def;
      def.Name = name;
      defs.push_back(def);
    }
    fields.CreateDataSet(defs);
    CheckReport(FReport, &fields);
  }
  FReport.SaveToFile(fileName);
  FFileName = fileName;
  FSaved = FReport;
  FModified = false;
  UpdateCaption();
  Q_EMIT Saved(fileName);
}

// Loads into a local first, so an exception leaves the present report as it is. The undo steps
// belong to the previous report and are dropped. The selection is cleared before Refresh, since
// the old indices might happen to fit unrelated objects of the new report.
void TfrDesignerForm::LoadFromFile(const QString &fileName) {
  TfrTemplate loaded = TfrTemplate::LoadFromFile(fileName);
  FReport = std::move(loaded);
  FFileName = fileName;
  FUndo.clear();
  FSaved = FReport;
  FModified = false;
  FCanvas->Select(-1, -1);
  FCanvas->Refresh();
  FillFieldList();
  FillObjectList();
  ShowProperties();
  UpdateCaption();
}

// A report without a file name asks for one, and the saving is done in the callback. Otherwise the
// known file is written at once, with an Exception shown as a message.
void TfrDesignerForm::SaveClick() {
  const QString caption = QStringLiteral("报表设计");
  if (FFileName.isEmpty()) {
    AskFileName(this, QStringLiteral("保存"), QString(), TemplateFilter, QStringLiteral("frf"), caption,
                [this](const QString &file) { SaveToFile(file); });
    return;
  }
  try {
    SaveToFile(FFileName);
  } catch (const Exception &e) {
    ShowError(e.Message());
  }
}

void TfrDesignerForm::OpenClick() {
  AskFileName(this, QStringLiteral("打开"), QFileInfo(FFileName).path(), TemplateFilter, QString(),
              QStringLiteral("报表设计"), [this](const QString &file) { LoadFromFile(file); });
}

void TfrDesignerForm::UpdateCaption() {
  const QString name = FFileName.isEmpty() ? QStringLiteral("新报表") : QDir::toNativeSeparators(FFileName);
  setWindowTitle(QStringLiteral("报表设计 - %1%2").arg(name, FModified ? QStringLiteral(" *") : QString()));
}

void TfrDesignerForm::ShowError(const QString &message) {
  TMessageBoxService::Show(QStringLiteral("详细：") + message, QStringLiteral("报表设计"), TMsgIcon::Warning);
}

// Cancel keeps the window open, and so does a failed save, because the form deletes itself on
// closing and the edits would go with it. A report without a name is saved as report.frf in the
// home folder, with no question about the name.
void TfrDesignerForm::closeEvent(QCloseEvent *event) {
  if (FModified) {
    const TMsgResult answer = TMessageBoxService::Show(QStringLiteral("报表已修改，是否保存？"), QStringLiteral("提示"),
                                                       TMsgIcon::Question, TMsgButtons::YesNoCancel);
    if (answer == TMsgResult::Cancel) {
      event->ignore();
      return;
    }
    if (answer == TMsgResult::Yes) {
      try {
        SaveToFile(FFileName.isEmpty() ? QDir::home().filePath(QStringLiteral("report.frf")) : FFileName);
      } catch (const Exception &e) {
        ShowError(e.Message());
        event->ignore();
        return;
      }
    }
  }
  event->accept();
}

// Gets the keys the focused child did not accept. A line edit handles undo for its own text, while
// the canvas lets the key pass up to here.
void TfrDesignerForm::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Undo)) {
    Undo();
    return;
  }
  if (event->matches(QKeySequence::Save)) {
    SaveClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The children go in QWidget's destructor, after this one: an edit losing its focus there
// must not reach a form that is already half gone.
TfrDesignerForm::~TfrDesignerForm() {
  // findChildren searches recursively, so the canvas and the inspector's controls are covered too.
  // Only connections that have the form as receiver or context are cut; those among the children
  // remain.
  for (QObject *child : findChildren<QObject *>()) QObject::disconnect(child, nullptr, this, nullptr);
}
