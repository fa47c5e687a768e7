// The exported cipher functions called as a caller outside the plug-in calls them: the
// built library loaded with dlopen, the functions found by name, shared-format texts.
#include "common/Des.h"
#include "platform/base/Exception.h"
#include "platform/text/SharedText.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using TCipherExport = void (*)(char **, const char *, const char *);

// Loads the library once for all tests of the suite and keeps the handle and both functions in
// static members. The texts passed in and out are reference counted, so each test also accounts
// for the references it holds.
class DesExportsTest : public testing::Test {
protected:
  // A failed ASSERT here only leaves this function, with the remaining pointers still null; SetUp
  // then stops the tests. The dlsym results are not checked until there either.
  static void SetUpTestSuite() {
    const char *folder = std::getenv("VELMORA_BIN_DIR");
    ASSERT_NE(folder, nullptr) << "VELMORA_BIN_DIR not set";
    const std::string path = std::string(folder) + "/libvelmora.so";
    FLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FLibrary, nullptr) << dlerror();
    FEncrypt = reinterpret_cast<TCipherExport>(dlsym(FLibrary, "_EncryStrHex"));
    FDecrypt = reinterpret_cast<TCipherExport>(dlsym(FLibrary, "_DecryStrHex"));
  }
  static void TearDownTestSuite() {
    if (FLibrary != nullptr) dlclose(FLibrary);
    FLibrary = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test calls a null function
  // pointer.
  void SetUp() override {
    ASSERT_NE(FEncrypt, nullptr);
    ASSERT_NE(FDecrypt, nullptr);
  }

  // Makes a counted text that the test owns and must give back with SharedTextRelease.
  static char *Text(const QByteArray &bytes) {
    return SharedTextAlloc(bytes.constData(), static_cast<int32_t>(bytes.size()));
  }
  // Takes the length from the text's header, so zero bytes inside do not cut it short.
  static QByteArray Bytes(const char *text) { return QByteArray(text, SharedTextLength(text)); }

  // Reads the header directly: the reference count lies eight bytes before the characters, the
  // length four bytes before, and a zero byte follows the text. A count of 1 means the caller
  // holds the only reference and must release it.
  static void ExpectWellFormed(const char *text, const QByteArray &bytes) {
    ASSERT_NE(text, nullptr);
    int32_t count = 0, length = 0;
    std::memcpy(&count, text - 8, 4);
    std::memcpy(&length, text - 4, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(QByteArray(text, length), bytes);
    EXPECT_EQ(text[length], '\0');
  }

  static inline void *FLibrary = nullptr;
  static inline TCipherExport FEncrypt = nullptr;
  static inline TCipherExport FDecrypt = nullptr;
};

TEST_F(DesExportsTest, EncryptsAndDecryptsSharedTexts) {
  const QByteArray key = QByteArray::fromHex("0123456789ABCDEF");
  char *input = Text("Now is t");
  // The storage holds the header as well as the eight characters, so it needs the alignment of the
  // header's integers.
  alignas(int32_t) char keyStorage[SHARED_TEXT_CONSTANT_SIZE(8)];
  char *keyText = SharedTextInitConstant(keyStorage, key.constData(), 8);

  // Must be null or a valid text before the call, because the export releases what the variable
  // held.
  char *hex = nullptr;
  FEncrypt(&hex, input, keyText);
  ExpectWellFormed(hex, "3FA40E8A984D4815");
  EXPECT_EQ(SharedTextRefCount(input), 1) << "input references must be given back";
  // A constant is marked by the count -1, which the call must leave alone; its storage is on the
  // stack and is never released.
  EXPECT_EQ(SharedTextRefCount(keyText), -1);

  char *plain = nullptr;
  FDecrypt(&plain, hex, keyText);
  ExpectWellFormed(plain, "Now is t");
  EXPECT_EQ(SharedTextRefCount(hex), 1);

  SharedTextRelease(plain);
  SharedTextRelease(hex);
  SharedTextRelease(input);
}

// The expected hex comes from calling EncryptToHex directly, so a difference points to the
// export's handling of shared texts. The last text is two GBK characters given as raw bytes.
TEST_F(DesExportsTest, ResultMatchesTheCipherForManyTexts) {
  char *key = Text("{5E1B1C2D-9A0F-4C3B}");
  for (const char *plain : {"a", "ftp.example.local", "21", "30", "/pictures", "\xCD\xBC\xC6\xAC"}) {
    SCOPED_TRACE(plain);
    char *input = Text(plain);
    char *hex = nullptr, *back = nullptr;
    FEncrypt(&hex, input, key);
    ExpectWellFormed(hex, EncryptToHex(QByteArray(plain), Bytes(key)));
    FDecrypt(&back, hex, key);
    ExpectWellFormed(back, plain);
    SharedTextRelease(back);
    SharedTextRelease(hex);
    SharedTextRelease(input);
  }
  SharedTextRelease(key);
}

TEST_F(DesExportsTest, ReleasesTheTextTheVariableHeld) {
  char *input = Text("user");
  char *previous = Text("old result");
  SharedTextAddRef(previous);  // our own reference keeps it readable after the call
  char *variable = previous;
  // A null key is the empty text; the comparison below uses an empty key for the same result.
  FEncrypt(&variable, input, nullptr);
  EXPECT_NE(variable, previous);
  // The count went from 1 to 2 with our reference, and the call gave up the one that `variable`
  // held.
  EXPECT_EQ(SharedTextRefCount(previous), 1);
  ExpectWellFormed(variable, EncryptToHex(QByteArray("user"), QByteArray()));

  // The empty text in, the empty text (null) out; the old result is let go.
  FEncrypt(&variable, nullptr, input);
  EXPECT_EQ(variable, nullptr);

  SharedTextRelease(previous);
  SharedTextRelease(input);
}

// A failing call must neither release nor replace the variable's text. `variable` and `held` share
// a single reference, so an early release would leave both dangling.
TEST_F(DesExportsTest, FailureLeavesTheVariableUnchanged) {
  char *key = Text("k");
  char *held = Text("kept");
  char *variable = held;

  // Only the last digit is bad, after seven good pairs.
  char *badHex = Text("0123456789ABCDEX");
  // The exception crosses the library boundary; the catch below works only while the type thrown
  // there matches this program's Exception.
  try {
    FDecrypt(&variable, badHex, key);
    ADD_FAILURE() << "no failure";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QLatin1String("Error: not a Hex String"));
  }
  EXPECT_EQ(variable, held);
  EXPECT_EQ(SharedTextRefCount(held), 1);
  // The input's reference must be back in order even though the call left by an exception.
  EXPECT_EQ(SharedTextRefCount(badHex), 1);

  char *zeroEnded = Text(QByteArray("abc\0", 4));
  try {
    FEncrypt(&variable, zeroEnded, key);
    ADD_FAILURE() << "no failure";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QLatin1String("Error: the last char is NULL char."));
  }
  EXPECT_EQ(variable, held);
  ExpectWellFormed(variable, "kept");

  SharedTextRelease(zeroEnded);
  SharedTextRelease(badHex);
  // Releases the one reference once; `variable` still points to the same text and must not be
  // released as well.
  SharedTextRelease(held);
  SharedTextRelease(key);
}

}  // namespace
