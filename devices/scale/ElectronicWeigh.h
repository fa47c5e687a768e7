#ifndef VELMORA_DEVICES_SCALE_ELECTRONICWEIGH_H
#define VELMORA_DEVICES_SCALE_ELECTRONICWEIGH_H

/*
 * The scale library: owns the weighing indicator's serial port and hands out the latest
 * raw text received from it. Its settings are section "SerialPort" of
 * <station folder>/Scan/ScanConfig.ini, the station folder being VELMORA_HOME when set,
 * else the folder of the running executable.
 *
 * Plain C calls (there is no stdcall on x86-64).
 */

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the settings and opens the port. False when the port is missing, held by another
 * program, or the settings are unusable (WeighComOpenError says which); the library then
 * keeps trying every second. Called again, it re-reads the settings: the same settings
 * keep the running port. */
__attribute__((visibility("default"))) bool OpenWeighCom(void);

/* Stores in *text the latest bytes received (enough for two frames; as upper-case
 * hexadecimal text, two characters a byte, when "Hex" is 1), leaving out bytes older than
 * two seconds, so a silent indicator or a failed port gives the empty text (NULL). The
 * text is a new shared text (platform/text/SharedText.h) owned by the caller; the text
 * *text held before is released. Never blocks on the port. */
__attribute__((visibility("default"))) void ReadComWeight(char **text);

/* Why the last OpenWeighCom returned false. */
enum {
  WEIGH_COM_OK = 0,               /* it opened */
  WEIGH_COM_NO_DEVICE = 1,        /* no "Device" set, or no such device */
  WEIGH_COM_BUSY = 2,             /* held by another program */
  WEIGH_COM_NOT_TERMINAL = 3,     /* the device is no serial port */
  WEIGH_COM_SETTINGS_REFUSED = 4, /* line settings it cannot use (a baud rate, data bits, ...) */
  WEIGH_COM_NO_ACCESS = 5,        /* no permission to open the device */
  WEIGH_COM_FAILED = 6            /* any other failure */
};

/* One of the WEIGH_COM_ codes for the last OpenWeighCom (WEIGH_COM_OK before the first).
 * When `detail` is not NULL, *detail receives the system's own words for it (a new shared
 * text owned by the caller, NULL when there are none; the text it held is released). */
__attribute__((visibility("default"))) int WeighComOpenError(char **detail);

/* 1 when ReadComWeight hands out hexadecimal text ("Hex" of section "SerialPort", else
 * "HEX" of section "ElectronicWeigh"), as read by the last OpenWeighCom; 0 otherwise. */
__attribute__((visibility("default"))) int WeighComHexFormat(void);

/* What the library has seen of the indicator's stream since the last OpenWeighCom. The
 * frame figures are counted only when [ElectronicWeigh] "Format" names a table format
 * (Framed = 1); ages are -1 before the first byte or frame. */
typedef struct WeighComStats {
  int Framed;
  unsigned long long Frames;         /* whole frames with a good checksum */
  unsigned long long ChecksumErrors; /* frames whose checksum was wrong */
  unsigned long long BadFrames;      /* frames with an unreadable field */
  unsigned long long SyncLosses;     /* a start mark not followed by a whole frame */
  unsigned long long SkippedBytes;   /* bytes outside any frame */
  double FramesPerSecond;            /* over the last two seconds */
  long long LastFrameAgeMs;
  long long LastByteAgeMs;
} WeighComStats;

__attribute__((visibility("default"))) void WeighComStatistics(WeighComStats *stats);

#ifdef __cplusplus
}
#endif

#endif
