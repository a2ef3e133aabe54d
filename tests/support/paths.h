// Where the tests find the built module and their data.
#pragma once

namespace testsupport {
const char* ModulePath();  // the built Frostmantle.dlo
const char* SourceDir();   // the project's source tree
const char* DataDir();     // tests/data
}  // namespace testsupport
