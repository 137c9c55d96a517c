#pragma once

#include <QString>

namespace testsupport {
// Folder of the throw-away certificates the build made.
QString certDir();
} // namespace testsupport
