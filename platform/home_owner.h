#pragma once
// Root never works for another user. Started as root in an instance home that belongs
// to another user, the program becomes that user (supplementary groups, group and
// user, for good) before it opens anything in the home, reads the configuration,
// starts a program or connects anywhere. Windows has no such owner: nothing happens.

#include <optional>
#include <string>

// Becomes the owner of `home` when the process runs as root and the home belongs to
// another user. The owner is the owner of the folder the home leads to; when that is
// root but the home is itself a symbolic link of another user, the link's owner (root
// does not follow another user's link into a folder of its own). A process that is not
// root, a home of root's and a home that does not exist change nothing. Returns the
// refusal, naming `sudo -u USER`, when the user cannot be taken (the owner has no
// account, or the system refuses a step); the caller then ends with status 2.
std::optional<std::string> BecomeHomeOwner(const std::string& home);

// The log line that says the process became the home's owner; empty when it did not.
std::string HomeOwnerNote();

// Before this process is replaced by another program of the project (-setup starts the
// window): the note goes along, so that program's log says it too.
void PassHomeOwnerNoteOn();
