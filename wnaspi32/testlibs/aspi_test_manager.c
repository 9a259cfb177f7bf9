/*
 * Small drive-access managers for tests of the program's start-up, built in
 * three variants from this one file (never shipped in the application folder):
 *
 *   libaspi_no_send.so     GetASPI32SupportInfo only (status 1, no adapters)
 *   libaspi_no_support.so  SendASPI32Command only
 *   libaspi_status.so      both; the status of GetASPI32SupportInfo is the
 *                          number in QUILLON_TEST_ASPI_STATUS (decimal, or hex
 *                          with 0x), 1 when it is unset or not a number
 *
 * Their SendASPI32Command knows no adapter: a host adapter inquiry of adapter 0
 * completes with adapter count 0, every other request ends with
 * ASPI_STATUS_INVALID_ADAPTER.
 */
#include <stdlib.h>
#include <string.h>

#include "wnaspi32/aspi.h"

#if defined(ASPI_TEST_WITH_SUPPORT)
static uint32_t support_status(void) {
#if defined(ASPI_TEST_STATUS_FROM_ENV)
    const char *text = getenv("QUILLON_TEST_ASPI_STATUS");
    if (text && *text) {
        char *end = NULL;
        unsigned long value = strtoul(text, &end, 0);
        if (end && *end == '\0') return (uint32_t)(value & 0xFF);
    }
#endif
    return ASPI_STATUS_COMPLETE;
}

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) {
    return support_status() << 8;
}
#endif

#if defined(ASPI_TEST_WITH_SEND)
__attribute__((visibility("default"))) uint32_t SendASPI32Command(void *request) {
    uint8_t *bytes = (uint8_t *)request;
    uint8_t status = ASPI_STATUS_INVALID_ADAPTER;
    if (!bytes) return ASPI_STATUS_INVALID_REQUEST;
    if (bytes[0] == ASPI_CMD_HOST_ADAPTER_INQUIRY) {
        AspiHostAdapterInquiry *inquiry = (AspiHostAdapterInquiry *)request;
        inquiry->adapter_count = 0;
        if (inquiry->host_adapter == 0) {
            memcpy(inquiry->manager_id, "QUILLON TEST    ", 16);
            status = ASPI_STATUS_COMPLETE;
        }
    } else if (bytes[0] != ASPI_CMD_GET_DEVICE_TYPE && bytes[0] != ASPI_CMD_EXECUTE_SCSI) {
        status = ASPI_STATUS_INVALID_COMMAND;
    }
    __atomic_store_n(&bytes[1], status, __ATOMIC_RELEASE);
    return status;
}
#endif
