#include "transfer/tls_platform.h"

bool SystemAuthoritiesAreChecked() {
    return true;
}
