// The picture view against the "http" fixture's web server (Python's http.server).

#include "platform/ui/TImageView.h"

#include "peers/HttpPeer.h"
#include "platform/ui/UiTestSupport.h"

#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// Left half red, right half blue: where a point of the picture lands shows in its colour.
QImage TwoColours(int width, int height) {
  // QImage leaves its pixels uninitialised, so the two rectangles must cover the whole picture.
  QImage picture(width, height, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.fillRect(0, 0, width / 2, height, Qt::red);
  // The subtraction gives an odd column to blue: a width of 5 makes 2 red columns and 3 blue ones,
  // with no gap between them.
  painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
  return picture;
}

bool Near(QRgb pixel, QColor colour) {
  // JPEG compression and scaling shift colours a little, so each channel may be off by up to 39.
  // Pure red (255, 0, 0) accepts a red above 215 with green and blue below 40.
  return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
         std::abs(qBlue(pixel) - colour.blue()) < 40;
}

// Pixels of the rendered view that differ from its background.
int Drawn(TImageView &view) {
  // Renders the view as it is now, including any message it paints, so the count covers text as
  // well as pictures.
  const QImage shot = view.grab().toImage();
  const QRgb background = view.palette().color(QPalette::Base).rgb();
  int drawn = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) drawn += shot.pixel(x, y) != background;
  return drawn;
}

