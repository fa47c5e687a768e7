// The weighing query window through the real plug-in, on SQLite and on PostgreSQL, with its
// pictures served by the "http" fixture's web server.

#include "tests/records/TRecordsTestHost.h"

#include "peers/HttpPeer.h"
#include "peers/TestPeers.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TField.h"
#include "platform/grid/TColumnEh.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/report/TfrPreviewForm.h"
#include "platform/ui/TDBDateTimeEditEh.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TImageView.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <iostream>
#include <optional>
#include <stdexcept>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const QString kUserSite = QStringLiteral("广州天河站");
const QString kBaiyun = QStringLiteral("广州白云站");
const QString kNanshan = QStringLiteral("深圳南山站");
const QString kQuoted = QStringLiteral("李'记站");  // a site name with a quote in it, in no list

struct TQueryWeighing {
  const char *Guid;
  const char *When;
  QString EntrySite;
  QString OwnerSite;
  const char *Direction;
  double Weight;
  double Fee;
};

// The user's site is 广州天河站; w4 belongs to neither it nor was entered there, w0 lies 47
// days before the day and w7 just after it.
const TQueryWeighing kWeighings[] = {
    {"w0", "2026-03-20 09:30:00", kUserSite, kUserSite, "出港", 7000, 70},
    {"w1", "2026-05-06 08:00:00", kUserSite, kUserSite, "进港", 9800, 98},
    {"w2", "2026-05-06 09:00:00", kUserSite, kBaiyun, "出港", 4100.5, 41},
    {"w3", "2026-05-06 10:00:00", kBaiyun, kUserSite, "进港", 6000, 60},
    {"w4", "2026-05-06 11:00:00", kBaiyun, kBaiyun, "进港", 5000, 50},
    {"w5", "2026-05-06 12:00:00", kNanshan, kUserSite, "出港", 3000, 30},
    {"w6", "2026-05-06 13:00:00", kQuoted, kUserSite, "进港", 2500, 25},
    {"w7", "2026-05-07 00:00:00", kUserSite, kUserSite, "进港", 1000, 10},
};

void SendKey(QWidget *target, int key, const QString &text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// Types the text one key at a time, as a person does.
void TypeKeys(QWidget *target, const QString &text) {
  for (const QChar c : text) SendKey(target, c.toUpper().unicode(), QString(c));
}

void Pump(int ms) {
  const QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// A picture of one colour with a mark in its top left corner, so a view showing it the
// wrong way round would differ.
QImage Picture(int width, int height, QColor colour) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  QPainter(&picture).fillRect(0, 0, width / 4, height / 4, Qt::black);
  return picture;
}

QImage Rgb(const QImage &image) { return image.convertToFormat(QImage::Format_RGB32); }

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 StatusKb(const char *name) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read /proc/self/status");
  const QByteArray key = QByteArray(name) + ':';
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
  throw std::runtime_error(std::string("no ") + name + " in /proc/self/status");
}

// Starts the peak of the resident set afresh from what is resident now.
void ResetPeakMemory() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1) throw std::runtime_error("cannot reset VmHWM");
}

QString EndlessUrl() {
  const QString url = ReadPeerEnv(QStringLiteral("endless-http")).value(QStringLiteral("VELMORA_ENDLESS_HTTP_URL"));
  if (url.isEmpty()) throw std::runtime_error("endless-http.env lacks VELMORA_ENDLESS_HTTP_URL");
  return url;
}

