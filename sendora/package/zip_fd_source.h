// A libzip source that reads an open file at given offsets (pread), for reading packages.
//
// libzip's own file sources read through stdio: a seek and a read of a buffer, several times
// for each entry, and its stat of the file for each entry it opens. A package of many small
// printer files then costs several system calls an entry more than reading it needs. This
// source reads each piece with one pread (a short one fetches a little ahead, so a local
// header's pieces cost one), answers stat from what the file was when the source was made,
// and leaves the file offset alone, so any number of archives (one per thread) can read the
// same open file at once.
#pragma once

#include <zip.h>

namespace sendora {

// A read-only, seekable source over `fd`, which stays the caller's: it is never closed by the
// source and must stay open while any archive made from the source exists. Null (with `error`
// set) when `fd` cannot be looked at or is not a regular file.
zip_source_t* MakeFdSource(int fd, zip_error_t* error);

}  // namespace sendora
