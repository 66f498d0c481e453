// One span of work that reads the system's descriptions as they were when it first looked.
//
// The spooler file and the registry hives are parsed once per change, found by comparing each
// file's stamp at every call. A refresh of the printer list makes dozens of calls per queue,
// so while a DescriptionSnapshot lives on a thread a description found current once in it is
// taken as current without looking at its files again. A change this process writes (a
// stored DEVMODE, a registry value) still shows at once; a change another process makes
// shows after the snapshot ends.
#pragma once

#include <cstdint>

namespace platform {

class DescriptionSnapshot {
  public:
    DescriptionSnapshot();
    ~DescriptionSnapshot();
    DescriptionSnapshot(const DescriptionSnapshot&) = delete;
    DescriptionSnapshot& operator=(const DescriptionSnapshot&) = delete;

    // The number of the outermost snapshot living on this thread, unique in the process;
    // 0 when none lives. A cache that checked its files in snapshot N trusts them for N.
    static std::uint64_t Current();

  private:
    bool m_outermost = false;
};

// A stretch within a snapshot that must see the system as it is now (sending to printers
// after a start-up planned it): while one lives on a thread, no snapshot applies there. When
// it ends, the snapshot it interrupted goes on under a new number, so what that snapshot had
// trusted before is looked at again.
class DescriptionSnapshotPause {
  public:
    DescriptionSnapshotPause();
    ~DescriptionSnapshotPause();
    DescriptionSnapshotPause(const DescriptionSnapshotPause&) = delete;
    DescriptionSnapshotPause& operator=(const DescriptionSnapshotPause&) = delete;

  private:
    bool m_interrupted = false;
};

}  // namespace platform