class QueryWindowTest : public RecordsTest {
protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Http.emplace();
    for (const TQueryWeighing &w : kWeighings) AddWeighing(w);
    Setting(QStringLiteral("PIC_VISIT_URL"), Http->FolderUrl() + QStringLiteral("c0/"));
    Setting(QStringLiteral("PIC_VISIT_URL3"), Http->FolderUrl() + QStringLiteral("c3/"));
    Setting(QStringLiteral("pic_visit_url5"), Http->FolderUrl() + QStringLiteral("lower/"));
    Setting(QStringLiteral("PIC_VISIT_URL4"), Http->RootUrl() + QStringLiteral("stall/"));  // never answers
    // Bodies that do not end where a picture should (the "endless-http" fixture).
    const QString endless = EndlessUrl();
    Setting(QStringLiteral("PIC_VISIT_URL11"), endless + QStringLiteral("declared/33554432/"));
    Setting(QStringLiteral("PIC_VISIT_URL12"), endless + QStringLiteral("declared/33554433/"));
    Setting(QStringLiteral("PIC_VISIT_URL13"), endless + QStringLiteral("endless/"));
    Setting(QStringLiteral("PIC_VISIT_URL14"), endless + QStringLiteral("trickle/"));
    ASSERT_NO_FATAL_FAILURE(StartStation());
    Window = Open("frm_velmoraQuery");
    ASSERT_NE(Window, nullptr) << BoxTexts().join(QLatin1Char('\n')).toStdString();
    cds = Part<TClientDataSetEx>("cds");
    pgc1 = Part<QTabWidget>("pgc1");
    ts1 = Part<QWidget>("ts1");
    ts2 = Part<QWidget>("ts2");
    pnl1 = Part<QWidget>("pnl1");
    pnl2 = Part<QWidget>("pnl2");
    wb1 = Part<TImageView>("wb1");
    wb2 = Part<TImageView>("wb2");
    Owner = Part<TDBLookupComboboxEh>("DBLookupComboboxEh1");
    Center = Part<TDBLookupComboboxEh>("DBLookupComboboxEh2");
    Direction = Part<QComboBox>("cbb1");
    Grid = Part<TDBGridEh>("DataViewGrid");
    for (QObject *part : std::initializer_list<QObject *>{cds, pgc1, ts1, ts2, pnl1, pnl2, wb1, wb2, Owner,
                                                          Center, Direction, Grid})
      ASSERT_NE(part, nullptr);
    wb1->SetTimeout(500);
    wb2->SetTimeout(500);
    SetPeriod(QStringLiteral("2026-05-06 00:00:00"), QStringLiteral("2026-05-06 23:59:59"));
  }

  template <class T>
  T *Part(const char *name) const {
    return Window->findChild<T *>(QLatin1String(name));
  }

  void AddWeighing(const TQueryWeighing &w, const QString &pic1 = {}, const QString &pic2 = {}) {
    Sql(
        QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OWNER_SITE, CENTER_SITE, "
                       "TRUCK_NUMBER, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, PIC_PATH1, PIC_PATH2) values "
                       "(%1, to_date(%2,'yyyy-mm-dd hh24:mi:ss'), %3, %4, %5, '粤A12345', %6, 5200, %7, %8, %9, %10)")
            .arg(Text(QLatin1String(w.Guid)), Text(QLatin1String(w.When)), Text(w.EntrySite),
                 Text(w.OwnerSite), Text(QString::fromUtf8(w.Direction)))
            .arg(w.Weight + 5200)
            .arg(w.Weight)
            .arg(w.Fee)
            .arg(Text(pic1), Text(pic2)));
  }

  void SetPictures(const char *guid, const QString &pic1, const QString &pic2) {
    Sql(QStringLiteral("update TAB_VELMORA_MANAGER set PIC_PATH1 = %1, PIC_PATH2 = %2 where GUID = %3")
                         .arg(Text(pic1), Text(pic2), Text(QLatin1String(guid))));
  }

  void Setting(const QString &name, const QString &value) {
    Sql(QStringLiteral("insert into tab_share_set (SHARE_NAME, SHARE_VALUE) values (%1, %2)")
                         .arg(Text(name), Text(value)));
  }

  void SetPeriod(const QString &start, const QString &end) {
    Part<TDBDateTimeEditEh>("DBDateTimeEditEh1")->SetText(start);
    Part<TDBDateTimeEditEh>("DBDateTimeEditEh2")->SetText(end);
  }

  void Query() {
    Part<QPushButton>("btn1")->click();
    TApplication::ProcessMessages();
  }

  QStringList Listed() const {
    QStringList guids;
    if (!cds->Active()) return guids;
    const int guid = cds->FieldByName(QStringLiteral("GUID"))->Index();
    for (int row = 0; row < cds->RowCount(); ++row) guids << cds->ValueAt(row, guid).toString();
    return guids;
  }

  void Focus(QWidget *control) {
    Window->activateWindow();
    QApplication::setActiveWindow(Window->window());
    control->setFocus(Qt::OtherFocusReason);
    TApplication::ProcessMessages();
  }

  // Double-clicks row `row` (from 0) of the list, as the user opens its pictures.
  void OpenPictures(int row) {
    pgc1->setCurrentWidget(ts1);
    TApplication::ProcessMessages();
    if (cds->Active() && !cds->IsEmpty()) cds->SetCurrentRow(row);
    const QModelIndex cell = Grid->model()->index(row, 0);
    const QPoint at = Grid->visualRect(cell).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, Grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Grid->viewport(), &press);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, Grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Grid->viewport(), &dbl);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Grid->viewport(), &release);
    TApplication::ProcessMessages();
  }

  // Runs the event loop until neither view is loading; counts timer ticks meanwhile.
  int WaitForPictures() {
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] { ++ticks; });
    tick.start(0);
    const QDeadlineTimer deadline(20000);
    const auto loading = [this] {
      return wb1->State() == TImageView::TState::Loading || wb2->State() == TImageView::TState::Loading;
    };
    while (loading() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(loading()) << "a picture never finished loading";
    return ticks;
  }

  std::optional<THttpPeer> Http;
  TForm *Window = nullptr;
  TClientDataSetEx *cds = nullptr;
  QTabWidget *pgc1 = nullptr;
  QWidget *ts1 = nullptr, *ts2 = nullptr, *pnl1 = nullptr, *pnl2 = nullptr;
  TImageView *wb1 = nullptr, *wb2 = nullptr;
  TDBLookupComboboxEh *Owner = nullptr, *Center = nullptr;
  QComboBox *Direction = nullptr;
  TDBGridEh *Grid = nullptr;
};

