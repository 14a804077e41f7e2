#pragma once

#include <QtGlobal>

namespace kavro::test {

// A port on 127.0.0.1 that nobody listens on: taken from the system and
// given back at once, so a connection to it is refused. 0 when no port
// could be taken.
quint16 closedPort();

} // namespace kavro::test
