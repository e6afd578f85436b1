#include "platform/TrayAppearance.h"

// The interface has no code of its own; this file gives its signal a home.
