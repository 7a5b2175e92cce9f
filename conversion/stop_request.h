// SPDX-License-Identifier: MIT
// Stop requests: SIGTERM, SIGINT and SIGHUP (a logout, a closed terminal)
// ask the program to stop as the abort button does, so that a running
// conversion ends at its next progress point and cleans up after itself
// instead of dying half-way.
#ifndef HEXLOOM_CONVERSION_STOP_REQUEST_H_
#define HEXLOOM_CONVERSION_STOP_REQUEST_H_

namespace hexloom {

// Installs the handlers. Returns a descriptor that becomes readable when a
// request arrives, for an event loop to watch; -1 if none could be made.
int InstallStopRequestHandlers();

// True once one of the signals has arrived.
bool StopRequested();

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_STOP_REQUEST_H_
