#pragma once
// Ports for the servers tests start themselves (a station, a broker, rigctld) on the loopback address.

namespace tonkarel::cli::test {

// A TCP port on the loopback address that nothing listened on a moment ago.
int FreeLoopbackPort();

}  // namespace tonkarel::cli::test
