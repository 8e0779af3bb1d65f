/*
 * Writes a file over SFTP by building the protocol's packets by hand and sending them straight
 * onto the session's channel, with big-endian numbers throughout. Answers are read back from the
 * same channel and parsed by a reader that refuses to run past their end. Write keeps up to
 * SftpWritesInFlight requests open and matches each status answer to its request by id. On a
 * normal end, a refusal or a failed read it returns only once no request is outstanding. A broken
 * answer throws ESftpSessionLost and a stop throws ETransferStopped at once. WriteBlockSize may be
 * asked first to size the blocks from the server's limits answer.
 */
#include "transfer/sftp_pipeline.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace {

// Wait for an answer in steps this long, asking about a stop between them.
constexpr int PollMilliseconds = 100;
// Larger than any answer a write or the limits request can get.
constexpr std::uint32_t LargestReply = 256 * 1024;
// Asked for only when the session lists this extension with version "1"; of the three 64-bit
// limits in its answer only the write length is used.
constexpr const char* LimitsExtension = "limits@openssh.com";

// Big-endian, as SFTP numbers travel: 0x01020304 becomes the bytes 01 02 03 04.
void PutU32(char* at, std::uint32_t value) {
    at[0] = static_cast<char>(value >> 24);
    at[1] = static_cast<char>(value >> 16);
    at[2] = static_cast<char>(value >> 8);
    at[3] = static_cast<char>(value);
}

void PutU64(char* at, std::uint64_t value) {
    PutU32(at, static_cast<std::uint32_t>(value >> 32));
    PutU32(at + 4, static_cast<std::uint32_t>(value));
}

// Reads the numbers and strings of an answer; reading past its end gives false.
class TReader {
public:
    // Holds only a reference, so the string must outlive the reader; a temporary passed in lives
    // to the end of its full expression.
    explicit TReader(const std::string& data) : data_(data) {}

    bool U32(std::uint32_t& value) {
        if (data_.size() - at_ < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | static_cast<unsigned char>(data_[at_++]);
        }
        return true;
    }

    bool U64(std::uint64_t& value) {
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        if (!U32(high) || !U32(low)) {
            return false;
        }
        value = (static_cast<std::uint64_t>(high) << 32) | low;
        return true;
    }

    bool String(std::string& value) {
        std::uint32_t size = 0;
        // A string is a 32-bit length followed by that many bytes; a length beyond the remaining
        // data gives false.
        if (!U32(size) || data_.size() - at_ < size) {
            return false;
        }
        value = data_.substr(at_, size);
        at_ += size;
        return true;
    }

private:
    const std::string& data_;
    std::size_t at_ = 0;
};

}  // namespace

// Texts for the codes a write is likely to get; any other code is shown by its number.
std::string SftpErrorText(int code) {
    switch (code) {
        case SSH_FX_NO_SUCH_FILE:
            return "No such file";
        case SSH_FX_PERMISSION_DENIED:
            return "Permission denied";
        case SSH_FX_FAILURE:
            return "Failure";
        case SSH_FX_FILE_ALREADY_EXISTS:
            return "File already exists";
        case SSH_FX_NO_SUCH_PATH:
            return "No such path";
        case SSH_FX_CONNECTION_LOST:
            return "Connection lost";
        default:
            return "SFTP error " + std::to_string(code);
    }
}

TSftpPipeline::TSftpPipeline(sftp_session sftp, std::string remotePath, TTransferStopQuery stop,
                             std::function<void()> progress)
    : sftp_(sftp),
      remotePath_(std::move(remotePath)),
      stop_(std::move(stop)),
      progress_(std::move(progress)) {}

std::uint32_t TSftpPipeline::NextId() {
    // The library takes its next id from the same counter, so no two requests share one.
    return ++sftp_->id_counter;
}

// Checked before each write request and after each empty poll, so a waiting transfer notices a
// stop within about PollMilliseconds.
void TSftpPipeline::CheckStop() {
    if (stop_ && stop_()) {
        throw ETransferStopped(SSH_ERROR, "Przerwano wysyłanie: " + remotePath_,
                               "Usługa kończy pracę; plik zostaje do wysłania");
    }
}

void TSftpPipeline::Lost(const std::string& title, const std::string& detail) const {
    throw ESftpSessionLost(SSH_ERROR, title + ": " + remotePath_, detail);
}

