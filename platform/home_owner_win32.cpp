/*
 * Does nothing on Windows: no account switch, and the note is always empty.
 */
#include "platform/home_owner.h"

std::optional<std::string> BecomeHomeOwner(const std::string& /*home*/) {
    return std::nullopt;
}

std::string HomeOwnerNote() {
    return {};
}

void PassHomeOwnerNoteOn() {}
