#include "platform/text/GbkCodec.h"

#include "platform/base/Exception.h"

#include <QList>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <algorithm>
#include <cstring>

namespace {

// iconv descriptors are not safe to share between threads; the exported cipher runs on
// its caller's thread, so each conversion opens its own.
class TIconv {
public:
  TIconv(const char *to, const char *from) : FHandle(iconv_open(to, from)) {}
  ~TIconv() {
    if (FHandle != reinterpret_cast<iconv_t>(-1)) iconv_close(FHandle);
  }
  TIconv(const TIconv &) = delete;
  TIconv &operator=(const TIconv &) = delete;

  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; an unconvertible sequence is replaced by `replacement` and
  // skipped by `skip` input bytes. `firstBad`, when given, gets the input offset of the first
  // such sequence (-1 when there is none).
  QByteArray Convert(const QByteArray &input, const QByteArray &replacement, size_t skip,
                     qsizetype *firstBad = nullptr) {
    if (firstBad) *firstBad = -1;
    QByteArray out;
    out.reserve(input.size() * 2 + 8);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    while (inLeft > 0) {
      char *outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t rc = iconv(FHandle, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
      if (rc == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a truncated sequence at the end): replace and go on.
        if (firstBad && *firstBad < 0) *firstBad = in - input.constData();
        out.append(replacement);
        size_t step = std::min(skip, inLeft);
        in += step;
        inLeft -= step;
      }
    }
    return out;
  }

private:
  iconv_t FHandle;
};

}  // namespace

namespace GbkCodec {

namespace {

// `firstBad` gets the index of the first character GBK cannot hold, or -1.
QByteArray Encode(const QString &text, qsizetype *firstBad) {
  *firstBad = -1;
  if (text.isEmpty()) return {};
  // Fast path: ASCII is the same in both.
  bool ascii = true;
  for (QChar c : text) {
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text.toLatin1();

  // Convert from UTF-32 so one bad character skips exactly four input bytes.
  QByteArray utf32;
  const QList<uint> codes = text.toUcs4();
  utf32.resize(codes.size() * 4);
  std::memcpy(utf32.data(), codes.constData(), static_cast<size_t>(utf32.size()));
  TIconv conv("GBK", "UTF-32LE");
  if (!conv.Valid()) return text.toLatin1();
  qsizetype bad = -1;
  QByteArray bytes = conv.Convert(utf32, QByteArray("?"), 4, &bad);
  if (bad >= 0) {
    // From a code point's offset to its character's index in the UTF-16 text.
    qsizetype index = 0;
    for (qsizetype point = 0; point < bad / 4; ++point) index += text.at(index).isHighSurrogate() ? 2 : 1;
    *firstBad = index;
  }
  return bytes;
}

}  // namespace

QByteArray FromUnicode(const QString &text) {
  qsizetype bad;
  return Encode(text, &bad);
}

QByteArray FromUnicodeExact(const QString &text) {
  qsizetype bad;
  QByteArray bytes = Encode(text, &bad);
  if (bad >= 0) {
    const char32_t code = text.at(bad).isHighSurrogate() && bad + 1 < text.size()
                              ? QChar::surrogateToUcs4(text.at(bad), text.at(bad + 1))
                              : char32_t(text.at(bad).unicode());
    throw Exception(QStringLiteral("文本中的字符\"%1\"（U+%2）无法用 GBK 编码表示")
                        .arg(QString::fromUcs4(&code, 1),
                             QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
  }
  return bytes;
}

QString ToUnicode(const QByteArray &bytes) {
  if (bytes.isEmpty()) return {};
  bool ascii = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return QString::fromLatin1(bytes);
  TIconv conv("UTF-8", "GBK");
  if (!conv.Valid()) return QString::fromLatin1(bytes);
  return QString::fromUtf8(conv.Convert(bytes, QByteArray("\xEF\xBF\xBD"), 1));
}

bool IsValidUtf8(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString ignored = decoder.decode(bytes);
  return !decoder.hasError();
}

QString DecodeUtf8OrGbk(const QByteArray &bytes) {
  return IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : ToUnicode(bytes);
}

}  // namespace GbkCodec