// A partly sent packet counts as a failure, since it would leave the channel out of step.
void TSftpPipeline::Send(const char* data, std::size_t size) {
    const int sent = ssh_channel_write(sftp_->channel, data, static_cast<std::uint32_t>(size));
    if (sent < 0 || static_cast<std::size_t>(sent) != size) {
        Lost("Błąd wysyłania do serwera SFTP", ssh_get_error(sftp_->session));
    }
}

// A zero return is a poll that timed out; it is an error only when the channel has reached its end
// or is closed.
void TSftpPipeline::ReadExactly(char* data, std::size_t size) {
    while (size > 0) {
        const int read = ssh_channel_read_timeout(
            sftp_->channel, data, static_cast<std::uint32_t>(size), 0, PollMilliseconds);
        if (read < 0) {
            Lost("Błąd odbioru odpowiedzi serwera SFTP", ssh_get_error(sftp_->session));
        }
        if (read == 0) {
            if (ssh_channel_is_eof(sftp_->channel) != 0 ||
                ssh_channel_is_closed(sftp_->channel) != 0) {
                Lost("Serwer SFTP zamknął kanał", "Nie wszystkie zapisy zostały potwierdzone");
            }
            CheckStop();
            continue;
        }
        data += read;
        size -= static_cast<std::size_t>(read);
    }
}

TSftpPipeline::TReply TSftpPipeline::Receive() {
    char head[9];
    ReadExactly(head, 4);
    std::uint32_t length = 0;
    TReader(std::string(head, 4)).U32(length);
    // The length counts type, id and body, so 5 is the least it can be; with 24, the body is 19
    // bytes.
    if (length < 5 || length > LargestReply) {
        Lost("Nieprawidłowa odpowiedź serwera SFTP", "Długość pakietu: " + std::to_string(length));
    }
    ReadExactly(head + 4, 5);
    TReply reply;
    reply.Type = static_cast<std::uint8_t>(head[4]);
    TReader(std::string(head + 5, 4)).U32(reply.Id);
    reply.Body.resize(length - 5);
    ReadExactly(reply.Body.data(), reply.Body.size());
    if (progress_) {
        progress_();
    }
    return reply;
}

std::size_t TSftpPipeline::WriteBlockSize() {
    if (sftp_extension_supported(sftp_, LimitsExtension, "1") == 0) {
        return SftpDefaultWriteBlock;
    }
    const std::string name = LimitsExtension;
    // Length, type, id, then the name as a string; for the 18-character name that is 31 bytes,
    // with 27 in the length field, which leaves itself out.
    std::vector<char> request(4 + 1 + 4 + 4 + name.size());
    PutU32(request.data(), static_cast<std::uint32_t>(request.size() - 4));
    request[4] = static_cast<char>(SSH_FXP_EXTENDED);
    const std::uint32_t id = NextId();
    PutU32(request.data() + 5, id);
    PutU32(request.data() + 9, static_cast<std::uint32_t>(name.size()));
    name.copy(request.data() + 13, name.size());
    Send(request.data(), request.size());
    const TReply reply = Receive();
    // An answer with another id would mean unread answers meant for other requests sit on the
    // channel.
    if (reply.Id != id) {
        Lost("Nieoczekiwana odpowiedź serwera SFTP", "Identyfikator: " + std::to_string(reply.Id));
    }
    // A status answer here, the server refusing the request, falls back to the default.
    if (reply.Type != SSH_FXP_EXTENDED_REPLY) {
        return SftpDefaultWriteBlock;
    }
    TReader reader(reply.Body);
    std::uint64_t packetLength = 0;
    std::uint64_t readLength = 0;
    std::uint64_t writeLength = 0;
    if (!reader.U64(packetLength) || !reader.U64(readLength) || !reader.U64(writeLength) ||
        writeLength == 0) {
        return SftpDefaultWriteBlock;
    }
    // Clamped to the range: 16384 gives 32768, 65536 stays, 1048576 gives 261120.
    if (writeLength < SftpDefaultWriteBlock) {
        return SftpDefaultWriteBlock;
    }
    return writeLength < SftpLargestWriteBlock ? static_cast<std::size_t>(writeLength)
                                               : SftpLargestWriteBlock;
}

