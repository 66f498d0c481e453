/*
 * tessaly.h - the printer command protocol of the Lumetta family, as plain C functions.
 *
 * libtessaly.so exports the fifteen TR functions below with undecorated C names; a program
 * may link it or bind the names at run time (dlopen + dlsym) and call them through pointers
 * of the types declared here (for example decltype(&TRSendFileEx) in C++).
 *
 * Conventions
 *  - One printer port per process. TRInitPrinter opens it; every later command addresses the
 *    printer opened last. There is no close: the port stays open until the process ends.
 *  - Every function except the support checks returns one of the TR_* result codes below.
 *    Nothing raises and nothing is logged; nothing is printed unless SENDORA_DEBUG=1 is set,
 *    when the debug trace says on standard error why a port or queue was not used.
 *  - Time-outs are 32-bit unsigned milliseconds measured with a monotonic 32-bit millisecond
 *    tick counter; its wrap-around (every 49.7 days) does no harm.
 *  - Every buffer belongs to the caller and is only borrowed for the duration of the call.
 *    The library keeps no pointer after it returns and allocates nothing the caller sees.
 *  - Sizes and counts are 32-bit unsigned; numbers on the wire are little-endian.
 *  - Threads: the library has no lock. Commands (everything except the support checks) must
 *    not overlap; the caller serialises them. A progress callback runs on the calling thread,
 *    inside the TR call. The support checks may run on any thread at any time.
 *  - Before a successful TRInitPrinter every command returns TR_ERR_NOT_INIT and touches
 *    neither the port nor any buffer.
 *  - A required pointer that is null is refused before anything reaches the port: with
 *    TR_ERR_WRITE when it is something to send, TR_ERR_READ when it is somewhere to store.
 */
#ifndef TESSALY_H
#define TESSALY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TESSALY_API __attribute__((visibility("default")))
#else
#define TESSALY_API
#endif

/* Driver result codes. */
enum {
    TR_OK = 0,           /* done */
    TR_ERR_OPEN = 1,     /* TRInitPrinter only: the port to the named printer failed to open */
    TR_ERR_NOT_INIT = 2, /* no printer has been opened in this process; nothing was sent */
    TR_ERR_WRITE = 3,    /* a write failed or was short (TRCmdModeChange: reply missing or short) */
    TR_ERR_READ = 4,     /* a read failed or returned fewer bytes than asked */
    TR_ERR_TIMEOUT = 5,  /* the caller's time budget ran out, or a file transfer failed to begin */
    TR_COUNT_READY = 6,  /* file list, first call: the entry count is stored, entries follow */
    TR_ERR_PRINTER = 7,  /* the printer's StatusReply carried an ackFlag other than 1 */
    TR_CANCELLED = 8     /* the progress callback asked to stop */
};

/*
 * The 32-byte block a printer sends in answer to status, delete, mode change and each step of
 * a file transfer. Multi-byte fields are little-endian byte arrays, so the layout is the wire
 * layout on every host; use TRStatusProductId and TRStatusWindowSize to read them. Bytes not
 * named here are passed through untouched.
 */
typedef struct StatusReply {
    uint8_t replyType;     /* byte 0: 0x81 in a status reply */
    uint8_t replyLength;   /* byte 1: 0x20, the reply length 32 */
    uint8_t makerCode;     /* byte 2: 0x56 */
    uint8_t productId[2];  /* bytes 3..4: 16-bit product id of the printer model */
    uint8_t reserved5[13]; /* bytes 5..17 */
    uint8_t ackFlag;       /* byte 18: 1 when the request was accepted */
    uint8_t reserved19[5]; /* bytes 19..23 */
    uint8_t windowSize[4]; /* bytes 24..27: data bytes the printer takes or gives next */
    uint8_t reserved28[4]; /* bytes 28..31 */
} StatusReply;

#define TR_STATUS_REPLY_SIZE 32u

#ifdef __cplusplus
static_assert(sizeof(StatusReply) == 32, "StatusReply is 32 bytes");
static_assert(offsetof(StatusReply, ackFlag) == 18, "ackFlag is byte 18");
static_assert(offsetof(StatusReply, windowSize) == 24, "windowSize is bytes 24..27");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(StatusReply) == 32, "StatusReply is 32 bytes");
_Static_assert(offsetof(StatusReply, ackFlag) == 18, "ackFlag is byte 18");
_Static_assert(offsetof(StatusReply, windowSize) == 24, "windowSize is bytes 24..27");
#endif

/* The product id of a reply (bytes 3..4). */
static inline uint16_t TRStatusProductId(const StatusReply* reply) {
    return (uint16_t)(reply->productId[0] | (reply->productId[1] << 8));
}

/* The window size of a reply (bytes 24..27). */
static inline uint32_t TRStatusWindowSize(const StatusReply* reply) {
    return (uint32_t)reply->windowSize[0] | ((uint32_t)reply->windowSize[1] << 8) |
           ((uint32_t)reply->windowSize[2] << 16) | ((uint32_t)reply->windowSize[3] << 24);
}