// Runs the event loop for the full time, with no condition that ends it early, so that a late and
// unwanted report has the chance to arrive.
void Pump(int ms) {
  const QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

void SendMouse(QWidget *target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  // Left is passed as the causing button for every event, while `buttons` says what is held: left
  // during a press or drag, none after a release. sendEvent delivers at once, so the caller can
  // check the view on its next line.
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// The ends of loads the view reported.
struct TLoadSpy {
  explicit TLoadSpy(TImageView *view) {
    FConnections << QObject::connect(view, &TImageView::Loaded, view, [this] { ++Loaded; });
    FConnections << QObject::connect(view, &TImageView::Failed, view, [this](const QString &m) { Failures << m; });
  }
  // The view outlives the spy and the handlers write into the spy, so the connections must be cut
  // here. Otherwise the next load of the same view would count into a dead object.
  ~TLoadSpy() {
    for (const QMetaObject::Connection &c : FConnections) QObject::disconnect(c);
  }
  QList<QMetaObject::Connection> FConnections;
  int Loaded = 0;
  QStringList Failures;
};

class ImageViewTest : public ::testing::Test, protected TAppHolder {
protected:
  void SetUp() override {
    Peer.emplace();
    // The geometry checks rely on this size: a 300 x 100 picture fits at scale 4/3, a 200 x 100
    // one at scale 2.
    View.resize(400, 400);
    View.show();
    Settle();
  }

  // Runs the event loop until the load ends; counts the zero-time timers that ran while it
  // was still loading, which a blocking load would not let run.
  int WaitForLoad() {
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
      if (View.State() == TImageView::TState::Loading) ++ticks;
    });
    tick.start(0);
    // A load that never ends must fail the test instead of hanging it, so the loop gives up after
    // 20 seconds and the check below reports it.
    const QDeadlineTimer deadline(20000);
    while (View.State() == TImageView::TState::Loading && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_NE(View.State(), TImageView::TState::Loading) << "the load never ended";
    return ticks;
  }

  // Filled in SetUp, so each test has its own server. Declared before View, it is destroyed after
  // it, and the server outlasts the view that loads from it.
  std::optional<THttpPeer> Peer;
  TImageView View;
};

TEST_F(ImageViewTest, ShowsTheServedPictureScaledToFitWithItsProportions) {
  const QString file = Peer->PutJpeg(QStringLiteral("a/wide_1.jpg"), TwoColours(300, 100));
  TLoadSpy spy(&View);
  View.Navigate(Peer->FolderUrl() + QStringLiteral("a/wide_1.jpg"));
  // Navigate only starts the load: no events have run yet, so the view must still be loading here.
  EXPECT_EQ(View.State(), TImageView::TState::Loading);
  EXPECT_EQ(View.Message(), QStringLiteral("正在加载图片…"));
  EXPECT_GT(Drawn(View), 0) << "the loading state says so";
  WaitForLoad();
  ASSERT_EQ(View.State(), TImageView::TState::Shown) << View.Message().toStdString();
  EXPECT_EQ(spy.Loaded, 1);
  EXPECT_EQ(spy.Failures.size(), 0);
  // The reference is the served file read back, not the TwoColours image, because JPEG loses
  // detail. Both sides are brought to one pixel format, as images of different formats do not
  // compare equal.
  EXPECT_EQ(View.Picture().convertToFormat(QImage::Format_RGB32), QImage(file).convertToFormat(QImage::Format_RGB32));

  // 300 x 100 in 400 x 400: the full width, a third of it high, centred.
  const QRectF rect = View.PictureRect();
  EXPECT_NEAR(rect.width(), 400, 0.5);
  EXPECT_NEAR(rect.height(), 400.0 / 3, 0.5);
  EXPECT_NEAR(rect.top(), (400 - 400.0 / 3) / 2, 0.5);
  const QImage shot = View.grab().toImage();
  // The colours meet at x = 200 in the view. At scale 4/3, view x 100 is picture x 75, in the red
  // half, and view x 300 is picture x 225, in the blue half.
  EXPECT_TRUE(Near(shot.pixel(100, 200), Qt::red));
  EXPECT_TRUE(Near(shot.pixel(300, 200), Qt::blue));
  // The picture begins at about y = 133, so y = 20 lies in the empty band.
  EXPECT_EQ(shot.pixel(200, 20), View.palette().color(QPalette::Base).rgb()) << "above the picture stays empty";

  // A narrower view keeps the proportions.
  View.resize(150, 400);
  Settle();
  // The width now limits the scale: 150 wide means 50 high, still 3 to 1.
  EXPECT_NEAR(View.PictureRect().width() / View.PictureRect().height(), 3.0, 0.01);
}

struct TFailureCase {
  const char *Name;
  // A function and not a finished text, because the address depends on a server that exists only
  // once SetUp has run. It may also put a file on that server first.
  QString (*Url)(const THttpPeer &peer);
  const char *Says;  // part of the message
};

const TFailureCase kFailures[] = {
    {"missing file", [](const THttpPeer &p) { return p.FolderUrl() + QStringLiteral("nothere_1.jpg"); },
     "HTTP 404"},
    {"server error", [](const THttpPeer &p) { return p.StatusUrl(500); }, "HTTP 500"},
    {"stalled server", [](const THttpPeer &p) { return p.StallUrl(); }, "超时"},
    {"not a picture",
     [](const THttpPeer &p) {
       p.Put(QStringLiteral("note_1.jpg"), "<html>no picture here</html>");
       return p.FolderUrl() + QStringLiteral("note_1.jpg");
     },
     "不是图片"},
    {"nothing listening", [](const THttpPeer &) { return QStringLiteral("http://127.0.0.1:1/x_1.jpg"); },
     "拒绝连接"},
    {"address without a scheme",
     [](const THttpPeer &) { return QStringLiteral("PIC_VISIT_URL3a/b/c_1.jpg"); }, "图片地址无效"},
};

// Each failure ends the load with a message drawn in the view, while the event loop runs.
TEST_F(ImageViewTest, AFailedLoadSaysWhyInsteadOfShowingNothing) {
  // Short, so that the stalled case ends by the view's own time-out long before WaitForLoad gives
  // up.
  View.SetTimeout(400);
  for (const TFailureCase &c : kFailures) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh spy on the same view, connected before Navigate so that a failure
    // reported inside that call is counted as well.
    TLoadSpy spy(&View);
    const QString url = c.Url(*Peer);
    View.Navigate(url);
    // An address can be refused inside Navigate itself; then there is no load to wait for.
    if (View.State() == TImageView::TState::Loading) {
      const int ticks = WaitForLoad();
      if (QLatin1String(c.Name) == QLatin1String("stalled server")) {
        EXPECT_GT(ticks, 0) << "the window went on while the server stayed silent";
      }
    }
    ASSERT_EQ(View.State(), TImageView::TState::Failed);
    EXPECT_TRUE(View.Message().contains(QString::fromUtf8(c.Says))) << View.Message().toStdString();
    // Exactly one report for each load, and an assertion because the next line reads the first
    // entry.
    ASSERT_EQ(spy.Failures.size(), 1);
    EXPECT_EQ(spy.Failures.at(0), View.Message());
    EXPECT_EQ(spy.Loaded, 0);
    EXPECT_TRUE(View.Picture().isNull());
    EXPECT_EQ(View.Url(), url);
    EXPECT_GT(Drawn(View), 50) << "the message is drawn";
  }
}

