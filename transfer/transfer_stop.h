#pragma once
// The question a transfer asks while it runs, and what ends a transfer it stopped.

#include <functional>

#include "platform/exceptions.h"

// Answers true when the transfer is to end now (the service is stopping).
using TTransferStopQuery = std::function<bool()>;

// Thrown by a transfer that ended because the stop query said so: nothing failed, and
// the file stays to be sent.
class ETransferStopped : public EMException {
public:
    using EMException::EMException;
};
