/*
 * aspi.h - request blocks of the Quillon drive-access manager (libwnaspi32.so).
 *
 * The manager exports two C entry points:
 *
 *   uint32_t GetASPI32SupportInfo(void);
 *       Bits 8..15: manager status (ASPI_STATUS_COMPLETE = 1 when usable).
 *       Bits 0..7:  number of host adapters (real SCSI generic hosts first,
 *                   then one adapter for the virtual drives when any are set).
 *
 *   uint32_t SendASPI32Command(void *request);
 *       `request` points at one of the three blocks below, chosen by its first
 *       byte. The return value is the block's status at return (it may still be
 *       ASPI_STATUS_PENDING for an asynchronous execute request). An unknown
 *       first byte ends with ASPI_STATUS_INVALID_COMMAND in the second byte.
 *
 * Both entry points may be called from any thread. The host adapter inquiry
 * and the device type query are complete when the call returns.
 *
 * Blocks are zero-filled by the caller before use. Multi-byte fields of the
 * blocks are in host byte order (the CDB and the data keep SCSI's big-endian
 * order); the layout is that of a plain C struct on x86-64/aarch64 Linux
 * (natural alignment): AspiHostAdapterInquiry is 60 bytes, AspiDeviceTypeQuery
 * 12, AspiExecuteCommand 96 with `buffer` at offset 16, `timeout_ms` at 28,
 * `completion_event` at 32, `cdb` at 64 and `sense` at 80.
 *
 * Completion of an execute request: the manager stores the final status byte
 * last, with release ordering; a caller that polls reads it with acquire
 * ordering, e.g. __atomic_load_n(&req->status, __ATOMIC_ACQUIRE). When the
 * flag ASPI_FLAG_EVENT_NOTIFY is set and `completion_event` is not 0, the
 * manager then signals that event: `completion_event` is an eventfd(2)
 * descriptor and the manager writes the 8-byte value 1 to it. Descriptor 0
 * (standard input) is never an event, so 0 means "no event". The manager
 * keeps its own reference to the event from the moment the request is sent,
 * so the caller may close the event as soon as it sees the final status.
 *
 * An execute request whose flag byte names no direction (neither
 * ASPI_FLAG_DATA_IN nor ASPI_FLAG_DATA_OUT) but carries a buffer takes its
 * direction from the command: commands that send data to the device (WRITE,
 * MODE SELECT, SEND CUE SHEET, ...) are sent as data out, every other command
 * as data in. A command that has no data phase (TEST UNIT READY, START STOP
 * UNIT, BLANK, SET CD SPEED, SYNCHRONIZE CACHE, CLOSE TRACK/SESSION, the PLAY,
 * PAUSE/RESUME and STOP PLAY/SCAN commands, ...) moves no data even when a
 * direction flag and a buffer are given. Both direction flags at once is an
 * invalid request.
 *
 * Environment, read once by the first call of either entry point:
 *   QUILLON_VIRTUAL_DRIVES  the virtual drives (';'-separated list, e.g.
 *                           "cue:/p/disc.cue,speed=8;blank:cdrw"); entry N of
 *                           the list (counting from 0) is target N % 8, LUN
 *                           N / 8 of the virtual adapter; at most 64 drives
 *                           (so the ninth drive, 0:0:1, comes second in a
 *                           scan by target, then LUN). An entry whose disc
 *                           image cannot be used is a drive without a disc
 *                           (NOT READY, MEDIUM NOT PRESENT); an entry of an
 *                           unknown kind leaves its address empty. Either way
 *                           why is printed once on standard error as
 *                           "quillon: virtual drive N: <reason>".
 *   QUILLON_REAL_DRIVES     "0" hides the SCSI generic devices of the machine,
 *                           so the virtual adapter is adapter 0 (for tests).
 */
#ifndef QUILLON_ASPI_H
#define QUILLON_ASPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Request codes (first byte of every block). */
#define ASPI_CMD_HOST_ADAPTER_INQUIRY 0x00
#define ASPI_CMD_GET_DEVICE_TYPE 0x01
#define ASPI_CMD_EXECUTE_SCSI 0x02
#define ASPI_CMD_GET_DEVICE_KEY 0x40 /* this manager's own: AspiDeviceKeyQuery */

