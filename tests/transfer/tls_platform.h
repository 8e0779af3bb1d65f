#pragma once
// What the TLS stack of the build does that the tests cannot take for granted.

// Whether a server certificate is checked against the system's authorities when no
// authority file is given.
bool SystemAuthoritiesAreChecked();

// Empty when a server certificate signed by the authority of Keys/FtpCA.pem is
// reliably accepted here; else why that case cannot be checked.
const char* AuthorityFileCheckUnreliable();
