#include "platform/GlobalPointerMonitor.h"

// The moc output of the interface lands in this file's object.
