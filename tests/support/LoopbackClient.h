#pragma once
// A plain TCP client for tests of small servers on this machine (the sign-in's loopback
// receiver): connect, send bytes as they are, read until the server closes.
#include <string>

namespace vandrel::test {

// Connects to `address`:`port`; -1 with errno set when refused.
int connectTo(const char* address, int port);

// Sends `request` to 127.0.0.1:`port` as it is (then ends the sending side when
// `endSending`) and returns everything the server answers until it closes or resets the
// connection; "<connect failed>" when nobody listens.
std::string exchange(int port, const std::string& request, bool endSending = false);

}  // namespace vandrel::test
