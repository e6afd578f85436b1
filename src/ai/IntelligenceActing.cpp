#include "ai/IntelligenceActing.h"

// The signals declared there need their meta-object from this unit.