struct TFilterCase {
  const char *Name;
  QString OwnerSite;
  const char *Direction;
  QString EntrySite;
  QStringList Expected;
};

// The user sees the weighings of the site's own trucks and those entered there, whatever the
// filters; the filters narrow the owning site, the direction and the entry site.
TEST_P(QueryWindowTest, TheFiltersNarrowTheUsersOwnWeighings) {
  const auto guids = [](const char *list) { return QString::fromLatin1(list).split(QLatin1Char(' ')); };
  const TFilterCase cases[] = {
      {"no filter", {}, "", {}, guids("w1 w2 w3 w5 w6")},
      {"owning site is the user's", kUserSite, "", {}, guids("w1 w3 w5 w6")},
      {"owning site another", kBaiyun, "", {}, guids("w2")},
      {"outbound", {}, "出港", {}, guids("w2 w5")},
      {"inbound", {}, "进港", {}, guids("w1 w3 w6")},
      {"entered at another site", {}, "", kBaiyun, guids("w3")},
      {"entered at the user's site, outbound", {}, "出港", kUserSite, guids("w2")},
      {"all three, a quote in the entry site", kUserSite, "进港", kQuoted, guids("w6")},
      {"typed text that tries to widen the query", QStringLiteral("x' or '1'='1"), "", {}, {}},
      {"entry site that tries the same", {}, "", QStringLiteral("x' or 'a'='a"), {}},
  };
  for (const TFilterCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Owner->SetText(c.OwnerSite);
    Direction->setCurrentText(QString::fromUtf8(c.Direction));
    Center->SetText(c.EntrySite);
    Query();
    ASSERT_TRUE(cds->Active()) << Boxes.value(0).Text.toStdString();
    EXPECT_EQ(Listed(), c.Expected);
    EXPECT_EQ(pgc1->currentWidget(), ts1);
  }
}

TEST_P(QueryWindowTest, APeriodLongerThan31DaysIsQueriedAndTheListIsReadOnlyWithTotals) {
  SetPeriod(QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-05-06 23:59:59"));
  Query();
  EXPECT_EQ(Listed(), QStringLiteral("w0 w1 w2 w3 w5 w6").split(QLatin1Char(' ')));
  EXPECT_TRUE(Boxes.isEmpty());

  // Footers: the sums of the listed rows.
  double weight = 0, fee = 0;
  for (const TQueryWeighing &w : kWeighings)
    if (Listed().contains(QLatin1String(w.Guid))) weight += w.Weight, fee += w.Fee;
  const struct {
    const char *Field;
    const char *Title;
    double Sum;
  } footers[] = {{"REAL_WEIGHT", "总重量", weight + 6 * 5200},
                 {"ORIG_WEIGHT", "总重量", 6 * 5200},
                 {"WEIGHT", "总重量", weight},
                 {"WEIGHT_FEE", "总金额", fee}};
  for (const auto &f : footers) {
    SCOPED_TRACE(f.Field);
    const TColumnEh *column = Grid->ColumnByField(QLatin1String(f.Field));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(Grid->FooterText(column, 0), QString::fromUtf8(f.Title));
    EXPECT_DOUBLE_EQ(Grid->FooterSum(column), f.Sum);
    EXPECT_DOUBLE_EQ(Grid->FooterText(column, 1).toDouble(), f.Sum);
  }
  EXPECT_EQ(Grid->FooterText(Grid->ColumnByField(QStringLiteral("TRUCK_NUMBER")), 1), QStringLiteral("6"));
  EXPECT_THROW(cds->Edit(), Exception);
}

// A failing query reaches the general error display with the cursor back to normal and no
// list; a period bound that is no date-time says so and leaves the list as it was.
TEST_P(QueryWindowTest, AFailedQueryLeavesTheListClosedAndTheCursorNormal) {
  Query();
  ASSERT_TRUE(cds->Active());
  Part<TDBDateTimeEditEh>("DBDateTimeEditEh2")->SetText(QStringLiteral("2026-13-40"));
  try {
    Query();
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("日期时间错误"))) << e.what();
  }
  EXPECT_TRUE(cds->Active());
  EXPECT_EQ(Scr.Cursor(), crDefault);

  SetPeriod(QStringLiteral("2026-05-06 00:00:00"), QStringLiteral("2026-05-06 23:59:59"));
  Sql(QStringLiteral("drop table TAB_VELMORA_MANAGER"));
  EXPECT_THROW(Query(), Exception);
  EXPECT_FALSE(cds->Active());
  EXPECT_EQ(Scr.Cursor(), crDefault);
}

