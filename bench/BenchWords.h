#pragma once

// The words the benchmarks' made-up clips are written with: common ones and a
// few with accents, so that search folding has work to do.
#include <QStringList>

namespace vorlen::bench {

inline const QStringList words { "invoice", "meeting", "recipe", "kernel", "deploy", "garden", "ticket", "budget", "review",
    "holiday", "python", "résumé", "Zürich", "naïve", "café", "release", "server", "design", "draft", "contract" };

} // namespace vorlen::bench
