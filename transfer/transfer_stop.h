#pragma once
// The question a transfer asks while it runs.

#include <functional>

// Answers true when the transfer is to end now (the service is stopping).
using TTransferStopQuery = std::function<bool()>;
