#pragma once

// What other libraries keep until the process ends, named for the leak check
// of every sanitized test and of the programs the tests start. Never a frame
// of our own: a leak through our code must fail its test. A literal, so that
// the sanitizer can read it while it starts, before anything is allocated.
#define VORLEN_LEAK_SUPPRESSIONS_FILE VORLEN_SOURCE_DIR "/tests/leak-suppressions.txt"
