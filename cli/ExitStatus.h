#pragma once

namespace zelvo::cli {

// The exit statuses of both programs, so scripts can tell outcomes apart.
namespace ExitStatus {

constexpr int Success = 0;      // every path was sent; a stop while idle
constexpr int UsageError = 1;   // the command line could not be used
constexpr int NoConnection = 2; // no connection could be made, the port is taken, the server's identity changed, the lane's own files are unusable, or no discovery daemon (--list)
constexpr int Incomplete = 3;   // an entry was skipped or refused, or a transfer failed

// A run stopped by a signal in the middle of a transfer: 128 + the signal
// number, as a shell reports a process killed by it (130 for SIGINT, 143
// for SIGTERM).
constexpr int forSignal(int signalNumber)
{
    return 128 + signalNumber;
}

} // namespace ExitStatus

} // namespace zelvo::cli
