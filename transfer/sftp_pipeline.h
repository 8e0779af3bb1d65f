#pragma once
// Writing a file over SFTP with many write requests in flight. libssh 0.10 waits for
// the answer to each write before it sends the next, so a transfer would take a round
// trip per block. Here the requests go straight onto the session's SFTP channel and
// their answers are read here, every one of them, before the library's own SFTP calls
// use the channel again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/exceptions.h"
#include "transfer/transfer_stop.h"

struct sftp_session_struct;
struct sftp_file_struct;

// Thrown when answers may be left unread on the channel (a broken or unknown answer):
// the session cannot be used any more and must be cut. The same holds after a stop
// (ETransferStopped).
class ESftpSessionLost : public EMException {
public:
    using EMException::EMException;
};

// The text of an SFTP status code.
std::string SftpErrorText(int code);

// Largest block of one write request, whatever the server allows.
inline constexpr std::size_t SftpLargestWriteBlock = 255 * 1024;
// The block every server takes.
inline constexpr std::size_t SftpDefaultWriteBlock = 32 * 1024;
inline constexpr std::size_t SftpWritesInFlight = 64;

class TSftpPipeline {
public:
    // remotePath names the file in the exceptions; progress is called whenever the
    // server answers.
    TSftpPipeline(sftp_session_struct* sftp, std::string remotePath, TTransferStopQuery stop,
                  std::function<void()> progress);

    // The largest write the server takes (its limits@openssh.com answer), between the
    // default and the largest block; the default when the server does not say.
    std::size_t WriteBlockSize();

    // Writes what read gives (into the buffer, up to the size; 0 at the end) at the
    // file's offset, blockSize bytes a request. Returns the bytes written; a refused
    // write throws EMException and an exception of read goes on, both once every answer
    // is in; a stop throws ETransferStopped and a broken channel ESftpSessionLost, both
    // at once.
    std::int64_t Write(sftp_file_struct* file, std::size_t blockSize,
                       const std::function<std::size_t(char*, std::size_t)>& read);

private:
    struct TReply {
        std::uint8_t Type = 0;
        std::uint32_t Id = 0;
        std::string Body;  // after the id
    };

    std::uint32_t NextId();
    void Send(const char* data, std::size_t size);
    TReply Receive();
    void ReadExactly(char* data, std::size_t size);
    void CheckStop();
    [[noreturn]] void Lost(const std::string& title, const std::string& detail) const;

    sftp_session_struct* sftp_;
    std::string remotePath_;
    TTransferStopQuery stop_;
    std::function<void()> progress_;
};
