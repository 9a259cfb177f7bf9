/*
 * caskwell.h - the exports of the drive-command library (libcaskwell.so).
 *
 * Three drive commands used around image creation and burning. Each call loads
 * the drive-access manager ("WNASPI32.DLL", libwnaspi32.so) by itself (the one
 * the process has loaded already, else the one in the program's folder or on
 * the system library path), sends its commands, releases the manager and
 * returns a small integer. Only plain values cross: no memory, handle or
 * ownership is kept by the library after a call returns.
 *
 * The drive address is three integers whose low bytes are the host adapter,
 * the target and the logical unit.
 */
#ifndef QUILLON_CASKWELL_H
#define QUILLON_CASKWELL_H

#include <stdint.h>

#define CASKWELL_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Results of VerifData. */
#define CASKWELL_NO_DATA 0      /* no ISO 9660 volume descriptor at sector 16 */
#define CASKWELL_DATA 1         /* sector 16 carries the identifier CD001 */
#define CASKWELL_NO_MANAGER 2   /* the drive-access manager is not usable */

/* 0, 1 or 2 as above. */
CASKWELL_EXPORT int32_t VerifData(int32_t host_adapter, int32_t target, int32_t lun);

/* Rewrites the write parameters mode page (0x05): page byte 2 = write_byte,
 * page byte 3 = 0xC4, page byte 4 = block_type, page byte 50 = byte_58 (bytes
 * 10, 12 and 58 of the MODE SELECT data). 1 when both MODE SENSE(10) and MODE
 * SELECT(10) succeeded, 0 otherwise (also without a usable manager, when
 * nothing is sent). */
CASKWELL_EXPORT int32_t SetParameter(int32_t host_adapter, int32_t target, int32_t lun, int32_t write_byte, int32_t block_type,
                     int32_t byte_58);

/* SEND CUE SHEET of `length` bytes at `cue_sheet`; the CDB carries the size
 * bytes high, middle, low as given. 1 success, 0 the command failed (or the
 * arguments cannot be sent: no sheet, a length below 0 or above 65536), 2 the
 * manager is not usable. */
CASKWELL_EXPORT int32_t SendCueSheet(int32_t host_adapter, int32_t target, int32_t lun, const uint8_t *cue_sheet, int32_t high,
                     int32_t middle, int32_t low, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
