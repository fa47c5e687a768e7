/* An outside caller in plain C: loads the plug-in, builds shared-format texts, and
 * encrypts and decrypts through the exported functions. Exit status 0 on success. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*CipherExport)(char **, const char *, const char *);
typedef void (*ReleaseText)(const char *);

/* A constant text (reference count -1) laid out by hand, as a caller's literal would be. */
struct ConstantText {
  int32_t RefCount;
  int32_t Length;
  char Bytes[64];
};

static char *MakeConstant(struct ConstantText *storage, const char *bytes, int32_t length) {
  storage->RefCount = -1;
  storage->Length = length;
  memcpy(storage->Bytes, bytes, (size_t)length);
  storage->Bytes[length] = '\0';
  return storage->Bytes;
}

static int32_t LengthOf(const char *text) {
  int32_t length;
  if (text == NULL) return 0;
  memcpy(&length, text - 4, 4);
  return length;
}

int main(void) {
  const char *folder = getenv("VELMORA_BIN_DIR");
  char path[4096];
  if (folder == NULL) {
    fprintf(stderr, "VELMORA_BIN_DIR not set\n");
    return 1;
  }
  snprintf(path, sizeof path, "%s/libvelmora.so", folder);
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  CipherExport encrypt = (CipherExport)dlsym(library, "_EncryStrHex");
  CipherExport decrypt = (CipherExport)dlsym(library, "_DecryStrHex");
  ReleaseText release = (ReleaseText)dlsym(library, "SharedTextRelease");
  if (encrypt == NULL || decrypt == NULL || release == NULL) {
    fprintf(stderr, "missing export\n");
    return 1;
  }

  struct ConstantText plainStorage, keyStorage;
  const char key[8] = {0x01, 0x23, 0x45, 0x67, (char)0x89, (char)0xAB, (char)0xCD, (char)0xEF};
  char *plain = MakeConstant(&plainStorage, "Now is the time for all ", 24);
  char *keyText = MakeConstant(&keyStorage, key, 8);

  char *hex = NULL;
  encrypt(&hex, plain, keyText);
  const char *expected = "3FA40E8A984D4815" "6A271787AB8883F9" "893D51EC4B563B53";
  if (LengthOf(hex) != 48 || memcmp(hex, expected, 48) != 0 || hex[48] != '\0') {
    fprintf(stderr, "encrypt gave %s\n", hex ? hex : "(empty)");
    return 2;
  }

  char *back = NULL;
  decrypt(&back, hex, keyText);
  if (LengthOf(back) != 24 || memcmp(back, plain, 24) != 0) {
    fprintf(stderr, "decrypt gave %s\n", back ? back : "(empty)");
    return 3;
  }

  /* The variable's previous text is released by the next call. */
  decrypt(&back, hex, keyText);
  if (LengthOf(back) != 24) return 4;

  release(back);
  release(hex);
  dlclose(library);
  printf("ok\n");
  return 0;
}
