// The process's descriptor table, grown once while only one thread runs.
//
// A job keeps up to kMaxFilesKeptOpen printer files open. The kernel grows a process's
// descriptor table by doubling it when a descriptor beyond it is opened, and in a process
// with more than one thread each growth waits for a read-copy-update grace period: several
// milliseconds, twice for a package of 200 files. Grown before the first thread starts, the
// table never has to grow during a run.
#pragma once

namespace sendora {

// Makes room for descriptors 0..count-1 (as far as RLIMIT_NOFILE allows) by opening one
// descriptor at `count - 1` or above and closing it again; the table keeps its size. Nothing
// stays open, and a failure changes nothing but the speed. Call before any thread exists.
void ReserveDescriptorTable(int count);

// Raises the soft limit of open descriptors (RLIMIT_NOFILE) as far as the hard limit allows,
// up to `wanted`: a low soft limit must not leave printer files unopened. Returns the soft
// limit in force afterwards (`wanted` when there is no limit).
int RaiseOpenFileLimit(int wanted);

}  // namespace sendora