/* Status byte of a block, and status of GetASPI32SupportInfo (bits 8..15).
 * Only ASPI_STATUS_COMPLETE means success. */
#define ASPI_STATUS_PENDING 0x00  /* the execute request is still running */
#define ASPI_STATUS_COMPLETE 0x01 /* done without error */
#define ASPI_STATUS_ABORTED 0x02  /* never run: the manager was shutting down */
#define ASPI_STATUS_ERROR 0x04    /* the command failed: target_status (with sense) or adapter_status says why */
#define ASPI_STATUS_INVALID_COMMAND 0x80 /* unknown request code (first byte) */
#define ASPI_STATUS_INVALID_ADAPTER 0x81 /* host adapter number out of range */
#define ASPI_STATUS_NO_DEVICE 0x82       /* no device at that target and LUN */
#define ASPI_STATUS_INVALID_REQUEST 0xE0 /* bad block contents (lengths, buffer, flags) */
#define ASPI_STATUS_TIMEOUT 0xE5         /* the device did not answer within timeout_ms */
/* Statuses of GetASPI32SupportInfo that say the manager cannot be used (this
 * manager never reports them; the program has a message for each). */
#define ASPI_STATUS_OLD_MANAGER 0xE1  /* 225 */
#define ASPI_STATUS_NO_REAL_MODE 0xE2 /* 226 */
#define ASPI_STATUS_NO_MANAGER 0xE3   /* 227 */

/* Flag byte of an execute request. */
#define ASPI_FLAG_POSTING 0x01      /* accepted and ignored: there is no post procedure */
#define ASPI_FLAG_DATA_IN 0x08      /* data move from the device into `buffer` */
#define ASPI_FLAG_DATA_OUT 0x10     /* data move from `buffer` to the device */
#define ASPI_FLAG_EVENT_NOTIFY 0x40 /* signal `completion_event` at completion */

/* Adapter status of an execute request (`adapter_status`). */
#define ASPI_HOST_STATUS_OK 0x00
#define ASPI_HOST_STATUS_TIMEOUT 0x09           /* the command timed out */
#define ASPI_HOST_STATUS_BUS_RESET 0x0E         /* the device or bus was reset */
#define ASPI_HOST_STATUS_SELECTION_TIMEOUT 0x11 /* the device did not answer / is gone */
#define ASPI_HOST_STATUS_NO_ACCESS 0x20         /* the device node may not be opened (permissions) */
#define ASPI_HOST_STATUS_TRANSPORT_ERROR 0x21   /* any other failure of the transport */

#define ASPI_SENSE_LENGTH 14
#define ASPI_MAX_TRANSFER 65536 /* largest data buffer of one execute request */

/* Peripheral device types reported by the device type query. */
#define ASPI_DEVICE_TYPE_DISK 0x00
#define ASPI_DEVICE_TYPE_CDROM 0x05
#define ASPI_DEVICE_TYPE_UNKNOWN 0x1F

/* Code 0: host adapter inquiry. Adapter 0 can always be inquired: with no
 * adapter at all it completes with adapter_count 0. */
typedef struct AspiHostAdapterInquiry {
    uint8_t command;      /* ASPI_CMD_HOST_ADAPTER_INQUIRY */
    uint8_t status;       /* out */
    uint8_t host_adapter; /* in: adapter number */
    uint8_t flags;        /* 0 */
    uint32_t reserved0;
    uint8_t adapter_count;  /* out: number of host adapters */
    uint8_t host_target_id; /* out: 0xFF: the adapter has no target id of its own */
    char manager_id[16];    /* out: "QUILLON SG ASPI" blank padded */
    char adapter_id[16];    /* out: e.g. "sg host 1" or "virtual", blank padded */
    uint8_t adapter_unique[16]; /* out: byte 3 targets per adapter (8), bytes 4..7
                                   largest transfer (little-endian) */
    uint16_t reserved1;
} AspiHostAdapterInquiry;

/* Code 1: device type query. An address without a device ends with
 * ASPI_STATUS_NO_DEVICE, an adapter number out of range with
 * ASPI_STATUS_INVALID_ADAPTER. */
