/* Uses nothing but the video library's C interface: two channel logins to one device,
   a JPEG from each, live stream pictures from each, and a wrong password refused.
   Usage: video_c_client PORT USER PASSWORD FOLDER */

#include "VideoSdk.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Drives the library through a fixed sequence in main, where any failed check ends the program
   with exit code 1. Each stream gets its own TCounts, passed as the callback's user pointer;
   OnStream judges every delivery and adds to one of the three counters, while main polls the frame
   counts. The counters are atomic so that deliveries may come from another thread. */
typedef struct {
  atomic_int headers;
  atomic_int frames;
  atomic_int bad;
} TCounts;

static void OnStream(int32_t realHandle, uint32_t dataType, uint8_t *buffer, uint32_t size, void *user) {
  TCounts *counts = (TCounts *)user;
  (void)realHandle;
  /* A header counts only before the first picture, and pictures count only after exactly one
     header. A second header therefore makes every later picture bad. */
  if (dataType == VIDEO_STREAM_HEADER && atomic_load(&counts->frames) == 0)
    atomic_fetch_add(&counts->headers, 1);
  else if (dataType == VIDEO_STREAM_DATA && atomic_load(&counts->headers) == 1 && size > 4 &&
           buffer[0] == 0xFF && buffer[1] == 0xD8 && buffer[size - 2] == 0xFF && buffer[size - 1] == 0xD9)
    atomic_fetch_add(&counts->frames, 1);
  else
    atomic_fetch_add(&counts->bad, 1);
}

static int IsJpegFile(const char *path) {
  FILE *file = fopen(path, "rb");
  unsigned char head[2], tail[2];
  long size;
  int ok = 0;
  if (file == NULL)
    return 0;
  /* The tail is read last, so the file position then equals the file's size, which ftell returns
     below. */
  if (fread(head, 1, 2, file) == 2 && fseek(file, -2, SEEK_END) == 0 && fread(tail, 1, 2, file) == 2) {
    size = ftell(file);
    ok = size > 100 && head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
  }
  fclose(file);
  return ok;
}

static void Pause(long ms) {
  /* The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns. */
  struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&delay, NULL);
}

/* Returns from the enclosing function, skipping logout and cleanup. The condition holds the
   library calls themselves, so it must be evaluated exactly once in every build. */
#define CHECK(condition)                                                   \
  do {                                                                     \
    if (!(condition)) {                                                    \
      fprintf(stderr, "video_c_client: failed: %s (line %d)\n", #condition, __LINE__); \
      return 1;                                                            \
    }                                                                      \
  } while (0)

int main(int argc, char **argv) {
  TDeviceInfo info[2];
  TClientInfo client[2];
  TJpegParams params = {0, 1};
  TCounts counts[2];
  int32_t users[2], plays[2];
  char path[4096];
  uint16_t port;
  int i, waited;

  if (argc != 5) {
    fprintf(stderr, "usage: video_c_client PORT USER PASSWORD FOLDER\n");
    return 2;
  }
  port = (uint16_t)atoi(argv[1]);
  CHECK(NET_DVR_Init());
  CHECK(NET_DVR_Login_V30("127.0.0.1", port, argv[2], "not-the-password", &info[0]) == -1);
  for (i = 0; i < 2; ++i) {
    users[i] = NET_DVR_Login_V30("127.0.0.1", port, argv[2], argv[3], &info[i]);
    CHECK(users[i] >= 0);
  }
  CHECK(users[0] != users[1]);
  for (i = 0; i < 2; ++i) {
    snprintf(path, sizeof path, "%s/c_client_%d.jpg", argv[4], i + 1);
    CHECK(NET_DVR_CaptureJPEGPicture(users[i], i + 1, &params, path));
    CHECK(IsJpegFile(path));
  }
  for (i = 0; i < 2; ++i) {
    /* The counters are set before the play starts, since OnStream may run before
       NET_DVR_RealPlay_V30 returns. */
    atomic_init(&counts[i].headers, 0);
    atomic_init(&counts[i].frames, 0);
    atomic_init(&counts[i].bad, 0);
    client[i].channel = i + 1;
    client[i].linkMode = 0;
    client[i].playWindow = NULL;
    client[i].multicastAddress = NULL;
    plays[i] = NET_DVR_RealPlay_V30(users[i], &client[i], OnStream, &counts[i], true);
    CHECK(plays[i] >= 0);
  }
  /* Up to 500 pauses of 20 ms, about 10 s. Running out is no failure here; the frame check after
     the stop catches it. */
  for (waited = 0; waited < 10000; waited += 20) {
    if (atomic_load(&counts[0].frames) >= 5 && atomic_load(&counts[1].frames) >= 5)
      break;
    Pause(20);
  }
  for (i = 0; i < 2; ++i)
    CHECK(NET_DVR_StopRealPlay(plays[i]));
  for (i = 0; i < 2; ++i) {
    CHECK(atomic_load(&counts[i].headers) == 1);
    CHECK(atomic_load(&counts[i].frames) >= 5);
    CHECK(atomic_load(&counts[i].bad) == 0);
    CHECK(NET_DVR_Logout_V30(users[i]));
  }
  CHECK(NET_DVR_Cleanup());
  printf("video_c_client: two logins, two pictures, %d and %d stream pictures\n", atomic_load(&counts[0].frames),
         atomic_load(&counts[1].frames));
  return 0;
}
