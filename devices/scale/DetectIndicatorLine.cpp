#include "devices/scale/DetectIndicatorLine.h"

#include "devices/scale/TermiosTransport.h"
#include "devices/scale/formats/TFrameScanner.h"
#include "devices/scale/formats/TIndicatorFormat.h"

#include <QStringList>

#include <cstdint>
#include <thread>

namespace {

constexpr int kMinimumFrames = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The station's own hexadecimal frame: a sign and six ASCII digits, at a steady distance.
int HexFrames(const QByteArray &bytes) {
  std::vector<qsizetype> at;
  for (qsizetype i = 0; i + 7 <= bytes.size(); ++i) {
    if (bytes[i] != '+' && bytes[i] != '-') continue;
    bool digits = true;
    for (qsizetype j = 1; j <= 6; ++j) digits = digits && IsDigit(bytes[i + j]);
    if (digits) at.push_back(i);
  }
  for (size_t i = 2; i < at.size(); ++i)
    if (at[i] - at[i - 1] != at[1] - at[0]) return 0;
  return int(at.size());
}

// The station's own text frame: numbers between "=" signs, written reversed.
int TextFrames(const QByteArray &bytes) {
  const QList<QByteArray> parts = bytes.split('=');
  int frames = 0;
  // The first and last parts may be cut.
  for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
    QByteArray value = parts[i].trimmed();
    std::reverse(value.begin(), value.end());
    bool ok = false;
    value.toDouble(&ok);
    if (!ok || value.isEmpty()) return 0;
    ++frames;
  }
  return frames;
}

}  // namespace

TFormatJudgement JudgeIndicatorBytes(const QByteArray &bytes) {
  TFormatJudgement judgement;
  QStringList reasons;
  // Of the formats that read the bytes, the one that leaves the fewest unread: a frame with
  // a checksum also reads as its form without, the checksum skipped.
  std::uint64_t fewestSkipped = ~std::uint64_t(0);
  for (const TIndicatorFormat &format : IndicatorFormats()) {
    TFrameScanner scanner(format);
    const int frames = int(scanner.Feed(bytes.constData(), bytes.size()).size());
    const TFrameCounters &c = scanner.Counters();
    // A start cut by the listening window may cost one sync; anything more is no match.
    if (frames >= kMinimumFrames && c.ChecksumErrors == 0 && c.BadFrames == 0 && c.SyncLosses <= 1 &&
        qsizetype(frames) * format.Length * 2 >= bytes.size()) {
      if (c.SkippedBytes < fewestSkipped) {
        fewestSkipped = c.SkippedBytes;
        judgement.Format = format.Name;
        judgement.Frames = frames;
      }
      continue;
    }
    if (frames > 0 || c.ChecksumErrors > 0 || c.BadFrames > 0)
      reasons << QStringLiteral("%1：%2帧，校验错误%3，失步%4").arg(format.Name).arg(frames).arg(c.ChecksumErrors).arg(c.SyncLosses);
  }
  if (!judgement.Format.isEmpty()) return judgement;
  if (const int frames = HexFrames(bytes); frames >= kMinimumFrames) {
    judgement.Format = QStringLiteral("hex");
    judgement.Frames = frames;
    return judgement;
  }
  if (const int frames = HexFrames(bytes); frames > 0) reasons << QStringLiteral("hex：%1帧").arg(frames);
  if (const int frames = TextFrames(bytes); frames >= kMinimumFrames) {
    judgement.Format = QStringLiteral("text");
    judgement.Frames = frames;
    return judgement;
  }
  if (const int frames = TextFrames(bytes); frames > 0) reasons << QStringLiteral("text：%1帧").arg(frames);
  judgement.Reasons = reasons.isEmpty() ? QStringLiteral("没有任何格式的整帧") : reasons.join(QStringLiteral("；"));
  return judgement;
}

std::optional<TLineTrial> DetectIndicatorLine(const QString &device, std::chrono::milliseconds listen,
                                              const std::function<void(const TLineTrial &)> &trial) {
  static const int kSpeeds[] = {9600, 4800, 19200, 2400, 1200, 38400, 57600, 115200};
  struct TFrame {
    int DataBits;
    char Parity;
  };
  static const TFrame kFrames[] = {{8, 'N'}, {7, 'E'}, {7, 'O'}, {8, 'E'}, {8, 'O'}};
  const TSerialTransport &transport = TermiosTransport();
  for (const TFrame &frame : kFrames) {
    for (int speed : kSpeeds) {
      TLineTrial t;
      t.Line.Device = device;
      t.Line.BaudRate = speed;
      t.Line.DataBits = frame.DataBits;
      t.Line.Parity = frame.Parity;
      TSerialError error;
      const int handle = transport.Open(t.Line, &error);
      if (handle < 0) {
        t.Verdict = QStringLiteral("无法打开：%1").arg(error.Detail);
        if (trial) trial(t);
        // Nothing else will open a port that is missing, busy or no terminal.
        if (error.Fault != TSerialFault::SettingsRefused) return std::nullopt;
        continue;
      }
      // What was sent before the new speed took is no evidence either way.
      std::this_thread::sleep_for(listen / 4);
      char buffer[512];
      while (transport.Read(handle, buffer, sizeof buffer, 0) > 0) {
      }
      QByteArray bytes;
      const auto end = std::chrono::steady_clock::now() + listen;
      while (std::chrono::steady_clock::now() < end) {
        const long n = transport.Read(handle, buffer, sizeof buffer, 20);
        if (n < 0) break;
        if (n > 0) bytes.append(buffer, n);
      }
      transport.Close(handle);
      t.Bytes = bytes.size();
      if (bytes.isEmpty()) {
        t.Verdict = QStringLiteral("没有收到数据");
      } else {
        const TFormatJudgement judgement = JudgeIndicatorBytes(bytes);
        t.Format = judgement.Format;
        t.Frames = judgement.Frames;
        t.Verdict = judgement.Format.isEmpty()
                        ? QStringLiteral("收到%1字节，没有格式能连续读出（%2）").arg(bytes.size()).arg(judgement.Reasons)
                        : QStringLiteral("格式 %1 连续读出%2帧").arg(judgement.Format).arg(judgement.Frames);
      }
      if (trial) trial(t);
      if (!t.Format.isEmpty()) return t;
    }
  }
  return std::nullopt;
}
