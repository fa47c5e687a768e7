/*
 * Loads a picture by URL in the background and paints it fitted or zoomed, or paints a message in
 * its place. Navigate resets the view and starts a reply whose signals feed Received and Finished,
 * while two timers and the size limit can end it early through GiveUp. A started load that is not
 * replaced is settled in Finished, which decodes the body and emits Loaded or goes through Fail.
 * Painting and the mouse handlers share FZoomed and FOffset, and ClampOffset keeps that offset in
 * range.
 */
#include "platform/ui/TImageView.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

QString NetworkFailure(QNetworkReply *reply) {
  switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("图片加载失败：图片服务器拒绝连接");
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("图片加载失败：找不到图片服务器");
    case QNetworkReply::RemoteHostClosedError:
      return QStringLiteral("图片加载失败：图片服务器断开了连接");
    default:
      return QStringLiteral("图片加载失败：") + reply->errorString();
  }
}

}  // namespace

TImageView::TImageView(QWidget *parent)
    : QWidget(parent), FNetwork(new QNetworkAccessManager(this)), FIdle(new QTimer(this)), FTotal(new QTimer(this)) {
  FIdle->setSingleShot(true);
  connect(FIdle, &QTimer::timeout, this, [this] { GiveUp(TGiveUp::Idle); });
  FTotal->setSingleShot(true);
  // A coarse timer may be off by about 5%, which would be 3 s on the default 60 s limit.
  FTotal->setTimerType(Qt::PreciseTimer);
  connect(FTotal, &QTimer::timeout, this, [this] { GiveUp(TGiveUp::Total); });
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setMinimumSize(32, 32);
}

// Drops a running load while the members its handlers use still exist; the network manager is a
// child and goes later, with the QObject base.
TImageView::~TImageView() { Abort(); }

QString TImageView::StateName() const {
  switch (FState) {
    case TState::Empty: return QStringLiteral("empty");
    case TState::Loading: return QStringLiteral("loading");
    case TState::Shown: return QStringLiteral("shown");
    case TState::Failed: return QStringLiteral("failed");
  }
  return {};
}

// Ends a load silently: neither Loaded nor Failed is emitted. FReply is emptied before abort(), so
// nothing reached from there takes the old reply for the current one.
void TImageView::Abort() {
  FIdle->stop();
  FTotal->stop();
  FBody = QByteArray();
  if (!FReply) return;
  QNetworkReply *reply = FReply.data();
  FReply = nullptr;
  // Its finished signal would report a load nobody waits for any more.
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
}

void TImageView::Clear() {
  Abort();
  FState = TState::Empty;
  FUrl.clear();
  FMessage.clear();
  FPicture = QImage();
  FScaled = QPixmap();
  FZoomed = false;
  update();
}

void TImageView::Navigate(const QString &url) {
  Clear();
  FUrl = url;
  const QUrl target(url);
  if (!target.isValid() || target.scheme().isEmpty() || (target.scheme() != QLatin1String("file") &&
                                                          target.host().isEmpty())) {
    Fail(QStringLiteral("图片地址无效：%1").arg(url));
    return;
  }
  FState = TState::Loading;
  FMessage = QStringLiteral("正在加载图片…");
  // The last load's reason is still set here; left in place, it would make Received and GiveUp
  // ignore the new load.
  FGiveUp = TGiveUp::None;
  QNetworkRequest request(target);
  // Redirects are followed from http to https, but not from https back to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply *reply = FNetwork->get(request);
  FReply = reply;
  // The time-out counts from the last sign of life, so a large picture on a slow line may
  // take longer than it as long as data keeps coming.
  const auto alive = [this] {
    if (FTimeout > 0) FIdle->start(FTimeout);
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, alive] {
    alive();
    // A body announced larger than the limit is refused before any of it comes.
    if (reply == FReply.data() && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > FMaxBytes)
      GiveUp(TGiveUp::TooLarge);
  });
  connect(reply, &QNetworkReply::downloadProgress, this, alive);
  // Read as it comes, so the reply keeps no copy of its own and the limit holds at once.
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] { Received(reply); });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { Finished(reply); });
  // Started before anything has come, so a server that never answers is caught too. FTimeout is
  // read again at each sign of life, FTotalTimeout just once below.
  alive();
  if (FTotalTimeout > 0) FTotal->start(FTotalTimeout);
  update();
}

