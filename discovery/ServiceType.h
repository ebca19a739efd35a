#pragma once

namespace zelvo::discovery {

// The DNS-SD service type the servers announce and the clients look for.
inline constexpr char ServiceType[] = "_zelvo-transfer._tcp";

} // namespace zelvo::discovery
