// A stand-in driver library for the binding tests. Built twice: with every entry the program
// binds, and (OMIT_DELETE_FILE) without TRDeleteFile, the eleventh of the thirteen.
#include "tessaly/tessaly.h"

extern "C" {

// Each entry ignores its arguments and returns a constant, since binding needs only the names and
// signatures. Opening fails here, and the entries below that return a status accordingly answer
// that nothing is initialised.
int32_t TRInitPrinter(const char*, void*) {
    return TR_ERR_OPEN;
}
int32_t TRCmdInit(uint32_t) {
    return TR_ERR_NOT_INIT;
}
int32_t TRGetStatus(StatusReply*, uint32_t) {
    return TR_ERR_NOT_INIT;
}
int32_t TRCmdModeChange(uint32_t) {
    return TR_ERR_NOT_INIT;
}
int32_t TRCmdReStart(uint32_t) {
    return TR_ERR_NOT_INIT;
}
int32_t TRSendFile(const void*, const void*, const uint32_t*, StatusReply*, uint32_t,
                   TrProgressCallback) {
    return TR_ERR_NOT_INIT;
}
int32_t TRSendFileEx(const void*, uint32_t, const void*, const uint32_t*, StatusReply*, uint32_t,
                     TrProgressCallback) {
    return TR_ERR_NOT_INIT;
}
int32_t TRGetFileList(void*, uint32_t*, uint32_t) {
    return TR_ERR_NOT_INIT;
}
int32_t TRReceiveFile(const void*, void*, const uint32_t*, StatusReply*, uint32_t,
                      TrProgressCallback) {
    return TR_ERR_NOT_INIT;
}
int32_t TRReceiveFileEx(const void*, uint32_t, void*, const uint32_t*, StatusReply*, uint32_t,
                        TrProgressCallback) {
    return TR_ERR_NOT_INIT;
}
#ifndef OMIT_DELETE_FILE
// With OMIT_DELETE_FILE this name is absent while the entries around it remain, so binding fails
// on one entry in the middle and not on the library as a whole.
int32_t TRDeleteFile(const void*, uint32_t) {
    return TR_ERR_NOT_INIT;
}
#endif
// The two support checks return an unsigned value instead of a TR_ERR code, and give 0 for any
// name.
uint32_t TRCheckSupportPrinter(const char*) {
    return 0;
}
uint32_t TRCheckSupportPrinter2(const char*, const char*) {
    return 0;
}

}  // extern "C"
