/* What the recording test manager keeps of each execute request. */
#ifndef QUILLON_RECORDING_MANAGER_H
#define QUILLON_RECORDING_MANAGER_H

#include <stdint.h>

#define RECORDING_MAX_DATA 4096

typedef struct Record {
    uint8_t host_adapter, target, lun, flags, sense_length, cdb_length;
    uint8_t cdb[16];
    uint32_t length;
    uint8_t data[RECORDING_MAX_DATA]; /* the bytes sent (data out) */
} Record;

#endif