/*
 * Progress callback of the file transfers: called with the percentage done, 0 to 100
 * (floor(bytes moved * 100 / size)). Return 0 to stop the transfer (the call then returns
 * TR_CANCELLED), anything else to go on. Runs on the calling thread, inside the TR call.
 */
typedef int32_t (*TrProgressCallback)(uint32_t percent);

/* ---- Opening and short commands ------------------------------------------------------- */

/*
 * Opens the port of the printer queue printerName (UTF-8, at most 259 bytes) and makes it the
 * printer every later command addresses. portInfo is handed unchanged to the port library
 * (Sendora passes a zeroed 10-byte area and reads nothing back); it may be null.
 *
 * The name is stored before the port is opened, so a failed open still leaves it as the name
 * later file transfers begin with; the previously opened port, if any, stays in use.
 * Returns TR_OK, or TR_ERR_OPEN when the port failed to open. A null name or one longer than
 * 259 bytes is refused with TR_ERR_OPEN and changes nothing.
 */
TESSALY_API int32_t TRInitPrinter(const char* printerName, void* portInfo);

/*
 * Closes the port TRInitPrinter opened, so the printer is free for another host, and leaves
 * no printer opened: every command answers TR_ERR_NOT_INIT until the next TRInitPrinter.
 * Beyond the classic set of entries: a program that is done with its printer (Sendora's
 * start-up connection, before its workers connect on their own) calls it. Returns TR_OK.
 */
TESSALY_API int32_t TRClosePrinter(void);

/*
 * Sends the initialise command (1B 69 46 49); no reply is read.
 * Returns TR_OK, TR_ERR_NOT_INIT or TR_ERR_WRITE.
 */
TESSALY_API int32_t TRCmdInit(uint32_t timeoutMs);

/*
 * Sends the status command (1B 69 46 53) and reads the printer's 32-byte StatusReply into
 * *reply within the time left of timeoutMs. The reply is not interpreted.
 * Returns TR_OK, TR_ERR_NOT_INIT, TR_ERR_WRITE, TR_ERR_TIMEOUT (the write used up the whole
 * time-out; nothing was read) or TR_ERR_READ (missing or short reply; *reply then holds the
 * bytes that did arrive). A null reply gives TR_ERR_READ.
 */
TESSALY_API int32_t TRGetStatus(StatusReply* reply, uint32_t timeoutMs);

/*
 * Sends the mode-change command (1B 69 46 4D) and collects a 32-byte reply, which may arrive
 * in pieces, until timeoutMs has passed (each read waits up to 2000 ms, so the call may return
 * up to 2000 ms after the time-out). A time-out of 0 collects nothing.
 * Returns TR_OK (reply accepted), TR_ERR_PRINTER (ackFlag not 1), TR_ERR_NOT_INIT or
 * TR_ERR_WRITE (the command write failed, or the reply was missing or not 32 bytes).
 */
TESSALY_API int32_t TRCmdModeChange(uint32_t timeoutMs);

/*
 * Sends the restart command (1B 69 46 6D); no reply is read.
 * Returns TR_OK, TR_ERR_NOT_INIT or TR_ERR_WRITE.
 */
TESSALY_API int32_t TRCmdReStart(uint32_t timeoutMs);

/* ---- File send ------------------------------------------------------------------------ */

/*
 * Sends one printer file: the command 1B 69 46 44, the header, then the data in the windows
 * the printer grants, each cut into chunks of at most 512 bytes written after their 4-byte
 * length, with a StatusReply after the header and after every window.
 *
 *  header      the file's header, sent byte for byte; TRSendFile sends 64 bytes,
 *              TRSendFileEx headerLength bytes
 *  data        *size data bytes; no byte past them is ever read
 *  size        the data size in bytes, read once; a size of 0 is refused with TR_ERR_WRITE
 *              before anything is sent
 *  reply       receives the last StatusReply the printer accepted (ackFlag 1); left as it was
 *              when none was accepted; may be null when the caller does not want it
 *  timeoutMs   the overall time budget of the transfer
 *  callback    progress callback or null
 *
 * Every write and read waits at most 2000 ms, except that TRSendFileEx waits for the reply to
 * the last window (while the printer stores the file) 1.5 ms per 1000 data bytes per read
 * when that is more than 2000 ms. Budget checks compare the time elapsed since the call began
 * with the time that was left when the printer answered the header. A chunk length of 0, the
 * printer's only abort signal, is written when the callback stops the transfer, when the budget is
 * gone between windows, and when the printer grants a window of 0 before all data is sent; a budget
 * gone inside a window, a failed write or read and a refused reply end the transfer without it.
 * Returns TR_OK, TR_ERR_NOT_INIT, TR_ERR_TIMEOUT (budget gone, or the port could not begin a
 * transfer within 2000 ms), TR_ERR_WRITE, TR_ERR_READ (the reply to the header missing or
 * short), TR_ERR_PRINTER or TR_CANCELLED.
 */
