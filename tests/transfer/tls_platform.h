#pragma once
// What the TLS stack of the build does that the tests cannot take for granted.

// Whether a server certificate is checked against the system's authorities when no
// authority file is given.
bool SystemAuthoritiesAreChecked();