// Enter in the owning-site box turns a code into the site's name and clears anything else;
// other keys leave the text alone. The entry-site box resolves before any key that does not
// edit the text, so a code can still be typed key by key.
TEST_P(QueryWindowTest, SiteBoxesResolveTypedCodesAndNames) {
  struct {
    const char *Typed;
    int Key;
    QString Owner;  // the owning-site box's text after the key
    QString Entry;  // the entry-site box's
  } cases[] = {
      {"510102", Qt::Key_Return, kBaiyun, kBaiyun},
      {"755001", Qt::Key_Enter, kNanshan, kNanshan},
      {"510102", Qt::Key_End, QStringLiteral("510102"), kBaiyun},
      {"zzz", Qt::Key_Return, QString(), QString()},
      {"zzz", Qt::Key_Home, QStringLiteral("zzz"), QString()},
      {"51010", Qt::Key_Backspace, QStringLiteral("5101"), QStringLiteral("5101")},
  };
  for (const auto &c : cases) {
    for (TDBLookupComboboxEh *box : {Owner, Center}) {
      SCOPED_TRACE(std::string(c.Typed) + " " + box->objectName().toStdString());
      box->SetText(QString());
      Focus(box);
      TypeKeys(box, QString::fromLatin1(c.Typed));
      EXPECT_EQ(box->Text(), QString::fromLatin1(c.Typed)) << "typing alone keeps the text";
      SendKey(box, c.Key, c.Key == Qt::Key_Return || c.Key == Qt::Key_Enter ? QStringLiteral("\r") : QString());
      EXPECT_EQ(box->Text(), box == Owner ? c.Owner : c.Entry);
    }
  }
  // The resolved name is what the query filters on.
  Owner->SetText(QString());
  Center->SetText(QString());
  Focus(Center);
  TypeKeys(Center, QStringLiteral("510102"));
  SendKey(Center, Qt::Key_Return, QStringLiteral("\r"));
  Query();
  EXPECT_EQ(Listed(), QStringList{QStringLiteral("w3")});
}

TEST_P(QueryWindowTest, ADoubleClickOnAnEmptyListStaysOnTheList) {
  SetPeriod(QStringLiteral("2026-06-01 00:00:00"), QStringLiteral("2026-06-01 23:59:59"));
  OpenPictures(0);  // before any query: no list
  EXPECT_EQ(pgc1->currentWidget(), ts1);
  Query();
  ASSERT_TRUE(cds->Active());
  ASSERT_TRUE(cds->IsEmpty());
  OpenPictures(0);
  EXPECT_EQ(pgc1->currentWidget(), ts1);
  // Shown by its tab, the picture page of an empty list shows nothing.
  pgc1->setCurrentWidget(ts2);
  TApplication::ProcessMessages();
  EXPECT_TRUE(pnl1->isHidden());
  EXPECT_TRUE(pnl2->isHidden());
  EXPECT_EQ(wb1->State(), TImageView::TState::Empty);
}

