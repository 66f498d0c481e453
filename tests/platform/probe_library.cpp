// A library that says which build it is, so a test can tell which copy the loader took.
extern "C" __attribute__((visibility("default"))) int PlatformProbeValue() {
    return PROBE_VALUE;
}
