#pragma once

#include <QString>

namespace vorlen {

// The state of sync as the user sees it. Two phases are equal when their case
// and their message are equal.
struct ICloudSyncPhase {
    enum class Case {
        unavailable, // sync cannot use the account; the message says why
        failed, // the last sync or storage step failed; the message is the error
        off, // the user has not enabled sync
        waitingForRestart, // enabled, but not set up in this run
        waitingForSystem, // set up; the first pass has not reported yet
        syncing, // a pass runs, or local changes wait for the next one
        synced, // the last pass finished with nothing pending
    };

    Case kind = Case::off;
    QString message;

    static ICloudSyncPhase unavailable(QString text) { return { Case::unavailable, std::move(text) }; }
    static ICloudSyncPhase failed(QString text) { return { Case::failed, std::move(text) }; }
    static ICloudSyncPhase off() { return { Case::off, {} }; }
    static ICloudSyncPhase waitingForRestart() { return { Case::waitingForRestart, {} }; }
    static ICloudSyncPhase waitingForSystem() { return { Case::waitingForSystem, {} }; }
    static ICloudSyncPhase syncing() { return { Case::syncing, {} }; }
    static ICloudSyncPhase synced() { return { Case::synced, {} }; }

    bool is(Case other) const { return kind == other; }

    friend bool operator==(const ICloudSyncPhase&, const ICloudSyncPhase&) = default;
};

} // namespace vorlen
