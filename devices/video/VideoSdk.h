#ifndef VELMORA_VIDEO_SDK_H
#define VELMORA_VIDEO_SDK_H

/* The network video device and its stream player, as a plain C interface.
   A device is reached over HTTP at http://ADDRESS:PORT (Basic or Digest authentication);
   its request paths come from "VideoDevice.ini" in the station folder. Handles and ports
   are >= 0; -1 means none. On x86-64 the pointers in TClientInfo are 64 bits wide. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct { uint8_t reserved[80]; } TDeviceInfo;                      /* filled at login, never read */
typedef struct { int32_t channel; int32_t linkMode; void *playWindow; const char *multicastAddress; } TClientInfo;
typedef struct { uint16_t pictureSize; uint16_t pictureQuality; } TJpegParams;
/* One picture of NET_DVR_CaptureJPEGPictures; platePath null or the plate to ask for with it
   (timeout, answer, answerSize and *answerLength as for NET_DVR_CaptureJPEGPictureWithPlate). */
typedef struct {
  int32_t userId; int32_t channel; const char *path;
  const char *platePath; uint32_t plateTimeoutMs; char *plateAnswer; uint32_t plateAnswerSize; uint32_t plateLength;
  bool written;
} TJpegCapture;
typedef void (*TStreamCallback)(int32_t realHandle, uint32_t dataType, uint8_t *buffer, uint32_t size, void *user);

/* Data types passed to a TStreamCallback. */
#define VIDEO_STREAM_HEADER 1u /* first block of a stream: hand it to PlayM4_OpenStream */
#define VIDEO_STREAM_DATA 2u   /* one complete JPEG picture */

bool    NET_DVR_Init(void);
bool    NET_DVR_Cleanup(void);
int32_t NET_DVR_Login_V30(const char *address, uint16_t port, const char *user, const char *password, TDeviceInfo *info);
bool    NET_DVR_Logout_V30(int32_t userId);
int32_t NET_DVR_RealPlay_V30(int32_t userId, TClientInfo *client, TStreamCallback callback, void *user, bool blocked);
bool    NET_DVR_StopRealPlay(int32_t realHandle);
bool    NET_DVR_CaptureJPEGPicture(int32_t userId, int32_t channel, TJpegParams *params, const char *path);
/* NET_DVR_CaptureJPEGPicture, then at once, on the same connection, the device's answer to
   platePath (a plate-reading camera's plate of the picture just taken), waited for at most
   timeoutMs. Its body goes into answer: at most answerSize bytes, *answerLength its length, 0
   when the device gave none or no picture was taken. The result is the picture's. */
bool    NET_DVR_CaptureJPEGPictureWithPlate(int32_t userId, int32_t channel, TJpegParams *params, const char *path,
                                            const char *platePath, uint32_t timeoutMs, char *answer,
                                            uint32_t answerSize, uint32_t *answerLength);
/* Captures every picture of the list at once, each as NET_DVR_CaptureJPEGPicture does and
   within the same time limit, on the calling thread; returns when all are done, with
   written set on each that was, and each plate asked for (as NET_DVR_CaptureJPEGPictureWithPlate
   does) once the pictures are in. True if every picture was written. */
bool    NET_DVR_CaptureJPEGPictures(TJpegCapture *captures, uint32_t count, TJpegParams *params);

/* Stream player. Stream open modes. */
#define PLAYER_STREAM_REALTIME 0
#define PLAYER_STREAM_FILE 1

bool PlayM4_GetPort(int32_t *port);
bool PlayM4_FreePort(int32_t port);
bool PlayM4_SetStreamOpenMode(int32_t port, uint32_t mode);
bool PlayM4_OpenStream(int32_t port, uint8_t *header, uint32_t headerSize, uint32_t bufferPoolSize);
bool PlayM4_CloseStream(int32_t port);
/* window: the QWidget * the pictures are drawn into; it must outlive PlayM4_Stop. Null decodes nothing. */
bool PlayM4_Play(int32_t port, void *window);
bool PlayM4_Stop(int32_t port);
bool PlayM4_InputData(int32_t port, uint8_t *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
