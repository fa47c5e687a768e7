/*
 * Keeps reference-counted, length-prefixed byte texts in single malloc blocks. Callers hold only
 * the pointer to the first byte, and the functions step back over the header to reach the count
 * and length. Counts are changed through atomic references to a plain int32_t, so the header stays
 * a C struct. A negative count marks a constant, which lives in the caller's storage and must not
 * reach free.
 */
#include "platform/text/SharedText.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

SharedTextHeader *HeaderOf(const char *text) {
  return reinterpret_cast<SharedTextHeader *>(const_cast<char *>(text) - sizeof(SharedTextHeader));
}

std::atomic_ref<int32_t> RefCountOf(const char *text) {
  return std::atomic_ref<int32_t>(HeaderOf(text)->RefCount);
}

}  // namespace

extern "C" {

char *SharedTextAlloc(const char *bytes, int32_t length) {
  if (length <= 0 || length > SHARED_TEXT_MAX_LENGTH) return nullptr;
  auto *block = static_cast<char *>(
      std::malloc(sizeof(SharedTextHeader) + static_cast<size_t>(length) + 1));
  if (block == nullptr) return nullptr;
  auto *header = reinterpret_cast<SharedTextHeader *>(block);
  header->RefCount = 1;
  header->Length = length;
  char *text = block + sizeof(SharedTextHeader);
  if (bytes != nullptr) std::memcpy(text, bytes, static_cast<size_t>(length));
  text[length] = '\0';
  return text;
}

void SharedTextAddRef(const char *text) {
  if (text == nullptr) return;
  auto count = RefCountOf(text);
  if (count.load(std::memory_order_relaxed) < 0) return;
  count.fetch_add(1, std::memory_order_relaxed);
}

void SharedTextRelease(const char *text) {
  if (text == nullptr) return;
  auto count = RefCountOf(text);
  if (count.load(std::memory_order_relaxed) < 0) return;
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // Acquire-release ordering makes the other threads' earlier writes to the text visible before it
  // is freed.
  if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(HeaderOf(text));
}

void SharedTextAssign(char **variable, char *text) {
  // The old text is released only after the variable holds the new one, so the variable does not
  // point at freed memory in between.
  char *old = *variable;
  *variable = text;
  SharedTextRelease(old);
}

int32_t SharedTextLength(const char *text) {
  return text == nullptr ? 0 : HeaderOf(text)->Length;
}

int32_t SharedTextRefCount(const char *text) {
  return text == nullptr ? 0 : RefCountOf(text).load(std::memory_order_relaxed);
}

char *SharedTextInitConstant(void *storage, const char *bytes, int32_t length) {
  if (length <= 0) return nullptr;
  auto *header = static_cast<SharedTextHeader *>(storage);
  header->RefCount = -1;
  header->Length = length;
  char *text = static_cast<char *>(storage) + sizeof(SharedTextHeader);
  std::memcpy(text, bytes, static_cast<size_t>(length));
  text[length] = '\0';
  return text;
}

}  // extern "C"
