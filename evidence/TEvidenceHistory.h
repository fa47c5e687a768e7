#pragma once

#include "evidence/TEvidenceRecord.h"

#include <QString>
#include <QStringList>

#include <vector>

class TRemoteServer;

// A weighing's history as people read it: each evidence record of its key, oldest first,
// in the same texts on the query window's history page and in velmora-admin audit show.
class TEvidenceHistory {
public:
  // Every evidence record of a weighing, oldest first (server time, then station and
  // sequence). Throws Exception when the server cannot be read.
  static std::vector<TEvidenceRecord> Read(TRemoteServer &server, const QString &key);
  // Every truck register record of a truck (by its number, no weighing key), oldest first.
  static std::vector<TEvidenceRecord> ReadTruck(TRemoteServer &server, const QString &truck);

  // The titles of a record's texts, and a record's texts under them: "" where it has none,
  // several changes or pictures one a line.
  static const QStringList &Titles();
  static QStringList Texts(const TEvidenceRecord &record);
  // The record as audit show prints it, made of the same texts.
  static QStringList Lines(const TEvidenceRecord &record);
  // What is said of a weighing without records.
  static QString NoneText(const QString &key);
  static QString TruckNoneText(const QString &truck);
};
