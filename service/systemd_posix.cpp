/*
 * Implements the service-manager calls with libsystemd. Notifications and the watchdog interval go
 * through sd-daemon, and the shutdown query opens a bus to the manager and reads its SystemState
 * property. OpenManagerBus tries the manager's private socket first and falls back to the system
 * bus. The unique_ptr deleters release the bus and the returned string on every return path.
 */
#include "service/systemd.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

struct TBusUnref {
    void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
using TBusPtr = std::unique_ptr<sd_bus, TBusUnref>;

struct TFree {
    void operator()(char* text) const noexcept { std::free(text); }
};

constexpr uint64_t kCallTimeoutMicroseconds = 2'000'000;

TBusPtr OpenManagerBus() {
    sd_bus* raw = nullptr;
    // The manager's private socket answers even when the bus daemon is already gone.
    if (access("/run/systemd/private", W_OK) == 0 && sd_bus_new(&raw) >= 0) {
        TBusPtr bus(raw);
        if (sd_bus_set_address(bus.get(), "unix:path=/run/systemd/private") >= 0 &&
            sd_bus_start(bus.get()) >= 0) {
            return bus;
        }
    }
    // If the private-socket attempt failed, its bus was already released when `bus` went out of
    // scope, so `raw` no longer refers to anything usable.
    raw = nullptr;
    if (sd_bus_open_system(&raw) >= 0) {
        return TBusPtr(raw);
    }
    return nullptr;
}

}  // namespace

void NotifyServiceManager(const std::string& state) {
    sd_notify(0, state.c_str());
}

std::optional<std::chrono::microseconds> WatchdogInterval() {
    uint64_t microseconds = 0;
    // Zero is treated the same as a disabled watchdog, so callers never get a zero interval.
    if (sd_watchdog_enabled(0, &microseconds) <= 0 || microseconds == 0) {
        return std::nullopt;
    }
    return std::chrono::microseconds(microseconds);
}

bool SystemIsGoingDown() {
    // On a machine not booted with systemd, the answer is false without touching any bus.
    if (sd_booted() <= 0) {
        return false;
    }
    TBusPtr bus = OpenManagerBus();
    if (!bus) {
        return false;
    }
    // Two seconds at most, so a manager that does not answer cannot hold up the handling of
    // SIGTERM for long.
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* raw = nullptr;
    const int result = sd_bus_get_property_string(
        bus.get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
        "org.freedesktop.systemd1.Manager", "SystemState", &error, &raw);
    // Only the result code is used, so the error details are freed at once.
    sd_bus_error_free(&error);
    std::unique_ptr<char, TFree> state(raw);
    // A failed call or a missing string answers false, like any other failure to ask.
    return result >= 0 && state && std::string(state.get()) == "stopping";
}
