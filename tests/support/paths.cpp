/*
 * Returns three path strings fixed at compile time by preprocessor macros.
 */
#include "support/paths.h"

namespace testsupport {
const char* ModulePath() {
    return FROSTMANTLE_MODULE_PATH;
}
const char* SourceDir() {
    return FROSTMANTLE_SOURCE_DIR;
}
const char* DataDir() {
    return FROSTMANTLE_TEST_DATA_DIR;
}
}  // namespace testsupport
