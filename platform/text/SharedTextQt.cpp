/*
 * Copies shared texts into Qt types and back, the string forms going through GBK and the byte
 * forms.
 */
#include "platform/text/SharedTextQt.h"

#include "platform/text/GbkCodec.h"
#include "platform/text/SharedText.h"

#include <new>

namespace SharedTextQt {

QByteArray ToBytes(const char *text) {
  return QByteArray(text, SharedTextLength(text));
}

QString ToString(const char *text) {
  return GbkCodec::ToUnicode(ToBytes(text));
}

char *FromBytes(const QByteArray &bytes) {
  if (bytes.isEmpty()) return nullptr;
  // Checked before the narrowing cast to int32_t; after it, a null result can only mean a failed
  // allocation.
  if (bytes.size() > SHARED_TEXT_MAX_LENGTH) throw std::bad_alloc();
  char *text = SharedTextAlloc(bytes.constData(), static_cast<int32_t>(bytes.size()));
  if (text == nullptr) throw std::bad_alloc();
  return text;
}

char *FromString(const QString &text) {
  return FromBytes(GbkCodec::FromUnicodeExact(text));
}

}  // namespace SharedTextQt