// Both pictures of a record, side by side, each as the web server hands it out.
TEST_P(QueryWindowTest, BothPicturesShowSideBySideAsServed) {
  const QString file1 = Http->PutJpeg(QStringLiteral("c0/TruckPicture/05/06/510101/w1_1.jpg"), Picture(320, 240, Qt::red));
  const QString file2 = Http->PutJpeg(QStringLiteral("c3/TruckPicture/05/06/510101/w1_2.jpg"), Picture(240, 320, Qt::blue));
  SetPictures("w1", QStringLiteral("0\\TruckPicture\\05\\06\\510101\\w1_1.jpg"),
              QStringLiteral("3\\TruckPicture\\05\\06\\510101\\w1_2.jpg"));
  Query();
  OpenPictures(0);
  ASSERT_EQ(pgc1->currentWidget(), ts2);
  EXPECT_EQ(wb1->Url(), Http->FolderUrl() + QStringLiteral("c0/TruckPicture/05/06/510101/w1_1.jpg"));
  EXPECT_EQ(wb2->Url(), Http->FolderUrl() + QStringLiteral("c3/TruckPicture/05/06/510101/w1_2.jpg"));
  WaitForPictures();
  ASSERT_EQ(wb1->State(), TImageView::TState::Shown) << wb1->Message().toStdString();
  ASSERT_EQ(wb2->State(), TImageView::TState::Shown) << wb2->Message().toStdString();
  EXPECT_EQ(Rgb(wb1->Picture()), Rgb(QImage(file1)));
  EXPECT_EQ(Rgb(wb2->Picture()), Rgb(QImage(file2)));

  // Half the page each, the left one (page width - 2) div 2 wide.
  EXPECT_FALSE(pnl1->isHidden());
  EXPECT_FALSE(pnl2->isHidden());
  EXPECT_EQ(pnl1->geometry(), QRect(0, 0, (ts2->width() - 2) / 2, ts2->height()));
  EXPECT_EQ(pnl2->geometry(), QRect(pnl1->width(), 0, ts2->width() - pnl1->width(), ts2->height()));
  // A resized page splits again.
  Window->SubWindow()->showNormal();
  Window->SubWindow()->resize(601, 500);
  TApplication::ProcessMessages();
  EXPECT_EQ(pnl1->width(), (ts2->width() - 2) / 2);
  EXPECT_EQ(pnl1->width() + pnl2->width(), ts2->width());
}

// The page keeps a record's pictures while that record stays current; another record loads
// its own, and a later query of the same record keeps them too.
TEST_P(QueryWindowTest, ThePicturePageReloadsOnlyWhenTheRecordChanges) {
  Http->PutJpeg(QStringLiteral("c0/w1_1.jpg"), Picture(40, 30, Qt::red));
  Http->PutJpeg(QStringLiteral("c0/w2_1.jpg"), Picture(40, 30, Qt::green));
  SetPictures("w1", QStringLiteral("0\\w1_1.jpg"), {});
  SetPictures("w2", QStringLiteral("0\\w2_1.jpg"), {});
  Query();
  int loads = 0;
  QObject::connect(wb1, &TImageView::Loaded, wb1, [&] { ++loads; });
  OpenPictures(0);
  WaitForPictures();
  ASSERT_EQ(loads, 1);
  const QImage first = wb1->Picture();

  pgc1->setCurrentWidget(ts1);
  TApplication::ProcessMessages();
  OpenPictures(0);
  EXPECT_EQ(wb1->State(), TImageView::TState::Shown) << "not navigated again";
  Query();  // the same record comes first again
  OpenPictures(0);
  EXPECT_EQ(wb1->State(), TImageView::TState::Shown) << "not navigated again";
  Pump(200);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(wb1->Picture(), first);

  OpenPictures(1);
  EXPECT_EQ(wb1->Url(), Http->FolderUrl() + QStringLiteral("c0/w2_1.jpg"));
  WaitForPictures();
  EXPECT_EQ(loads, 2);
  EXPECT_NE(wb1->Picture(), first);
}

struct TPathCase {
  const char *Name;
  const char *Guid;  // a record of its own, since the page keeps a record's pictures
  const char *Path1;
  const char *Path2;
  const char *Url1;  // after the test's folder address; nullptr: the panel is hidden
  const char *Url2;
};

