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
 * program, or the settings are unusable; the library then keeps trying every second.
 * Called again, it re-reads the settings: the same settings keep the running port. */
__attribute__((visibility("default"))) bool OpenWeighCom(void);

/* Stores in *text the latest bytes received (enough for two frames; as upper-case
 * hexadecimal text, two characters a byte, when "Hex" is 1), leaving out bytes older than
 * two seconds, so a silent indicator or a failed port gives the empty text (NULL). The
 * text is a new shared text (platform/text/SharedText.h) owned by the caller; the text
 * *text held before is released. Never blocks on the port. */
__attribute__((visibility("default"))) void ReadComWeight(char **text);

#ifdef __cplusplus
}
#endif

#endif
