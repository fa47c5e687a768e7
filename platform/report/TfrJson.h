#pragma once

#include "platform/report/TfrBand.h"
#include "platform/report/TfrObject.h"
#include "platform/report/TfrPageSettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The JSON form of pages, bands and objects, shared by templates and prepared reports.
// Reading throws Exception naming what is wrong; a key left out takes its default.
namespace TfrJson {

QJsonObject FromObject(const TfrObject &object);
TfrObject ToObject(const QJsonObject &json);

QJsonObject FromBand(const TfrBand &band);
TfrBand ToBand(const QJsonObject &json);

QJsonObject FromPage(const TfrPageSettings &page);
TfrPageSettings ToPage(const QJsonObject &json);

// Parses a whole file's bytes; `format` is the expected "format" key, `maxVersion` the
// newest "version" this program reads.
QJsonObject ParseDocument(const QByteArray &bytes, const QString &format, int maxVersion);

QString BandTypeName(TfrBandType type);
QString ObjectTypeName(TfrObjectType type);

}  // namespace TfrJson
