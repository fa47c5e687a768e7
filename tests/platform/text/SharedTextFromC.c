/* Compiled as C: the shared text header must serve C callers. */
#include "platform/text/SharedText.h"

#include <string.h>

int SharedTextRoundTripFromC(void) {
  char *text = SharedTextAlloc("abc", 3);
  if (text == NULL || SharedTextLength(text) != 3 || memcmp(text, "abc", 4) != 0) return 1;
  char *variable = NULL;
  SharedTextAssign(&variable, text);
  SharedTextAddRef(variable);
  if (SharedTextRefCount(variable) != 2) return 2;
  SharedTextRelease(variable);
  SharedTextAssign(&variable, NULL);
  return variable == NULL ? 0 : 3;
}
