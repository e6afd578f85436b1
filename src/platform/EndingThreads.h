#pragma once

namespace vorlen {

// Qt ends its D-Bus thread from a static destructor once main has returned,
// and waits only until the thread's loop has stopped, not until the thread
// is gone. QtCore's own exit comes soon after and deletes the key through
// which a thread lets go of its thread data as it ends: a D-Bus thread still
// on its way out then leaves that data behind. Once a late module has been
// loaded (platform/LateLibrary) the leak check at exit runs after QtCore's
// exit and reports that data, now and then, under load: in any process that
// spoke D-Bus or showed a window (the accessibility bridge speaks D-Bus).
//
// Holds the exit, after Qt's threads are told to end and before QtCore's
// exit, until they are gone (two seconds at most). Call it first thing in
// main: it must be registered before anything starts such a thread.
void waitAtExitForEndingThreads();

} // namespace vorlen