typedef struct AspiDeviceTypeQuery {
    uint8_t command; /* ASPI_CMD_GET_DEVICE_TYPE */
    uint8_t status;  /* out: ASPI_STATUS_COMPLETE when a device is there */
    uint8_t host_adapter;
    uint8_t flags;
    uint32_t reserved0;
    uint8_t target;
    uint8_t lun;
    uint8_t device_type; /* out: peripheral device type (5 = CD/DVD) */
    uint8_t reserved1;
} AspiDeviceTypeQuery;

/* Code 2: execute one SCSI command (CDB) on a device. Ends with
 * ASPI_STATUS_COMPLETE, ASPI_STATUS_ERROR (target_status 2 = CHECK CONDITION
 * with `sense` filled up to sense_length bytes, or adapter_status non-zero),
 * ASPI_STATUS_TIMEOUT, ASPI_STATUS_INVALID_REQUEST (cdb_length not 6/10/12/16,
 * buffer_length above ASPI_MAX_TRANSFER, no buffer for a non-zero length, both
 * direction flags), ASPI_STATUS_INVALID_ADAPTER or ASPI_STATUS_NO_DEVICE. */
typedef struct AspiExecuteCommand {
    uint8_t command; /* ASPI_CMD_EXECUTE_SCSI */
    uint8_t status;  /* out: 0 pending, 1 done without error, else failure */
    uint8_t host_adapter;
    uint8_t flags; /* ASPI_FLAG_* */
    uint32_t reserved0;
    uint8_t target;
    uint8_t lun;
    uint16_t reserved1;
    uint32_t buffer_length; /* bytes in `buffer`, at most ASPI_MAX_TRANSFER */
    uint8_t *buffer;
    uint8_t sense_length;   /* bytes of `sense` the caller wants; more than ASPI_SENSE_LENGTH counts as that */
    uint8_t cdb_length;     /* 6, 10, 12 or 16 */
    uint8_t adapter_status; /* out: ASPI_HOST_STATUS_* (0 when the command reached the device) */
    uint8_t target_status;  /* out: SCSI status (0 good, 2 check condition) */
    uint32_t timeout_ms;    /* 0: the manager's default (60 s) */
    int64_t completion_event; /* eventfd signalled at completion (see above), 0 = none */
    void *reserved2;
    uint8_t reserved3[16];
    uint8_t cdb[16];
    /* out, on CHECK CONDITION: fixed-format sense data (byte 2 sense key, 12 ASC,
     * 13 ASCQ), the first sense_length bytes only; the last 2 bytes are never written. */
    uint8_t sense[ASPI_SENSE_LENGTH + 2];
} AspiExecuteCommand;

/* Code 0x40 (this manager's own request): a text naming the device itself
 * rather than its place in the adapter table, the same in every process that
 * reaches the device, whatever other devices come before it. Programs that
 * must not use one device at the same time key their locks by it. A real
 * drive is named by the device number of its SCSI generic node
 * ("sg:21:3"), a virtual drive by its image file ("image:" and the file's
 * canonical path; a blank's image= path), a virtual drive that no other
 * process can reach (a blank without image=, an empty drive, a DVD) by the
 * process and the drive ("process:1234:2"). Ends like the device type query;
 * a manager that does not know the request ends it with
 * ASPI_STATUS_INVALID_COMMAND, and the caller falls back to the address. */
typedef struct AspiDeviceKeyQuery {
    uint8_t command; /* ASPI_CMD_GET_DEVICE_KEY */
    uint8_t status;  /* out */
    uint8_t host_adapter;
    uint8_t flags;
    uint32_t reserved0;
    uint8_t target;
    uint8_t lun;
    uint16_t reserved1;
    char key[244]; /* out: zero-terminated (cut to 243 bytes) */
} AspiDeviceKeyQuery;

uint32_t GetASPI32SupportInfo(void);
uint32_t SendASPI32Command(void *request);

typedef uint32_t (*GetASPI32SupportInfoFn)(void);
typedef uint32_t (*SendASPI32CommandFn)(void *request);

#ifdef __cplusplus
}
#endif

#endif
