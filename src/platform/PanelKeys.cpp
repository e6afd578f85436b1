#include "platform/PanelKeys.h"

// The interface's signals are made here.