// Which setting a stored path's computer identifier picks, and which panels show.
TEST_P(QueryWindowTest, EachPathFindsItsComputersAddressAndOnlyPanelsWithAPathShow) {
  const TPathCase cases[] = {
      {"computer 0 uses PIC_VISIT_URL", "w1", "0\\a\\b_1.jpg", "3\\a\\b_2.jpg", "c0/a/b_1.jpg", "c3/a/b_2.jpg"},
      {"first picture only", "w2", "3\\x_1.jpg", "", "c3/x_1.jpg", nullptr},
      {"second picture only", "w3", "", "0\\y_2.jpg", nullptr, "c0/y_2.jpg"},
      {"no identifier", "w5", "\\n\\z_1.jpg", "z_2.jpg", "c0/n/z_1.jpg", "c0/z_2.jpg"},
  };
  for (const TPathCase &c : cases) {
    SCOPED_TRACE(c.Name);
    SetPictures(c.Guid, QLatin1String(c.Path1), QLatin1String(c.Path2));
    Query();
    OpenPictures(int(Listed().indexOf(QLatin1String(c.Guid))));
    ASSERT_EQ(pgc1->currentWidget(), ts2);
    EXPECT_EQ(pnl1->isHidden(), c.Url1 == nullptr);
    EXPECT_EQ(pnl2->isHidden(), c.Url2 == nullptr);
    EXPECT_EQ(wb1->Url(), c.Url1 ? Http->FolderUrl() + QLatin1String(c.Url1) : wb1->Url());
    EXPECT_EQ(wb2->Url(), c.Url2 ? Http->FolderUrl() + QLatin1String(c.Url2) : wb2->Url());
    if (!c.Url2) {
      EXPECT_EQ(pnl1->width(), (ts2->width() - 2) / 2) << "half the page, the rest empty";
    }
    if (!c.Url1) {
      EXPECT_EQ(pnl2->geometry(), QRect(0, 0, ts2->width(), ts2->height()));
    }
    WaitForPictures();
    pgc1->setCurrentWidget(ts1);
  }
}

// With the operator's console on, a weighing without pictures says so on the picture page;
// without it the page stays as it always was.
TEST_P(QueryWindowTest, AWeighingWithoutPicturesSaysSoWhereTheConsoleIsOn) {
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console);
    QFile ini(Home.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(console ? "[Console]\nExtended=1\n" : "");
    ini.close();
    SetPictures("w2", QString(), QString());
    SetPictures("w3", QStringLiteral("3\\x_1.jpg"), QString());
    Query();
    OpenPictures(int(Listed().indexOf(QStringLiteral("w2"))));
    ASSERT_EQ(pgc1->currentWidget(), ts2);
    QLabel *none = ts2->findChild<QLabel *>(QStringLiteral("lblNoPicture"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->isVisible(), console);
    EXPECT_EQ(none->text(), QStringLiteral("此记录没有图片"));
    pgc1->setCurrentWidget(ts1);
    OpenPictures(int(Listed().indexOf(QStringLiteral("w3"))));
    EXPECT_FALSE(none->isVisible());
    WaitForPictures();
    pgc1->setCurrentWidget(ts1);
  }
}

// A computer without a setting (none for 7, and the names are case-sensitive: only a
// lower-case one for 5) navigates to an address starting with the setting's name, which the
// view reports as no address at all.
TEST_P(QueryWindowTest, AComputerWithoutASettingGivesAnAddressStartingWithItsName) {
  SetPictures("w1", QStringLiteral("7\\TruckPicture\\w1_1.jpg"), QStringLiteral("5\\w1_2.jpg"));
  Query();
  OpenPictures(0);
  EXPECT_EQ(wb1->Url(), QStringLiteral("PIC_VISIT_URL7TruckPicture/w1_1.jpg"));
  EXPECT_EQ(wb2->Url(), QStringLiteral("PIC_VISIT_URL5w1_2.jpg"));
  WaitForPictures();
  for (TImageView *view : {wb1, wb2}) {
    EXPECT_EQ(view->State(), TImageView::TState::Failed);
    EXPECT_TRUE(view->Message().contains(QStringLiteral("图片地址无效"))) << view->Message().toStdString();
  }
  EXPECT_TRUE(Boxes.isEmpty()) << "the window shows no message box";
}

