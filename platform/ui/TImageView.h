#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Shows the picture at a URL, in place of an embedded web browser pointed at it. Loads run
// in the background, so the window stays responsive while a server is slow or silent.
// The picture is scaled to fit with its proportions; a double click zooms in around the
// clicked point (the picture can then be dragged) and another one fits it again. While a
// load runs the view says so; a failed load leaves a readable message (the HTTP status, a
// time-out, a body that is no picture), never a blank area. A body larger than MaxBytes, or
// one still coming after TotalTimeout, is given up as soon as it shows: the body is kept in
// one buffer that never grows past the limit.
class TImageView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Url READ Url)
  Q_PROPERTY(QString Message READ Message)
  // What a scripted run's "show" prints: the message, or the state once a picture is shown.
  Q_PROPERTY(QString text READ ScriptText)
  Q_PROPERTY(QString StateName READ StateName)
  Q_PROPERTY(bool Zoomed READ Zoomed)

public:
  enum class TState { Empty, Loading, Shown, Failed };

  explicit TImageView(QWidget *parent = nullptr);
  ~TImageView() override;

  // Starts loading `url`; a load still running is dropped.
  void Navigate(const QString &url);
  // Drops the picture (and any load) and shows nothing.
  void Clear();

  TState State() const { return FState; }
  QString StateName() const;
  const QString &Url() const { return FUrl; }
  // The loaded picture (null unless Shown).
  const QImage &Picture() const { return FPicture; }
  // What the view says instead of a picture: the loading note or why the load failed.
  const QString &Message() const { return FMessage; }
  QString ScriptText() const { return FState == TState::Shown ? StateName() : FMessage; }

  // Milliseconds a load may go without receiving anything before it is given up.
  int Timeout() const { return FTimeout; }
  void SetTimeout(int ms) { FTimeout = ms; }
  // Milliseconds a whole load may take, however steadily data comes; 0 for no limit.
  int TotalTimeout() const { return FTotalTimeout; }
  void SetTotalTimeout(int ms) { FTotalTimeout = ms; }
  // The largest picture body accepted, in bytes.
  qint64 MaxBytes() const { return FMaxBytes; }
  void SetMaxBytes(qint64 bytes) { FMaxBytes = bytes; }
  static constexpr qint64 kDefaultMaxBytes = 32 * 1024 * 1024;
  static constexpr int kDefaultTotalTimeout = 60000;

  bool Zoomed() const { return FZoomed; }
  // Zooms in keeping the picture point under `at` (widget coordinates) in place, or fits.
  void SetZoomed(bool zoomed, const QPointF &at);
  // Where the picture is drawn now, in widget coordinates.
  QRectF PictureRect() const;

Q_SIGNALS:
  // Each navigation ends with exactly one of these, unless another replaces it first.
  void Loaded();
  void Failed(const QString &message);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  // Why a load was given up before its reply finished by itself.
  enum class TGiveUp { None, Idle, Total, TooLarge };

  void Abort();
  void Received(QNetworkReply *reply);
  void Finished(QNetworkReply *reply);
  void GiveUp(TGiveUp reason);
  QString TooLargeText() const;
  void Fail(const QString &message);
  double FitScale() const;
  double ZoomScale() const;
  void ClampOffset();

  QNetworkAccessManager *FNetwork;
  QPointer<QNetworkReply> FReply;
  QTimer *FIdle;
  QTimer *FTotal;
  TGiveUp FGiveUp = TGiveUp::None;
  int FTimeout = 10000;
  int FTotalTimeout = kDefaultTotalTimeout;
  qint64 FMaxBytes = kDefaultMaxBytes;
  QByteArray FBody;  // what has come of the body so far
  TState FState = TState::Empty;
  QString FUrl;
  QString FMessage;
  QImage FPicture;
  QPixmap FScaled;  // the fitted picture at the current size, made when first painted
  bool FZoomed = false;
  QPointF FOffset;  // top left of the zoomed picture
  QPointF FDragFrom;
  bool FDragging = false;
};
