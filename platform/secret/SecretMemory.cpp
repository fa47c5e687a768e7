#include "platform/secret/SecretMemory.h"

#include <sodium.h>

namespace {

// The whole allocation, the spare room before and after the text included (a text that
// shrank in place leaves characters there). Shared or static data is never written.
template <typename T>
void ZeroAllocation(T &value) {
  auto &d = value.data_ptr();
  if (d.needsDetach()) return;
  sodium_memzero(d.data() - d.freeSpaceAtBegin(), size_t(d.constAllocatedCapacity()) * sizeof(*d.data()));
}

}  // namespace

void WipeSecret(QString &secret) {
  ZeroAllocation(secret);
  secret = QString();
}

void WipeSecret(QByteArray &secret) {
  ZeroAllocation(secret);
  secret = QByteArray();
}