std::int64_t TSftpPipeline::Write(sftp_file file, std::size_t blockSize,
                                  const std::function<std::size_t(char*, std::size_t)>& read) {
    const auto* handle = static_cast<const char*>(ssh_string_data(file->handle));
    const std::size_t handleSize = ssh_string_len(file->handle);
    // length, type, id, handle, offset, data length
    const std::size_t headerSize = 4 + 1 + 4 + 4 + handleSize + 8 + 4;
    // Built once, with the type and handle fixed; length, id, offset and data length are written
    // for each request. A 4-byte handle makes a 29-byte header.
    std::vector<char> packet(headerSize + blockSize);
    packet[4] = static_cast<char>(SSH_FXP_WRITE);
    PutU32(packet.data() + 9, static_cast<std::uint32_t>(handleSize));
    std::copy(handle, handle + handleSize, packet.data() + 13);
    char* const offsetAt = packet.data() + 13 + handleSize;

    std::map<std::uint32_t, std::size_t> inFlight;  // id: bytes
    // Continues from the file's offset; it advances by the bytes sent, not the bytes confirmed.
    std::uint64_t offset = file->offset;
    std::int64_t written = 0;
    bool end = false;
    // A failed read or the first refusal stops new requests, but every outstanding answer is still
    // read before throwing, so nothing is left unread on the channel.
    std::exception_ptr readFailure;
    std::optional<std::pair<int, std::string>> refused;
    for (;;) {
        // Ahead while the server's window takes a whole request; with nothing in
        // flight the write itself waits for the window.
        while (!end && !refused && !readFailure && inFlight.size() < SftpWritesInFlight &&
               (inFlight.empty() ||
                ssh_channel_window_size(sftp_->channel) >= headerSize + blockSize)) {
            CheckStop();
            std::size_t size = 0;
            try {
                // read fills the data part of the shared buffer, only after the previous packet's
                // Send has returned.
                size = read(packet.data() + headerSize, blockSize);
            } catch (...) {
                readFailure = std::current_exception();
                break;
            }
            // An empty file sends no request and returns 0.
            if (size == 0) {
                end = true;
                break;
            }
            const std::uint32_t id = NextId();
            PutU32(packet.data(), static_cast<std::uint32_t>(headerSize - 4 + size));
            PutU32(packet.data() + 5, id);
            PutU64(offsetAt, offset);
            PutU32(offsetAt + 8, static_cast<std::uint32_t>(size));
            Send(packet.data(), headerSize + size);
            inFlight.emplace(id, size);
            offset += size;
        }
        // With nothing in flight the loop above stops only on the end, a failed read or a refusal,
        // so no answer is left to wait for.
        if (inFlight.empty()) {
            break;
        }
        const TReply reply = Receive();
        const auto request = inFlight.find(reply.Id);
        // Answers may come in any order; each must match an outstanding id and be a status, or the
        // channel is out of step.
        if (request == inFlight.end() || reply.Type != SSH_FXP_STATUS) {
            Lost("Nieoczekiwana odpowiedź serwera SFTP",
                 "Typ: " + std::to_string(reply.Type) +
                     ", identyfikator: " + std::to_string(reply.Id));
        }
        TReader reader(reply.Body);
        std::uint32_t code = SSH_FX_FAILURE;
        std::string message;
        if (!reader.U32(code)) {
            Lost("Nieprawidłowa odpowiedź serwera SFTP", "Odpowiedź bez kodu");
        }
        // Only confirmed writes count towards the result.
        if (code == SSH_FX_OK) {
            written += static_cast<std::int64_t>(request->second);
        } else if (!refused) {
            // The message may be absent; an empty one falls back to the code's own text.
            reader.String(message);
            refused.emplace(static_cast<int>(code), message.empty()
                                                        ? SftpErrorText(static_cast<int>(code))
                                                        : "SFTP server: " + message);
        }
        inFlight.erase(request);
    }
    // The offset lands past every byte sent, refused blocks included.
    file->offset = offset;
    if (readFailure) {
        std::rethrow_exception(readFailure);
    }
    if (refused) {
        // The code goes into the session's error number as well as into the exception.
        sftp_->errnum = refused->first;
        throw EMException(refused->first, "Błąd zapisu pliku " + remotePath_ + " na serwerze",
                          refused->second);
    }
    return written;
}
