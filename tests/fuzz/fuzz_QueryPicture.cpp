// Pictures as the query window shows a weighing's picture: any bytes as the body of the
// picture's address, loaded and decoded by the window's view (TImageView::Navigate, here
// from a file, so nothing leaves the machine), then drawn fitted and zoomed. Every load
// ends in a shown picture or a readable message, once; a shown picture is not empty.
#include "platform/ui/TImageView.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

struct TWindow {
  std::unique_ptr<QApplication> Application;
  QTemporaryDir Folder;
  std::unique_ptr<TImageView> View;
  TWindow() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_query_picture";
    static char *argv[] = {name, nullptr};
    Application = std::make_unique<QApplication>(argc, argv);
    Check(Folder.isValid(), "a temporary folder");
    View = std::make_unique<TImageView>();
    View->resize(320, 240);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static TWindow window;
  TImageView &view = *window.View;
  const QString path = window.Folder.filePath(QStringLiteral("picture.jpg"));
  {
    QFile file(path);
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write the picture");
    file.write(reinterpret_cast<const char *>(data), qint64(size));
  }

  int loaded = 0, failed = 0;
  QEventLoop loop;
  const auto a = QObject::connect(&view, &TImageView::Loaded, &loop, [&] {
    ++loaded;
    loop.quit();
  });
  const auto b = QObject::connect(&view, &TImageView::Failed, &loop, [&](const QString &message) {
    ++failed;
    Check(!message.isEmpty(), "a failed load says why");
    loop.quit();
  });
  QTimer::singleShot(20000, &loop, [] { Check(false, "a load ends"); });
  view.Navigate(QUrl::fromLocalFile(path).toString());
  if (view.State() == TImageView::TState::Loading) loop.exec();
  QObject::disconnect(a);
  QObject::disconnect(b);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  Check(loaded + failed == 1, "a load ends once");
  if (loaded) {
    Check(view.State() == TImageView::TState::Shown && !view.Picture().isNull(), "a shown picture");
    Check(view.Picture().width() > 0 && view.Picture().height() > 0, "a shown picture has a size");
    // Drawn as the window draws it: fitted, then zoomed in around a point and dragged.
    Check(!view.grab().isNull(), "the fitted picture draws");
    view.SetZoomed(true, QPointF(size % 320, size % 240));
    Check(view.Zoomed(), "a shown picture zooms");
    Check(!view.grab().isNull(), "the zoomed picture draws");
    view.SetZoomed(false, {});
  } else {
    Check(view.State() == TImageView::TState::Failed && !view.Message().isEmpty(), "a failed load leaves a message");
  }
  view.Clear();
  return 0;
}
