#pragma once

#include <QString>

#include <cstdint>

// Where the camera is and who we are to it: the entry window's camera settings.
struct TYardCamera {
  QString Address;
  uint16_t Port = 80;
  QString User;
  QString Password;
};

struct TPlateSettings {
  QString Path = QStringLiteral("/channels/1/plate");  // the camera's answer to "which plate?"
  QString JsonPath = QStringLiteral("plate.number");   // where the plate is in its JSON answer
  QString XmlPath;  // set: the answer is XML, the plate the text of this element ("Plate/Number")
  int TimeoutMs = 1000;
  int Channel = 1;  // whose snapshot the plate is asked with

  // Path with "{ch}" standing for Channel.
  QString RequestPath() const;

  // The plate in the camera's answer, by JsonPath or XmlPath; empty when there is none or it
  // cannot be a plate (longer than kMaxPlate, or holding control characters).
  QString PlateOf(const QByteArray &answer) const;
  static constexpr int kMaxPlate = 20;  // the width of the plate and truck columns
};

// Asks a plate-reading camera for the plate of its last picture over HTTP (Basic or Digest,
// as the camera asks).
class TPlateReader {
public:
  explicit TPlateReader(const TPlateSettings &settings) : FSettings(settings) {}
  // The plate, empty when the camera read none; Error() says why when it could not be asked.
  QString Read(const TYardCamera &camera);
  QString Error() const { return FError; }

  // The text at a dotted path ("plate.number") of a JSON answer; empty when there is none.
  static QString PlateOfJson(const QByteArray &body, const QString &path);
  // The text of the first element at a path of element names ("Result/Plate/Number") of an
  // XML answer, from its root; empty when there is none or the answer is no XML.
  static QString PlateOfXml(const QByteArray &body, const QString &path);

private:
  TPlateSettings FSettings;
  QString FError;
};
