/*
 * Builds the health line as rich text from the figures held in the struct; it measures nothing
 * itself, and the caller passes the present time. Html pairs a part's text with its trouble, and
 * Part colours the part red when that trouble is not empty. Ages of pictures, uploads and server
 * contact go through Ago.
 */
#include "weighing/TStationHealth.h"

#include <QStringList>

#include <utility>

namespace {

// Both strings are escaped here because the result is placed in HTML, so callers pass plain text.
QString Part(const QString &text, const QString &trouble) {
  if (trouble.isEmpty()) return text.toHtmlEscaped();
  return QStringLiteral("<span style=\"color:#c00000\">%1（%2）</span>").arg(text.toHtmlEscaped(), trouble.toHtmlEscaped());
}

QString Ago(const QDateTime &at, const QDateTime &now) {
  if (!at.isValid()) return QStringLiteral("无");
  const qint64 seconds = at.secsTo(now);
  // A time ahead of now gives a negative difference and is shown as 0 seconds; 59 stays in
  // seconds, 125 becomes 2 minutes.
  if (seconds < 60) return QStringLiteral("%1秒前").arg(std::max<qint64>(0, seconds));
  if (seconds < 3600) return QStringLiteral("%1分钟前").arg(seconds / 60);
  return at.toString(QStringLiteral("MM-dd HH:mm"));
}

}  // namespace

QString TStationHealth::Html(const QDateTime &now) const {
  QStringList parts;
  // The indicator: a frame older than two seconds is no reading any more.
  {
    QString text = QStringLiteral("仪表");
    QString trouble;
    if (ScaleManual) {
      text += QStringLiteral(" 手工输入");
    } else if (!ScalePortOpen) {
      trouble = QStringLiteral("串口未打开");
    } else {
      if (ScaleFramed)
        text += QStringLiteral(" %1帧/秒 校验错误%2").arg(FramesPerSecond, 0, 'f', 1).arg(ChecksumErrors);
      text += LastFrameAgeMs < 0 ? QStringLiteral(" 最近数据：无")
                                 : QStringLiteral(" 最近数据%1秒前").arg(double(LastFrameAgeMs) / 1000, 0, 'f', 1);
      // At exactly 2000 ms the data still counts; 2001 is trouble, and so is a negative age, which
      // stands for no data at all.
      if (LastFrameAgeMs < 0 || LastFrameAgeMs > 2000) trouble = QStringLiteral("没有数据");
    }
    parts << Part(text, trouble);
  }
  for (int i = 0; i < 2; ++i) {
    const QString text = QStringLiteral("摄像机%1 %2").arg(i + 1).arg(VideoOn ? CameraState[i] : QStringLiteral("关闭"));
    parts << Part(text, VideoOn && !CameraLive[i] ? CameraState[i] : QString());
  }
  // Devices on one line, what goes to the server on the next, so a narrow window wraps no part.
  const QStringList devices = std::exchange(parts, QStringList());
  if (VideoOn || LastPicture.isValid())
    parts << Part(QStringLiteral("图片 每分钟%1张 最近%2").arg(PicturesLastMinute).arg(Ago(LastPicture, now)), QString());
  parts << Part(QStringLiteral("上传 待传%1张 上次%2").arg(PicturesWaiting).arg(Ago(LastUpload, now)), UploadFailure);
  parts << Part(QStringLiteral("数据库 最近联系%1 待发送%2条").arg(Ago(LastContact, now)).arg(RecordsWaiting),
                ServerAway ? QStringLiteral("无法连接服务器") : QString());
  return devices.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")) + QStringLiteral("<br>") +
         parts.join(QStringLiteral("&nbsp;&nbsp;&nbsp;"));
}
