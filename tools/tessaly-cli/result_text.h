// Words for driver results, for people.
#ifndef TESSALY_CLI_RESULT_TEXT_H
#define TESSALY_CLI_RESULT_TEXT_H

#include <cstdint>

namespace tessalycli {

const char* ResultText(int32_t result);

}  // namespace tessalycli

#endif
