// The weighing query window end to end: a velmora-host script queries it through the
// shell's toolbar and opens a record's picture page; the screenshot must show both pictures
// as the tests' web server (Python's http.server) hands them out.

#include "e2e/TScriptStation.h"
#include "peers/HttpPeer.h"

#include <QImage>
#include <QPainter>

namespace {

QString Joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

// Where the screenshot shows a colour: the bounding box of its pixels and how many there are.
struct TRegion {
  QRect Box;
  int Pixels = 0;
};

TRegion RegionOf(const QImage &shot, bool (*matches)(QRgb)) {
  TRegion region;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (matches(shot.pixel(x, y))) {
        region.Box |= QRect(x, y, 1, 1);
        ++region.Pixels;
      }
  return region;
}

bool Red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool Blue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }

// A camera picture stand-in: one colour, so the screenshot shows where it went, and a dark
// top-left corner, so a picture shown turned or mirrored would not pass.
QImage Picture(int width, int height, QColor colour) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  QPainter(&picture).fillRect(0, 0, width / 4, height / 4, Qt::black);
  return picture;
}

bool DarkCornerAt(const QImage &shot, const QRect &box) {
  const QRgb p = shot.pixel(box.left() + box.width() / 8, box.top() + box.height() / 8);
  return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60;
}

class QueryScenarioTest : public ::testing::TestWithParam<TScriptBackend> {
protected:
  void SetUp() override {
    Station.emplace(GetParam());
    Station->ListOwnSite();
    Http.emplace();
  }
  std::optional<TScriptStation> Station;
  std::optional<THttpPeer> Http;
};

}  // namespace

TEST_P(QueryScenarioTest, ARecordsPicturePageShowsBothServedPicturesSideBySide) {
  Http->PutJpeg(QStringLiteral("pc2/TruckPicture/05/06/510101/q2_1.jpg"), Picture(320, 240, Qt::red));
  Http->PutJpeg(QStringLiteral("pc2/TruckPicture/05/06/510101/q2_2.jpg"), Picture(240, 320, Qt::blue));
  Station->Sql(QStringLiteral("insert into tab_share_set (SHARE_NAME, SHARE_VALUE) values ('PIC_VISIT_URL2', '%1')")
                   .arg(Http->FolderUrl() + QStringLiteral("pc2/")));
  for (const char *values :
       {"('q1', to_date('2026-05-06 08:00:00','yyyy-mm-dd hh24:mi:ss'), '广州天河站', '广州天河站', '进港', 9800, NULL, NULL)",
        "('q2', to_date('2026-05-06 09:00:00','yyyy-mm-dd hh24:mi:ss'), '广州天河站', '广州白云站', '出港', 6100, "
        "'2\\TruckPicture\\05\\06\\510101\\q2_1.jpg', '2\\TruckPicture\\05\\06\\510101\\q2_2.jpg')",
        "('q3', to_date('2026-05-06 10:00:00','yyyy-mm-dd hh24:mi:ss'), '深圳南山站', '深圳南山站', '进港', 4000, NULL, NULL)"})
    Station->Sql(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OWNER_SITE, CENTER_SITE, "
                                "WEIGHT, PIC_PATH1, PIC_PATH2) values ") +
                 QString::fromUtf8(values));

  const QString shotFile = Station->Path() + QStringLiteral("/pictures.png");
  const QStringList out = Station->Run(
      QStringLiteral("exec frm_velmoraQuery111\n"
                     "type frm_velmoraQuery.DBDateTimeEditEh1 2026-05-06 00:00:00\n"
                     "type frm_velmoraQuery.DBDateTimeEditEh2 2026-05-06 23:59:59\n"
                     "click frm_Main.btnQuery\n"
                     "dump frm_velmoraQuery.DataView1\n"
                     "dblclick frm_velmoraQuery.DataViewGrid 2\n"
                     // Loads from 127.0.0.1 take milliseconds; the wait leaves room for a busy machine.
                     "wait 3000\n"
                     "show frm_velmoraQuery.wb1\n"
                     "show frm_velmoraQuery.wb2\n"
                     "screenshot %1\n")
          .arg(shotFile));
  for (const QString &line : out) {
    EXPECT_FALSE(line.startsWith(QLatin1String("script:"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QLatin1String("error:"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QLatin1String("box:"))) << line.toStdString();
  }
  for (const char *view : {"wb1", "wb2"})
    EXPECT_EQ(out.filter(QStringLiteral("show: frm_velmoraQuery.%1 | shown |").arg(QLatin1String(view))).size(), 1)
        << Joined(out).toStdString();
  // The user's own weighings: q3 is neither owned nor entered at 广州天河站.
  const QStringList rows = out.filter(QStringLiteral("dump: "));
  ASSERT_GE(rows.size(), 5) << Joined(out).toStdString();
  EXPECT_TRUE(rows[1].contains(QStringLiteral("2026-05-06 08:00:00"))) << rows[1].toStdString();
  EXPECT_TRUE(rows[2].contains(QStringLiteral("2\\TruckPicture\\05\\06\\510101\\q2_1.jpg"))) << rows[2].toStdString();
  EXPECT_TRUE(rows[3].startsWith(QStringLiteral("dump: 记录数"))) << Joined(rows).toStdString();
  EXPECT_TRUE(rows[4].startsWith(QStringLiteral("dump: 2\t"))) << rows[4].toStdString();

  const QImage shot(shotFile);
  ASSERT_FALSE(shot.isNull()) << "no screenshot";
  const TRegion red = RegionOf(shot, Red);
  const TRegion blue = RegionOf(shot, Blue);
  ASSERT_GT(red.Pixels, 20000) << "the first picture is not on the screenshot";
  ASSERT_GT(blue.Pixels, 20000) << "the second picture is not on the screenshot";
  // Side by side, the first on the left, each fitted with its own proportions (4:3, 3:4).
  EXPECT_LT(red.Box.right(), blue.Box.left());
  EXPECT_TRUE(red.Box.intersects(QRect(0, blue.Box.top(), shot.width(), blue.Box.height())));
  EXPECT_NEAR(double(red.Box.width()) / red.Box.height(), 4.0 / 3, 0.05);
  EXPECT_NEAR(double(blue.Box.width()) / blue.Box.height(), 3.0 / 4, 0.05);
  EXPECT_TRUE(DarkCornerAt(shot, red.Box));
  EXPECT_TRUE(DarkCornerAt(shot, blue.Box));
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryScenarioTest,
                         ::testing::Values(TScriptBackend::Sqlite, TScriptBackend::Postgres), ScriptBackendName);
