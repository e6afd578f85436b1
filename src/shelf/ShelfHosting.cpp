#include "shelf/ShelfHosting.h"

// The notices declared there need their meta-object from this unit.