// A missing picture and a server that never answers end in messages in the views, and the
// window goes on working meanwhile.
TEST_P(QueryWindowTest, AMissingPictureAndASilentServerGiveMessagesWithoutBlocking) {
  SetPictures("w1", QStringLiteral("0\\gone\\w1_1.jpg"), QStringLiteral("4\\w1_2.jpg"));
  Query();
  OpenPictures(0);
  EXPECT_EQ(wb2->State(), TImageView::TState::Loading);
  // While the second picture waits, the list can be queried again and the page comes back.
  pgc1->setCurrentWidget(ts1);
  Direction->setCurrentText(QStringLiteral("进港"));
  Query();
  EXPECT_EQ(Listed(), QStringLiteral("w1 w3 w6").split(QLatin1Char(' ')));
  EXPECT_EQ(wb2->State(), TImageView::TState::Loading);
  OpenPictures(0);
  const int ticks = WaitForPictures();
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(wb1->State(), TImageView::TState::Failed);
  EXPECT_TRUE(wb1->Message().contains(QStringLiteral("HTTP 404"))) << wb1->Message().toStdString();
  EXPECT_EQ(wb2->State(), TImageView::TState::Failed);
  EXPECT_TRUE(wb2->Message().contains(QStringLiteral("超时"))) << wb2->Message().toStdString();
  EXPECT_TRUE(Boxes.isEmpty());
}