TEST_F(ImageViewTest, ANewAddressReplacesALoadStillRunning) {
  Peer->PutJpeg(QStringLiteral("b_1.jpg"), TwoColours(60, 40));
  View.SetTimeout(300);
  TLoadSpy spy(&View);
  View.Navigate(Peer->StallUrl());
  // Lets the event loop work on the stalled load before the second Navigate replaces it.
  Settle();
  View.Navigate(Peer->FolderUrl() + QStringLiteral("b_1.jpg"));
  WaitForLoad();
  // Past the first load's time-out: it is not reported any more.
  Pump(500);
  EXPECT_EQ(View.State(), TImageView::TState::Shown) << View.Message().toStdString();
  // One success and no failure: neither dropping the first load nor its later time-out may reach
  // the listeners.
  EXPECT_EQ(spy.Loaded, 1);
  EXPECT_EQ(spy.Failures.size(), 0);
  View.Clear();
  EXPECT_EQ(View.State(), TImageView::TState::Empty);
  // Unlike the loading and failed states, the empty state paints no message.
  EXPECT_EQ(Drawn(View), 0);
}

TEST_F(ImageViewTest, ADoubleClickZoomsAroundThePointAndAnotherFitsAgain) {
  Peer->PutJpeg(QStringLiteral("z_1.jpg"), TwoColours(200, 100));
  View.Navigate(Peer->FolderUrl() + QStringLiteral("z_1.jpg"));
  WaitForLoad();
  ASSERT_EQ(View.State(), TImageView::TState::Shown);
  const QRectF fitted = View.PictureRect();  // 400 x 200, scale 2
  const QPointF at(300, 200);
  // Converts a point of the view to picture coordinates by removing the offset and dividing by the
  // scale. Fitted, the picture starts at (0, 100), so (300, 200) gives x = 300 * 200 / 400 = 150
  // and y = 100 * 100 / 200 = 50.
  const auto pictureAt = [this](QPointF point) {
    const QRectF r = View.PictureRect();
    return QPointF((point.x() - r.left()) * View.Picture().width() / r.width(),
                   (point.y() - r.top()) * View.Picture().height() / r.height());
  };
  const QPointF before = pictureAt(at);

  // A real double-click arrives as press, release, double-click, release, so the first press must
  // not leave a drag behind that disturbs the zoom.
  SendMouse(&View, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(&View, QEvent::MouseButtonRelease, at, Qt::NoButton);
  SendMouse(&View, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  SendMouse(&View, QEvent::MouseButtonRelease, at, Qt::NoButton);
  ASSERT_TRUE(View.Zoomed());
  const QRectF zoomed = View.PictureRect();
  EXPECT_GT(zoomed.width(), fitted.width() * 1.5);
  EXPECT_NEAR(zoomed.width() / zoomed.height(), 2.0, 0.01);
  const QPointF after = pictureAt(at);
  // The picture point under the cursor, (150, 50), must stay there while the scale changes around
  // it.
  EXPECT_NEAR(after.x(), before.x(), 0.5);
  EXPECT_NEAR(after.y(), before.y(), 0.5);
  EXPECT_TRUE(Near(View.grab().toImage().pixel(at.toPoint()), Qt::blue));

  // Dragged to the right, the picture follows as far as its left edge.
  SendMouse(&View, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(&View, QEvent::MouseMove, at + QPointF(50, 0), Qt::LeftButton);
  SendMouse(&View, QEvent::MouseButtonRelease, at + QPointF(50, 0), Qt::NoButton);
  EXPECT_NEAR(View.PictureRect().left(), zoomed.left() + 50, 0.5);
  SendMouse(&View, QEvent::MouseMove, at + QPointF(2000, 0), Qt::LeftButton);
  SendMouse(&View, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(&View, QEvent::MouseMove, at + QPointF(2000, 0), Qt::LeftButton);
  SendMouse(&View, QEvent::MouseButtonRelease, at + QPointF(2000, 0), Qt::NoButton);
  // The drag asks for 2000 pixels, more than is hidden on the left, so it stops with the picture's
  // edge on the view's edge and opens no gap.
  EXPECT_NEAR(View.PictureRect().left(), 0, 0.5);

  SendMouse(&View, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  SendMouse(&View, QEvent::MouseButtonRelease, at, Qt::NoButton);
  EXPECT_FALSE(View.Zoomed());
  // Fitting again must also drop the offset left by the drags, or the rectangle would be shifted.
  EXPECT_EQ(View.PictureRect(), fitted);

  // A new picture starts fitted.
  View.SetZoomed(true, at);
  View.Navigate(Peer->FolderUrl() + QStringLiteral("z_1.jpg"));
  // Checked without waiting for the load: the zoom is reset as soon as Navigate is called.
  EXPECT_FALSE(View.Zoomed());
}

}  // namespace
