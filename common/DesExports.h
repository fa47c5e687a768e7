#ifndef VELMORA_COMMON_DESEXPORTS_H
#define VELMORA_COMMON_DESEXPORTS_H

/*
 * The plug-in's exported cipher functions, for callers outside it. Texts are in the shared
 * text format (platform/text/SharedText.h). The result variable receives a new text, which
 * the caller owns; the text it held before is released. A failure (a plaintext ending in a
 * zero byte, a non-hex character) is thrown as the C++ Exception with the cipher's message
 * and leaves the variable unchanged. The platform has one calling convention for these, the
 * standard C one.
 */

#ifdef __cplusplus
extern "C" {
#endif

void _EncryStrHex(char **result, const char *input, const char *key);
void _DecryStrHex(char **result, const char *input, const char *key);

#ifdef __cplusplus
}
#endif

#endif
