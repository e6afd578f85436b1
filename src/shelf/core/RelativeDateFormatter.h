#pragma once

#include "platform/Date.h"

#include <QString>

namespace vorlen {

// How long ago (or how far ahead) `date` lies from `now`, in the largest
// whole unit, with short unit names: "now", "42 sec. ago", "5 min. ago",
// "3 hr. ago", "1 day ago", "2 wk. ago", "4 mo. ago", "1 yr. ago", and
// "in 5 min." for a date ahead (a clock set back on another computer).
QString shortRelativeDate(Date date, Date now);

} // namespace vorlen
