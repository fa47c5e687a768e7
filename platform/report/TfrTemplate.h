#pragma once

#include "platform/report/TfrBand.h"
#include "platform/report/TfrPageSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A report template: the paper and the bands with their objects. Stored as readable JSON
// ("format": "velmora-report", "version": 1) under whatever name the windows use.
class TfrTemplate {
public:
  static constexpr int Version = 1;
  // The largest template file loaded (4 MiB; the truck pass is a few kilobytes, a logo in
  // it a few hundred).
  static constexpr qint64 SizeLimit = 4 * 1024 * 1024;

  TfrPageSettings Page;
  std::vector<TfrBand> Bands;
  // The fields of the dataset the report prints, as the designer last knew them: its field
  // list offers them and a text naming another field is refused when saved.
  QStringList Fields;

  // The object of that name in any band, or nullptr.
  TfrObject *FindObject(const QString &name);
  const TfrObject *FindObject(const QString &name) const;
  // A name no object has yet: `base` followed by the lowest free number.
  QString UniqueObjectName(const QString &base) const;

  QByteArray ToJson() const;
  // Throws Exception naming what is wrong.
  static TfrTemplate FromJson(const QByteArray &bytes);

  // Throw Exception with the file's full path in the message; a file over SizeLimit or one
  // that is no plain file is refused before it is read.
  static TfrTemplate LoadFromFile(const QString &fileName);
  // Written to a new file and renamed over the old one, so a failed save keeps the old.
  void SaveToFile(const QString &fileName) const;

  bool operator==(const TfrTemplate &) const = default;
};
