#include "transfer/tls_platform.h"

// libcurl leaves this check to Schannel, and Wine's Schannel accepts any certificate
// there (Windows checks it against its store); the tests run under Wine.
bool SystemAuthoritiesAreChecked() {
    return false;
}

// Under Wine, libcurl's Schannel check against the authority file passed in some
// builds of these sources and failed in others (the chain judged against the system
// store: CERT_TRUST_IS_UNTRUSTED_ROOT); the case runs on Linux and is open on Windows.
const char* AuthorityFileCheckUnreliable() {
    return "Wine: the Schannel check against Keys/FtpCA.pem depends on the build";
}
