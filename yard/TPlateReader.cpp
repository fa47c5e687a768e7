/*
 * Asks a camera over HTTP which plate it saw and takes the plate's text out of its JSON or XML
 * answer. Read sends the request, then hands the body to PlateOf, which picks the parser and turns
 * away text that cannot be a plate. An empty result with an empty Error() means an answer without
 * a usable plate; with Error() set, the request itself failed.
 */
#include "yard/TPlateReader.h"

#include "THttpDevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QXmlStreamReader>

QString TPlateReader::PlateOfJson(const QByteArray &body, const QString &path) {
  QJsonValue value = QJsonDocument::fromJson(body).object();
  // A missing key gives an undefined value whose toObject() is empty, so a path that leads nowhere
  // ends in an empty text.
  for (const QString &key : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) value = value.toObject().value(key);
  return value.isString() ? value.toString().trimmed() : QString();
}

QString TPlateReader::PlateOfXml(const QByteArray &body, const QString &path) {
  const QStringList want = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QStringList at;
  QXmlStreamReader xml(body);
  while (!xml.atEnd() && !want.isEmpty()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      at << xml.name().toString();
      // The whole path from the root must match: in Result/Plate/Number, the path Plate/Number
      // finds nothing.
      if (at == want) return xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
    } else if (token == QXmlStreamReader::EndElement) {
      at.removeLast();
    }
  }
  return {};
}

QString TPlateReader::Read(const TYardCamera &camera) {
  FError.clear();
  THttpDevice device;
  if (!THttpDevice::Make(camera.Address.toUtf8().constData(), camera.Port, camera.User.toUtf8().constData(),
                         camera.Password.toUtf8().constData(), device)) {
    FError = QStringLiteral("摄像机地址无效：%1").arg(camera.Address);
    return {};
  }
  const THttpAnswer answer = HttpGet(device, FSettings.RequestPath().toStdString(), FSettings.TimeoutMs, 64 * 1024);
  if (!answer.Ok()) {
    FError = answer.Code != CURLE_OK ? QString::fromUtf8(curl_easy_strerror(answer.Code))
                                     : QStringLiteral("HTTP %1").arg(answer.Status);
    return {};
  }
  return FSettings.PlateOf(QByteArray::fromStdString(answer.Body));
}

QString TPlateSettings::RequestPath() const {
  return QString(Path).replace(QStringLiteral("{ch}"), QString::number(Channel));
}

QString TPlateSettings::PlateOf(const QByteArray &answer) const {
  const QString plate = XmlPath.isEmpty() ? TPlateReader::PlateOfJson(answer, JsonPath)
                                          : TPlateReader::PlateOfXml(answer, XmlPath);
  // A text too long is refused, not cut: 20 characters pass, 21 give none.
  if (plate.size() > kMaxPlate) return {};
  for (const QChar c : plate)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return {};
  return plate;
}
