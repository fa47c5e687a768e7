#pragma once

#include "devices/scale/TSerialSettings.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// One line setting tried on the port, and what was heard under it.
struct TLineTrial {
  TSerialSettings Line;   // device, speed, data bits, parity, stop bits
  qsizetype Bytes = 0;    // received while listening
  QString Format;         // the format its bytes read as consistently; empty: none
  int Frames = 0;         // frames of that format
  QString Verdict;        // why it was taken or refused, for people
};

// Which format reads `bytes` consistently ("text", "hex" or a table format's name, the
// strictest first), and how many frames; empty with the reasons for each refusal.
struct TFormatJudgement {
  QString Format;
  int Frames = 0;
  QString Reasons;
};
TFormatJudgement JudgeIndicatorBytes(const QByteArray &bytes);

// Tries the usual speeds (1200 to 115200) with 8N1, then with 7E1, 7O1, 8E1 and 8O1, listening
// `listen` under each, until one reads consistently. `trial` is told of every setting as
// it is done. Nullopt when none did.
std::optional<TLineTrial> DetectIndicatorLine(const QString &device, std::chrono::milliseconds listen,
                                              const std::function<void(const TLineTrial &)> &trial);
