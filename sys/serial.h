// Serial lines (the module bus, the RF detector, the GSM modem).
//
// A line is opened by its fixed device path (mapped through sys::path) and
// set raw: 8 data bits, no parity, one stop bit, no flow control, no echo, no
// line editing, no output processing, reads that return what is there
// (VMIN 0, VTIME 0). Closing the descriptor changes nothing else; a caller
// that wants the settings it found back keeps them (tcgetattr) and puts them
// back itself.
#pragma once
#include <string>
#include <termios.h>

namespace sys {

struct SerialSettings {
  unsigned baud = 9600;
  bool ignoreModemLines = true;  // CLOCAL: no carrier needed, opening does not wait for it
  bool nonBlocking = false;      // O_NONBLOCK on the descriptor
  bool ignoreErrors = false;     // IGNPAR: bytes with framing or parity errors are dropped
  bool exclusive = false;        // the line is held alone (claimLine): a second opener is refused
};

// Claims the open line `fd` for this open file description alone (an
// exclusive, non-blocking flock on the device): another program that claims
// the same line is refused until every descriptor sharing this one is closed,
// which the kernel does when the process ends (or the program it exec'd
// with a copy of the descriptor). false with errno EBUSY when another holds it.
bool claimLine(int fd);

// The termios constant of a baud rate (B9600, ...); B0 when the rate is not
// one of the standard ones.
speed_t baudConstant(unsigned baud);

// The raw settings described above for `s` (pure: no device involved).
// false when the baud rate is not a standard one.
bool serialTermios(const SerialSettings& s, struct termios& t);

// Applies the settings to an open line (now, TCSANOW); false with errno set
// when the rate is unknown (EINVAL) or the line refuses them.
bool configureSerial(int fd, const SerialSettings& s);

// Opens the line `fixedPath` (read-write, not as controlling terminal,
// close-on-exec), claims it when exclusive and applies the
// settings; the descriptor, or -1 with errno set (EBUSY when another holds
// the line; the line is closed again when its claim or settings fail).
int openSerial(const std::string& fixedPath, const SerialSettings& s);

}  // namespace sys
