#include "platform/file_owner.h"

// Windows gives a file created in a folder the folder's inherited ACL (the key and
// configuration files carry their own), so nothing changes hands.
void HandToFolderOwner(int /*fd*/, const std::string& /*path*/) {}

void HandToFolderOwner(const std::string& /*path*/) {}
