/*
 * navrelio.h - the port interface Tessaly speaks through.
 *
 * Navrelio opens the port of one printer and moves bytes to and from it. Tessaly calls the
 * six operations below, one at a time, on the caller's thread; libnavrelio.so implements
 * them with plain C linkage. Tessaly reaches them through a NavrelioPortOps table so tests
 * can put a scripted port in their place.
 *
 * Conventions
 *  - Every operation returns non-zero for success and 0 for failure. No errno is promised.
 *  - Lengths and counts are 32-bit unsigned byte counts; time-outs are milliseconds.
 *  - Buffers belong to the caller and are only borrowed for the call.
 *  - One port is open per process: the printer last opened is the one every later operation
 *    addresses. There is no close; opening again replaces the previous port.
 *  - A time-out is not an error in itself: a read that times out returns 0 but its count and
 *    buffer hold the bytes that did arrive.
 */
#ifndef NAVRELIO_H
#define NAVRELIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NAVRELIO_API __attribute__((visibility("default")))
#else
#define NAVRELIO_API
#endif

/*
 * Opens the port of the printer queue named printerName (UTF-8), found through the spooler.
 * The port open before is closed first, whatever the outcome: after a failed open no port is
 * open, so nothing meant for this printer can reach the one opened before.
 * passThrough is handed over from TRInitPrinter's caller; Navrelio may leave it untouched.
 * Port names understood: socket://HOST[:PORT] (TCP, 9100 by default), usblp:/dev/usb/lpN,
 * unix:/PATH, and CUPS's device URIs usb://MAKER/MODEL?serial=S[&interface=N] (the USB
 * printer whose IEEE 1284 device ID matches) and file:///dev/usb/lpN. USB printer nodes are
 * opened exclusively. Returns non-zero when the port is open. An unknown printer, an unknown
 * or non-raw port form (ipp://, ipps://, dnssd://, lpd://), a refused connection, or a node
 * that is busy, unplugged or not permitted gives 0; NavrelioLastError() then says which, and
 * NavrelioLastErrorCode() gives its kind.
 */
NAVRELIO_API int NavrelioOpen(const char* printerName, void* passThrough);

/*
 * Writes length bytes within timeoutMs. *written receives the count actually written.
 * Returns non-zero only when every byte was written (inside a file transfer: taken for
 * sending; see NavrelioEndTransfer). After a reset that found the connection lost, the first
 * write makes it again within the same timeoutMs.
 */
NAVRELIO_API int NavrelioWrite(const void* buffer, uint32_t length, uint32_t* written,
                               uint32_t timeoutMs);

/*
 * Reads exactly length bytes within timeoutMs. *read receives the count read; on a time-out
 * the call returns 0 and the buffer holds the *read bytes that did arrive. A port that fails
 * (the connection is lost) returns 0 at once, with the bytes that arrived before the loss:
 * a 0 that comes back before timeoutMs has run out is a failure, not a time-out.
 */
NAVRELIO_API int NavrelioRead(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);

/*
 * Drops any input waiting on the port. The result carries no meaning for Tessaly. Takes no
 * time-out and so never waits for a connection: a lost one is made again by the next write or
 * transfer begin, within their time-outs.
 */
NAVRELIO_API int NavrelioReset(void);

/*
 * Marks the start of a file transfer to printerName; Tessaly passes reserved = 0 and
 * timeoutMs = 2000. Returns non-zero when the transfer could begin within the time-out.
 */
NAVRELIO_API int NavrelioBeginTransfer(const char* printerName, uint32_t reserved,
                                       uint32_t timeoutMs);

/*
 * Ends a file transfer that NavrelioBeginTransfer began. Inside a transfer the port may gather
 * written bytes and send them together (before any read, and here at the latest), so a write
 * can report success for bytes that later fail to go out. Returns 0 exactly when that
 * happened: some byte a write of this transfer reported written never reached the port.
 * From the begin to the end the port belongs to the thread that began the transfer: another
 * thread's operations wait until it ends.
 */
NAVRELIO_API int NavrelioEndTransfer(void);

/*
 * Why the calling thread's last NavrelioOpen failed, in English words naming the port and the
 * cause ("/dev/usb/lp0: no permission; the user is not in the lp group ..."); "" when it did
 * not fail or said nothing. Not one of the six port operations: meant for diagnostics (a
 * debug trace), never for a user's message. The text stays valid until the thread's next
 * NavrelioOpen.
 */
NAVRELIO_API const char* NavrelioLastError(void);

/*
 * The kind of the calling thread's last NavrelioOpen failure, one of the codes below, so a
 * caller can tell the person in its own words. Stable: values are never reused.
 */
#define NAVRELIO_CAUSE_NONE 0          /* the last open did not fail */
#define NAVRELIO_CAUSE_NO_QUEUE 1      /* no such queue in the spooler */
#define NAVRELIO_CAUSE_NOT_RAW_PORT 2  /* ipp://, lpd:// ... or a port name not understood */
#define NAVRELIO_CAUSE_REFUSED 3       /* the connection was refused or not answered in time */
#define NAVRELIO_CAUSE_UNPLUGGED 4     /* the device node is missing: unplugged, switched off */
#define NAVRELIO_CAUSE_BUSY 5          /* another program holds the printer */
#define NAVRELIO_CAUSE_NO_PERMISSION 6 /* the user may not use the port */
#define NAVRELIO_CAUSE_OTHER 7
NAVRELIO_API int NavrelioLastErrorCode(void);

/*
 * Lets the open port go, so the printer is free for another host (a raw port serves one
 * connection at a time). Not one of the six port operations: Tessaly calls it for
 * TRClosePrinter. Later operations fail until the next NavrelioOpen. Returns non-zero.
 */
NAVRELIO_API int NavrelioClose(void);

/*
 * The port that the caller's own listing of the spooler's queues holds for printerName: the
 * calling thread's next NavrelioOpen of exactly that name opens it without asking the spooler
 * (a NavrelioOpen of another name drops it). Not one of the six port operations: a program
 * that has just listed the queues spares the spooler a request per printer it opens. Only
 * when that port does not open is the spooler asked: a queue removed since fails as an
 * unknown printer, a queue moved to another port opens that one. A null or empty portName
 * drops what was given. Returns non-zero; 0 for a name or port longer than 259 bytes, which
 * drops what was given.
 */
NAVRELIO_API int NavrelioUseListedPort(const char* printerName, const char* portName);

/* The six operations as a table: the seam where tests substitute a scripted port. */
typedef struct NavrelioPortOps {
    int (*open)(const char* printerName, void* passThrough);
    int (*write)(const void* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs);
    int (*read)(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);
    int (*reset)(void);
    int (*beginTransfer)(const char* printerName, uint32_t reserved, uint32_t timeoutMs);
    int (*endTransfer)(void);
} NavrelioPortOps;

#ifdef __cplusplus
}
#endif

#endif /* NAVRELIO_H */
