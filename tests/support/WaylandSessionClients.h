#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace vorlen::test {

class PasteTargetProcess;

// Clients every Wayland test world runs in its session (`session` is the
// world's environment), whichever compositor serves it.

// Copies as wl-copy does, which then serves the copy in the background
// until another takes the clipboard; true when wl-copy took it.
bool copyWithWlCopy(const QProcessEnvironment& session, const QByteArray& bytes, const QString& mimeType);

// A Wayland-native window of a real toolkit (tests/programs/paste_target on
// Qt's Wayland plugin) known by `appId`: one text field.
std::unique_ptr<PasteTargetProcess> openWaylandTextField(const QProcessEnvironment& session, const QString& appId);

} // namespace vorlen::test
