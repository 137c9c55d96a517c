#include "support/TestSupport.h"

namespace testsupport {
QString certDir() { return QStringLiteral(ZEMBRIT_TEST_CERT_DIR); }
} // namespace testsupport
