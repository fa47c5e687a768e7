/*
 * Exercises reference-counted text buffers whose pointer addresses the first text byte, with the
 * count and length in a header before it. The tests follow a buffer from allocation through added
 * and released references to assignment, and cover null, constant and concurrently shared texts.
 * The last ones call the same functions from C and convert to and from Qt strings.
 */
#include "platform/base/Exception.h"
#include "platform/text/SharedText.h"
#include "platform/text/SharedTextQt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

// Returns 0 on success, or 1, 2 or 3 to tell which step failed.
extern "C" int SharedTextRoundTripFromC(void);

namespace {

const SharedTextHeader *HeaderOf(const char *text) {
  return reinterpret_cast<const SharedTextHeader *>(text - sizeof(SharedTextHeader));
}

TEST(SharedText, AllocLaysOutHeaderBytesAndTerminator) {
  // The embedded zero shows that the length comes from the argument, not from a search for a
  // terminator.
  const char bytes[] = {'a', '\0', 'b'};
  char *text = SharedTextAlloc(bytes, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(HeaderOf(text)->RefCount, 1);
  EXPECT_EQ(HeaderOf(text)->Length, 3);
  EXPECT_EQ(0, std::memcmp(text, bytes, 3));
  EXPECT_EQ(text[3], '\0');
  // The length sits in the four bytes right before the first byte, the count before it.
  int32_t length = 0, count = 0;
  std::memcpy(&length, text - 4, 4);
  std::memcpy(&count, text - 8, 4);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(count, 1);
  SharedTextRelease(text);
}

TEST(SharedText, EmptyTextIsNullAndHarmless) {
  EXPECT_EQ(SharedTextAlloc("x", 0), nullptr);
  EXPECT_EQ(SharedTextAlloc("x", -5), nullptr);
  EXPECT_EQ(SharedTextLength(nullptr), 0);
  EXPECT_EQ(SharedTextRefCount(nullptr), 0);
  SharedTextAddRef(nullptr);
  SharedTextRelease(nullptr);
  // One past the maximum length also gives null, and the null source means no bytes may be read on
  // the way.
  EXPECT_EQ(SharedTextAlloc(nullptr, SHARED_TEXT_MAX_LENGTH + 1), nullptr);
}

TEST(SharedText, ReferencesAreCountedUntilTheLastRelease) {
  char *text = SharedTextAlloc("hello", 5);
  SharedTextAddRef(text);
  SharedTextAddRef(text);
  EXPECT_EQ(SharedTextRefCount(text), 3);
  SharedTextRelease(text);
  SharedTextRelease(text);
  EXPECT_EQ(SharedTextRefCount(text), 1);
  EXPECT_EQ(std::string(text, 5), "hello");
  SharedTextRelease(text);  // freed here; ASan builds catch a double free or a leak
}

TEST(SharedText, ConstantTextIsNeverCountedOrFreed) {
  // The header holds int32_t values, so a plain char array needs this alignment.
  alignas(int32_t) char storage[SHARED_TEXT_CONSTANT_SIZE(4)];
  char *text = SharedTextInitConstant(storage, "keep", 4);
  ASSERT_EQ(text, storage + 8);
  SharedTextAddRef(text);
  SharedTextRelease(text);
  SharedTextRelease(text);
  // A count of -1 marks constant text. One AddRef and two Releases leave it as it was, so
  // unbalanced calls cannot free the caller's storage.
  EXPECT_EQ(SharedTextRefCount(text), -1);
  EXPECT_EQ(SharedTextLength(text), 4);
  EXPECT_STREQ(text, "keep");
}

TEST(SharedText, AssignReleasesTheOldText) {
  char *first = SharedTextAlloc("one", 3);
  SharedTextAddRef(first);  // a second holder keeps it alive so it can be inspected
  char *variable = first;
  // Assign takes over the reference of the new text and drops the one the variable held, so the
  // count of the first text goes from 2 to 1.
  SharedTextAssign(&variable, SharedTextAlloc("two", 3));
  EXPECT_STREQ(variable, "two");
  EXPECT_EQ(SharedTextRefCount(first), 1);
  SharedTextRelease(first);
  SharedTextAssign(&variable, nullptr);
  EXPECT_EQ(variable, nullptr);
}

TEST(SharedText, CountsStayExactUnderConcurrentUse) {
  char *text = SharedTextAlloc("shared", 6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([text] {
      // The test keeps its own reference throughout, so the 80,000 add and release pairs across
      // four threads must bring the count back to exactly 1.
      for (int i = 0; i < 20000; ++i) {
        SharedTextAddRef(text);
        SharedTextRelease(text);
      }
    });
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(SharedTextRefCount(text), 1);
  SharedTextRelease(text);
}

TEST(SharedText, UsableFromC) { EXPECT_EQ(SharedTextRoundTripFromC(), 0); }

TEST(SharedTextQt, ConvertsBytesUnchangedAndStringsThroughGbk) {
  // The explicit size of 4 is needed because the text contains a zero byte, where a length search
  // would stop.
  const QByteArray bytes("a\0b\xff", 4);
  char *text = SharedTextQt::FromBytes(bytes);
  EXPECT_EQ(SharedTextQt::ToBytes(text), bytes);
  SharedTextRelease(text);

  const QString chinese = QStringLiteral("地磅");
  char *gbk = SharedTextQt::FromString(chinese);
  EXPECT_EQ(SharedTextQt::ToBytes(gbk), QByteArray("\xB5\xD8\xB0\xF5"));
  EXPECT_EQ(SharedTextQt::ToString(gbk), chinese);
  SharedTextRelease(gbk);

  EXPECT_EQ(SharedTextQt::FromBytes(QByteArray()), nullptr);
  EXPECT_TRUE(SharedTextQt::ToString(nullptr).isEmpty());
  // A text handed to a caller of the exports is not silently changed.
  EXPECT_THROW(SharedTextQt::FromString(QStringLiteral("pass😀word")), Exception);
}

}  // namespace
