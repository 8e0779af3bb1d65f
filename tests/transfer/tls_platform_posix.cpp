/*
 * Reports that this platform checks both system authorities and the authority file reliably.
 */
#include "transfer/tls_platform.h"

bool SystemAuthoritiesAreChecked() {
    return true;
}

const char* AuthorityFileCheckUnreliable() {
    return "";
}
