#pragma once

#include <QString>

namespace vorlen {

// A count as the user's locale writes it ("102,416" in English, "102.416" in
// German): every view shows numbers this one way.
QString formattedCount(qint64 count);

// "1 line", "3 lines", "1,200 characters": the count formatted as above and
// the noun, singular only for one.
QString countedNoun(qint64 count, const QString& singular, const QString& plural);

} // namespace vorlen
