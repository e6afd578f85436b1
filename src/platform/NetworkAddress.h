#pragma once

class QUrl;

namespace vorlen {

// True for an http or https address whose host is this computer: "localhost"
// or a loopback IP address (127.0.0.0/8, ::1). Nothing sent there leaves the machine.
bool isLoopbackURL(const QUrl& url);

} // namespace vorlen
