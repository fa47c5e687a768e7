#include "platform/text/Utf8Text.h"

#include <cstring>

namespace Utf8Text {

QString Decode(const char *bytes, qsizetype length) {
  QString text = QString::fromUtf8(bytes, length);
  // fromUtf8 drops exactly one mark, however many follow.
  if (length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) text.prepend(QChar(0xFEFF));
  return text;
}

}  // namespace Utf8Text
