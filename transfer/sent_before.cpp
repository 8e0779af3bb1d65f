/*
 * Builds the texts used when the final name is already on the server: the note for a skipped send,
 * and the refusal when the remote file is empty but the local one is not.
 */
#include "transfer/sent_before.h"

std::string AlreadyOnServerNote(const std::string& finalName) {
    return "\tJuż istnieje plik o nazwie: " + finalName + ", plik nie zostanie nadpisany.";
}

std::optional<std::string> NotTheSentFile(const std::string& finalName, std::int64_t remoteSize,
                                          std::int64_t localSize) {
    if (remoteSize == 0 && localSize > 0) {
        return "Plik " + finalName +
               " na serwerze jest pusty, a plik lokalny nie; plik na serwerze nie zostanie "
               "nadpisany";
    }
    return std::nullopt;
}
