/*
 * A drive-access manager for tests of the drive-command library: it records
 * every execute request (address, flags, CDB, the data sent) and answers from
 * a small script set by the test: per operation code the final status and the
 * bytes a data-in command returns. Built with the shared-object name
 * libwnaspi32.so, so that the library finds it as the manager the process has
 * loaded.
 */
#include <string.h>

#include "tests/drivecmd/recording_manager.h"
#include "wnaspi32/aspi.h"

#define EXPORT __attribute__((visibility("default")))
#define MAX_RECORDS 16
#define MAX_DATA RECORDING_MAX_DATA



typedef struct Answer {
    int set;
    uint8_t status;
    uint32_t length;
    uint8_t data[MAX_DATA];
} Answer;

static Record records[MAX_RECORDS];
static int record_count;
static Answer answers[256];
static uint32_t support_status = ASPI_STATUS_COMPLETE;

EXPORT void recording_reset(void) {
    record_count = 0;
    memset(answers, 0, sizeof answers);
    support_status = ASPI_STATUS_COMPLETE;
}

EXPORT void recording_set_support_status(uint32_t status) { support_status = status; }

/* Commands with operation code `opcode` end with `status`; a data-in command
 * gets `data` (at most 4096 bytes) copied to the start of its buffer. */
EXPORT void recording_answer(uint8_t opcode, uint8_t status, const uint8_t *data, uint32_t length) {
    Answer *a = &answers[opcode];
    a->set = 1;
    a->status = status;
    a->length = length > MAX_DATA ? MAX_DATA : length;
    if (data && a->length) memcpy(a->data, data, a->length);
}

EXPORT int recording_count(void) { return record_count; }

EXPORT const Record *recording_get(int i) { return i >= 0 && i < record_count ? &records[i] : 0; }

EXPORT uint32_t GetASPI32SupportInfo(void) { return support_status << 8 | 1; }

EXPORT uint32_t SendASPI32Command(void *request) {
    uint8_t *bytes = (uint8_t *)request;
    uint8_t status = ASPI_STATUS_INVALID_ADAPTER;
    if (bytes[0] == ASPI_CMD_EXECUTE_SCSI) {
        AspiExecuteCommand *e = (AspiExecuteCommand *)request;
        if (record_count < MAX_RECORDS) {
            Record *r = &records[record_count++];
            r->host_adapter = e->host_adapter;
            r->target = e->target;
            r->lun = e->lun;
            r->flags = e->flags;
            r->sense_length = e->sense_length;
            r->cdb_length = e->cdb_length;
            memcpy(r->cdb, e->cdb, 16);
            r->length = e->buffer_length;
            if (e->flags & ASPI_FLAG_DATA_OUT)
                memcpy(r->data, e->buffer, e->buffer_length < MAX_DATA ? e->buffer_length : MAX_DATA);
        }
        const Answer *a = &answers[e->cdb[0]];
        status = a->set ? a->status : ASPI_STATUS_COMPLETE;
        if (status == ASPI_STATUS_COMPLETE && (e->flags & ASPI_FLAG_DATA_IN) && a->set)
            memcpy(e->buffer, a->data, a->length < e->buffer_length ? a->length : e->buffer_length);
    }
    __atomic_store_n(&bytes[1], status, __ATOMIC_RELEASE);
    return status;
}
