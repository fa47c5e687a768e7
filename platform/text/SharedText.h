#ifndef VELMORA_PLATFORM_TEXT_SHAREDTEXT_H
#define VELMORA_PLATFORM_TEXT_SHAREDTEXT_H

/*
 * The length-prefixed text format shared by the host, the plug-in and the device
 * libraries. A text is a pointer to its first byte, or NULL for the empty text. Before the
 * first byte lie a 32-bit reference count and, right before the bytes, the 32-bit length;
 * a zero byte follows the last byte. A reference count of -1 marks a text that is never
 * freed (a constant); add-reference and release leave such a text alone.
 *
 * Every text is allocated and freed here, in velmora-core, so texts may pass between
 * modules and be released by whichever side holds the last reference.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SharedTextHeader {
  int32_t RefCount;
  int32_t Length;
} SharedTextHeader;

/* The largest length a text can have. */
#define SHARED_TEXT_MAX_LENGTH (INT32_MAX - (int32_t)sizeof(SharedTextHeader) - 1)

/* Bytes a constant text of `length` bytes needs (see SharedTextInitConstant). */
#define SHARED_TEXT_CONSTANT_SIZE(length) (sizeof(SharedTextHeader) + (size_t)(length) + 1)

/* A new text holding a copy of `length` bytes (uninitialised when `bytes` is NULL), with a
 * reference count of 1. NULL for length 0. For a positive length, NULL also means the
 * allocation failed or the length is out of range. */
char *SharedTextAlloc(const char *bytes, int32_t length);

/* Raises the reference count; nothing for NULL or a constant. Safe on any thread. */
void SharedTextAddRef(const char *text);

/* Lowers the reference count and frees the text when it reaches zero; nothing for NULL or
 * a constant. Safe on any thread. */
void SharedTextRelease(const char *text);

/* Stores `text` in `*variable` and releases what the variable held before. The variable
 * takes over the caller's reference to `text`. */
void SharedTextAssign(char **variable, char *text);

int32_t SharedTextLength(const char *text);   /* 0 for NULL */
int32_t SharedTextRefCount(const char *text); /* 0 for NULL, -1 for a constant */

/* Lays out a constant text of `length` bytes in caller storage of at least
 * SHARED_TEXT_CONSTANT_SIZE(length) bytes, aligned for int32_t; returns its text pointer
 * (NULL for length 0). */
char *SharedTextInitConstant(void *storage, const char *bytes, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