// Enforces the limit when no length was announced or the announcement was too low. With 100 bytes
// allowed and 90 kept, room is 10: 10 waiting bytes are taken, 11 end the load with none of them
// appended.
void TImageView::Received(QNetworkReply *reply) {
  if (reply != FReply.data() || FGiveUp != TGiveUp::None) return;
  const qint64 room = FMaxBytes - FBody.size();
  if (reply->bytesAvailable() > room) {
    GiveUp(TGiveUp::TooLarge);
    return;
  }
  FBody += reply->readAll();
}

QString TImageView::TooLargeText() const {
  return QStringLiteral("图片过大：超过 %1 MB，已停止下载").arg(double(FMaxBytes) / (1024 * 1024));
}

// The first reason wins. It must be stored before abort(), which can run Finished before
// returning, and Finished picks its message by it.
void TImageView::GiveUp(TGiveUp reason) {
  if (!FReply || FGiveUp != TGiveUp::None) return;
  FGiveUp = reason;
  FBody = QByteArray();
  FReply->abort();  // finishes the reply, which reports why
}

void TImageView::Finished(QNetworkReply *reply) {
  if (reply != FReply.data()) return;
  FIdle->stop();
  FTotal->stop();
  // Cleared before any signal goes out, so a slot that calls Navigate finds no load to abort. The
  // reply itself is deleted later because this may run inside one of its own signals.
  FReply = nullptr;
  reply->deleteLater();
  // The reason is checked ahead of the reply's error, since an aborted reply would otherwise be
  // reported as a plain cancelled operation.
  switch (FGiveUp) {
    case TGiveUp::None: break;
    case TGiveUp::Idle:
      Fail(QStringLiteral("图片加载超时：%1 秒内图片服务器没有回应").arg(FTimeout / 1000.0));
      return;
    case TGiveUp::Total:
      Fail(QStringLiteral("图片加载超时：%1 秒内没有下载完，已停止下载").arg(FTotalTimeout / 1000.0));
      return;
    case TGiveUp::TooLarge:
      Fail(TooLargeText());
      return;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Tested before error(), which is also set for a 404, so that the message names the HTTP status.
  // Replies without a status, such as those for files, skip this.
  if (status.isValid() && status.toInt() >= 400) {
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    Fail(QStringLiteral("图片加载失败：HTTP %1 %2").arg(status.toInt()).arg(reason).trimmed());
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    Fail(NetworkFailure(reply));
    return;
  }
  // Bytes that Received has not read yet still count against the limit.
  if (reply->bytesAvailable() > FMaxBytes - FBody.size()) {
    FBody = QByteArray();
    Fail(TooLargeText());
    return;
  }
  QByteArray body = std::exchange(FBody, QByteArray()) + reply->readAll();
  QBuffer buffer(&body);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the file, so the size used for fitting and zooming is that
  // of the upright picture.
  reader.setAutoTransform(true);
  QImage picture = reader.read();
  if (picture.isNull()) {
    Fail(QStringLiteral("图片无法显示：收到的内容不是图片"));
    return;
  }
  FPicture = std::move(picture);
  FState = TState::Shown;
  FMessage.clear();
  update();
  Q_EMIT Loaded();
}

// Emits last, when the state is complete, so a slot may start another load. FUrl is kept because
// paintEvent shows it under the message.
void TImageView::Fail(const QString &message) {
  FState = TState::Failed;
  FMessage = message;
  FPicture = QImage();
  FScaled = QPixmap();
  update();
  Q_EMIT Failed(message);
}

// The smaller ratio makes both sides fit: 800x600 in a 400x400 view gives min(0.5, 0.67) = 0.5.
// Small pictures are enlarged, and 1.0 stands in when there is nothing to divide by.
double TImageView::FitScale() const {
  if (FPicture.isNull() || width() <= 0 || height() <= 0) return 1.0;
  return std::min(double(width()) / FPicture.width(), double(height()) / FPicture.height());
}

// Zoomed in, the picture shows at its own size, or twice the fitted size when that is
// larger, so a double click always brings it closer.
double TImageView::ZoomScale() const { return std::max(1.0, 2.0 * FitScale()); }

QRectF TImageView::PictureRect() const {
  if (FPicture.isNull()) return {};
  if (FZoomed) return {FOffset, QSizeF(FPicture.size()) * ZoomScale()};
  const QSizeF size = QSizeF(FPicture.size()) * FitScale();
  return {QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size};
}

// Works per axis. An 800 wide picture in a 400 wide view may sit from -400 to 0, so no gap opens
// at an edge; a 300 wide one is centred at 50.
void TImageView::ClampOffset() {
  const QSizeF size = QSizeF(FPicture.size()) * ZoomScale();
  const auto clamp = [](double offset, double extent, double view) {
    if (extent <= view) return (view - extent) / 2.0;
    return std::clamp(offset, view - extent, 0.0);
  };
  FOffset = QPointF(clamp(FOffset.x(), size.width(), width()), clamp(FOffset.y(), size.height(), height()));
}

void TImageView::SetZoomed(bool zoomed, const QPointF &at) {
  if (FPicture.isNull()) zoomed = false;
  if (zoomed == FZoomed) return;
  if (zoomed) {
    // Must be read while FZoomed is still false, as PictureRect switches on it. For 800x600 in a
    // 400x400 view, a click at (100,150) is picture point (200,200); at zoom scale 1 the offset
    // becomes (-100,-50).
    const QRectF fitted = PictureRect();
    const QPointF onPicture = (at - fitted.topLeft()) / FitScale();
    FOffset = at - onPicture * ZoomScale();
    FZoomed = true;
    ClampOffset();
    setCursor(Qt::OpenHandCursor);
  } else {
    FZoomed = false;
    unsetCursor();
  }
  update();
}

void TImageView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (FState == TState::Shown) {
    const QRectF target = PictureRect();
    if (FZoomed) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, FPicture);
    } else {
      // Rescales only when the rounded size changes. A new picture of equal size would not be
      // noticed here, which is why Clear drops FScaled.
      if (FScaled.size() != target.size().toSize())
        FScaled = QPixmap::fromImage(
            FPicture.scaled(target.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      painter.drawPixmap(target.topLeft(), FScaled);
    }
    return;
  }
  if (FMessage.isEmpty()) return;
  painter.setPen(palette().color(FState == TState::Failed ? QPalette::Text : QPalette::PlaceholderText));
  const QRect area = rect().adjusted(8, 8, -8, -8);
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, FMessage + QLatin1Char('\n') + FUrl);
}

void TImageView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The zoom scale depends on the widget's size through FitScale, so the allowed offsets change
  // with it.
  if (FZoomed) ClampOffset();
}

void TImageView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  SetZoomed(!FZoomed, event->position());
}

void TImageView::mousePressEvent(QMouseEvent *event) {
  if (!FZoomed || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  FDragging = true;
  FDragFrom = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void TImageView::mouseMoveEvent(QMouseEvent *event) {
  if (!FDragging) return QWidget::mouseMoveEvent(event);
  FOffset += event->position() - FDragFrom;
  // Moving the start point each time makes every step relative, so after pushing against an edge
  // the picture follows at once when the pointer turns back.
  FDragFrom = event->position();
  ClampOffset();
  update();
}

void TImageView::mouseReleaseEvent(QMouseEvent *event) {
  if (!FDragging) return QWidget::mouseReleaseEvent(event);
  FDragging = false;
  // SetZoomed may have fitted the picture during the drag and already removed the cursor.
  if (FZoomed) setCursor(Qt::OpenHandCursor);
}
