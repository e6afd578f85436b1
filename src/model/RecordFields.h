#pragma once

#include "platform/Date.h"

#include <cstring>

namespace vorlen::recordfields {

// Setter helpers of the records: true when the stored value changed.
template <class T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Bit comparison, so that a signed zero or a NaN still counts as a change.
inline bool assign(double& field, double value)
{
    if (std::memcmp(&field, &value, sizeof(double)) == 0)
        return false;
    field = value;
    return true;
}

inline bool assign(Date& field, Date value)
{
    return assign(field.secondsSinceReferenceDate, value.secondsSinceReferenceDate);
}

} // namespace vorlen::recordfields