// Without settings a picture is limited to 32 MB: a body announced larger is refused from
// its header, before any of it is kept.
TEST_P(QueryWindowTest, APictureAnnouncedLargerThan32MbIsRefusedFromItsHeader) {
  EXPECT_EQ(wb1->MaxBytes(), 32 * 1024 * 1024);
  // One byte over the limit is refused at once; exactly the limit is taken whole (and, being
  // no picture, said so).
  SetPictures("w1", QStringLiteral("12\\w1_1.jpg"), QStringLiteral("11\\w1_2.jpg"));
  Query();
  OpenPictures(0);
  const QDeadlineTimer deadline(10000);
  while (wb1->State() == TImageView::TState::Loading && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_EQ(wb1->State(), TImageView::TState::Failed);
  EXPECT_EQ(wb1->Message(), QStringLiteral("图片过大：超过 32 MB，已停止下载"));
  // The refusal came from the header: the other view, allowed its 32 MB, is still taking them.
  EXPECT_EQ(wb2->State(), TImageView::TState::Loading);
  WaitForPictures();
  EXPECT_EQ(wb2->State(), TImageView::TState::Failed);
  EXPECT_EQ(wb2->Message(), QStringLiteral("图片无法显示：收到的内容不是图片"));
  EXPECT_TRUE(Boxes.isEmpty());
}

// Set limits: a body that never ends is given up at the size limit, one that trickles at the
// overall time-out (though each piece comes well within the idle time-out); each view says
// why, and the memory of the station stays flat while both run.
class PictureLimitsTest : public QueryWindowTest {
protected:
  void SetUp() override {
    QFile ini(Home.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Query]\nPictureMaxSize=8\nPictureTimeout=3\n");
    ini.close();
    QueryWindowTest::SetUp();
  }
};

TEST_P(PictureLimitsTest, AnEndlessPictureStopsAtTheSizeLimitAndATricklingOneAtTheTimeOut) {
  EXPECT_EQ(wb1->MaxBytes(), 8 * 1024 * 1024);
  EXPECT_EQ(wb2->TotalTimeout(), 3000);
  wb1->SetTimeout(1000);
  wb2->SetTimeout(1000);
  SetPeriod(QStringLiteral("2026-05-06 00:00:00"), QStringLiteral("2026-05-06 23:59:59"));
  SetPictures("w1", QStringLiteral("13\\a\\w1_1.jpg"), QStringLiteral("14\\a\\w1_2.jpg"));
  Query();
  const qint64 before = StatusKb("VmRSS");
  ResetPeakMemory();
  QElapsedTimer clock;
  clock.start();
  OpenPictures(0);
  double endlessGivenUp = -1;
  const QDeadlineTimer deadline(8000);
  const auto loading = [this] {
    return wb1->State() == TImageView::TState::Loading || wb2->State() == TImageView::TState::Loading;
  };
  while (loading() && !deadline.hasExpired()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (endlessGivenUp < 0 && wb1->State() != TImageView::TState::Loading) endlessGivenUp = clock.elapsed() / 1000.0;
  }
  const double trickleGivenUp = clock.elapsed() / 1000.0;
  const qint64 peak = StatusKb("VmHWM");
  const qint64 after = StatusKb("VmRSS");
  std::cout << "endless given up after " << endlessGivenUp << " s, trickle after " << trickleGivenUp
            << " s; resident " << before << " kB before, peak " << peak << " kB, " << after << " kB after\n";
  EXPECT_EQ(wb1->State(), TImageView::TState::Failed);
  EXPECT_EQ(wb1->Message(), QStringLiteral("图片过大：超过 8 MB，已停止下载"));
  EXPECT_EQ(wb2->State(), TImageView::TState::Failed);
  EXPECT_EQ(wb2->Message(), QStringLiteral("图片加载超时：3 秒内没有下载完，已停止下载"));
  // The body is kept in one buffer up to the 8 MB limit; nothing else grows with it.
  EXPECT_LT(peak - before, 48 * 1024) << "peak grew by " << peak - before << " kB";
  EXPECT_LT(after - before, 32 * 1024) << "resident grew by " << after - before << " kB";
  // The views show their messages, not a blank area.
  EXPECT_EQ(wb1->property("text").toString(), wb1->Message());
  EXPECT_TRUE(Boxes.isEmpty());
}

// "打印" prints the list with the station's "VelmoraQuery.frf": grouped by day, each day's
// count and sums, the period's totals; the preview exports it to a PDF that reads back.
TEST_P(QueryWindowTest, TheListPrintsGroupedByDayWithDailyAndPeriodTotals) {
  SetPeriod(QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-05-06 23:59:59"));
  Query();
  ASSERT_EQ(Listed(), QStringLiteral("w0 w1 w2 w3 w5 w6").split(QLatin1Char(' ')));
  ASSERT_TRUE(QDir(Home.path()).mkpath(QStringLiteral("Report")));
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/data/Report/VelmoraQuery.frf"),
                          QDir(Home.path()).filePath(QStringLiteral("Report/VelmoraQuery.frf"))));
  Click(Window, "btnPrint");
  EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
  TfrPreviewForm *preview = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("frPreview") && w->isVisible()) preview = qobject_cast<TfrPreviewForm *>(w);
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->Pages().Count(), 1);
  QHash<QString, QStringList> shown;
  for (const TfrObject &o : preview->Pages().Pages[0].Objects) shown[o.Name] << o.Text;
  EXPECT_EQ(shown.value(QStringLiteral("DayTitle")), QStringList({QStringLiteral("日期：2026-03-20"), QStringLiteral("日期：2026-05-06")}));
  EXPECT_EQ(shown.value(QStringLiteral("DayCount")),
            QStringList({QStringLiteral("2026-03-20 小计：1 笔"), QStringLiteral("2026-05-06 小计：5 笔")}));
  EXPECT_EQ(shown.value(QStringLiteral("DayWEIGHT")), QStringList({QStringLiteral("7,000.00"), QStringLiteral("25,400.50")}));
  EXPECT_EQ(shown.value(QStringLiteral("DayREAL_WEIGHT")), QStringList({QStringLiteral("12,200.00"), QStringLiteral("51,400.50")}));
  EXPECT_EQ(shown.value(QStringLiteral("DayWEIGHT_FEE")), QStringList({QStringLiteral("70.00"), QStringLiteral("254.00")}));
  EXPECT_EQ(shown.value(QStringLiteral("TotalCount")), QStringList{QStringLiteral("合计：6 笔")});
  EXPECT_EQ(shown.value(QStringLiteral("TotalWEIGHT")), QStringList{QStringLiteral("32,400.50")});
  EXPECT_EQ(shown.value(QStringLiteral("TotalORIG_WEIGHT")), QStringList{QStringLiteral("31,200.00")});
  EXPECT_EQ(shown.value(QStringLiteral("PrintPage")), QStringList{QStringLiteral("第1页/共1页")});
  // Exported from the preview and read back.
  const QString pdf = QDir(Home.path()).filePath(QStringLiteral("query.pdf"));
  Click(preview, "btnExport");
  auto *dialog = preview->findChild<QWidget *>(QStringLiteral("frExportDialog"));
  ASSERT_NE(dialog, nullptr);
  auto *format = dialog->findChild<QComboBox *>(QStringLiteral("cbbFormat"));
  format->setCurrentIndex(format->findText(QStringLiteral("PDF 文件")));
  dialog->findChild<QLineEdit *>(QStringLiteral("edtFileName"))->setText(pdf);
  Click(dialog, "btnOK");
  EXPECT_TRUE(Boxes.isEmpty()) << BoxTexts().join(QLatin1Char('|')).toStdString();
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(text.waitForFinished(60000));
  const QString out = QString::fromUtf8(text.readAllStandardOutput());
  for (const char *line : {"2026-05-06 小计：5 笔", "25,400.50", "合计：6 笔", "32,400.50", "w3"})
    EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << out.toStdString();
  delete preview;
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryWindowTest, ::testing::Values(TBackend::Sqlite, TBackend::Postgres),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, PictureLimitsTest, ::testing::Values(TBackend::Sqlite), BackendName);

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
