#include "common/DesExports.h"

#include "common/Des.h"
#include "platform/base/Exception.h"
#include "platform/text/SharedText.h"
#include "platform/text/SharedTextQt.h"

namespace {

// Holds a reference to an argument text for the length of the call, so a caller on
// another thread releasing its own reference cannot free it underneath.
class TTextArgument {
public:
  explicit TTextArgument(const char *text) : FText(text) { SharedTextAddRef(FText); }
  ~TTextArgument() { SharedTextRelease(FText); }
  TTextArgument(const TTextArgument &) = delete;
  TTextArgument &operator=(const TTextArgument &) = delete;

  QByteArray Bytes() const { return SharedTextQt::ToBytes(FText); }

private:
  const char *FText;
};

template <typename TCipher>
void CallCipher(char **result, const char *input, const char *key, TCipher cipher) {
  if (result == nullptr) throw Exception(QStringLiteral("Error: no result variable"));
  const TTextArgument inputText(input), keyText(key);
  // Everything that can fail happens before the variable is touched.
  char *text = SharedTextQt::FromBytes(cipher(inputText.Bytes(), keyText.Bytes()));
  SharedTextAssign(result, text);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void _EncryStrHex(char **result,
                                                                     const char *input,
                                                                     const char *key) {
  CallCipher(result, input, key, [](const QByteArray &plain, const QByteArray &keyText) {
    return EncryptToHex(plain, keyText);
  });
}

extern "C" __attribute__((visibility("default"))) void _DecryStrHex(char **result,
                                                                     const char *input,
                                                                     const char *key) {
  CallCipher(result, input, key, [](const QByteArray &hex, const QByteArray &keyText) {
    return DecryptFromHex(hex, keyText);
  });
}
