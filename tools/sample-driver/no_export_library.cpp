// A test double: an information library that loads but lacks MyDeviceCapabilities.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t MyOtherCapabilities() {
    return 0;
}