TESSALY_API int32_t TRSendFile(const void* header, const void* data, const uint32_t* size,
                               StatusReply* reply, uint32_t timeoutMs, TrProgressCallback callback);
TESSALY_API int32_t TRSendFileEx(const void* header, uint32_t headerLength, const void* data,
                                 const uint32_t* size, StatusReply* reply, uint32_t timeoutMs,
                                 TrProgressCallback callback);

/* ---- File list, receive and delete ---------------------------------------------------- */

/*
 * Reads the printer's list of stored files in two calls. TRGetFileList lists 64-byte entries
 * (command 1B 69 46 4C 00), TRGetFileListEx 128-byte entries (command 1B 69 46 6C 00).
 *
 * First call, entries null: sends the command and stores the 16-bit entry count, zero-
 * extended, in *count. Returns TR_COUNT_READY, TR_ERR_NOT_INIT, TR_ERR_WRITE, TR_ERR_TIMEOUT
 * or TR_ERR_READ.
 * Second call, entries pointing to (*count & 0xFFFF) x 64 (or x 128) bytes: reads the entries
 * that follow the count on the wire, within timeoutMs; nothing is written. Only the low 16
 * bits of *count are used. Returns TR_OK, TR_ERR_NOT_INIT or TR_ERR_READ.
 * A null count gives TR_ERR_READ.
 */
TESSALY_API int32_t TRGetFileList(void* entries, uint32_t* count, uint32_t timeoutMs);
TESSALY_API int32_t TRGetFileListEx(void* entries, uint32_t* count, uint32_t timeoutMs);

/*
 * Fetches one stored file: the command 1B 69 46 55, the request header (64 bytes for
 * TRReceiveFile, headerLength bytes for TRReceiveFileEx), then the data in the windows the
 * printer grants, each chunk asked for by writing its 4-byte length.
 *
 *  destination  receives at most *size bytes; never written past them
 *  size         the expected byte count, read once; a size of 0 is refused with TR_ERR_READ
 *               before anything is sent
 *  reply        as for the send; may be null
 *  timeoutMs    the overall time budget; TRReceiveFileEx waits up to 64000 ms for the reply to
 *               its header, TRReceiveFile 2000 ms
 *  callback     progress callback or null
 *
 * When the budget runs out right after the header the initialise command 1B 69 46 49 is sent;
 * otherwise a stopped receive ends with a chunk length of 0, as the send does (here also when
 * the budget runs out inside a window).
 * Returns the codes of the send, with TR_ERR_READ also for a missing or short data chunk or a
 * missing or short reply to any window.
 */
TESSALY_API int32_t TRReceiveFile(const void* header, void* destination, const uint32_t* size,
                                  StatusReply* reply, uint32_t timeoutMs,
                                  TrProgressCallback callback);
TESSALY_API int32_t TRReceiveFileEx(const void* header, uint32_t headerLength, void* destination,
                                    const uint32_t* size, StatusReply* reply, uint32_t timeoutMs,
                                    TrProgressCallback callback);

/*
 * Deletes the stored file that a file-list entry names. Byte 1 of the entry is the entry's
 * length L (at most 128); the command 1B 69 46 52 and entry bytes 0 to L-1 go out in one
 * write, and the printer's StatusReply is read (not handed to the caller). The entry must
 * hold at least L bytes (and at least 2). An L above 128 is refused with TR_ERR_WRITE before
 * anything is sent.
 * Returns TR_OK, TR_ERR_NOT_INIT, TR_ERR_WRITE, TR_ERR_TIMEOUT, TR_ERR_READ or TR_ERR_PRINTER.
 */
TESSALY_API int32_t TRDeleteFile(const void* entry, uint32_t timeoutMs);

/* ---- Support checks ------------------------------------------------------------------- */

/*
 * Tell whether the driver of the locally installed printer printerName (exact, case-
 * sensitive match; with several equal names the last one's driver counts) declares support
 * for transfers ("TransferUI") or for transfers over the network ("EnableTransferNetwork").
 * The value is read under HKEY_LOCAL_MACHINE\SOFTWARE\<company>\Lumetta\Driver\3.0\<driver>,
 * where <company> is "Velmora Industries, Ltd." for TRCheckSupportPrinter and the caller's
 * companyKey for the other two.
 *
 * Returns the 32-bit registry value as read, or 0 when the printer is not installed, the key
 * or the value is missing, the value is not a 4-byte number, or a name or key path does not
 * fit 259 bytes. These results are not driver result codes. No open printer is needed.
 */
TESSALY_API uint32_t TRCheckSupportPrinter(const char* printerName);
TESSALY_API uint32_t TRCheckSupportPrinter2(const char* printerName, const char* companyKey);
TESSALY_API uint32_t TRCheckSupportNetwork(const char* printerName, const char* companyKey);

#ifdef __cplusplus
}
#endif

#endif /* TESSALY_H */
