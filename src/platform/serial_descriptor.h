// The descriptor that names a serial line and its settings, taken apart.
//
// A descriptor is "NAME:speed[,parity[,data[,stop[,option...]]]]". NAME is
// one of the port names "COM1", "COM2", "Com3" and "Com4", matched without
// regard to case. Fields after the speed may be empty, meaning N, 8 and 1.
// Options are CS, DS and CD, each with optional digits; they are checked and
// otherwise ignored. Portable code: every platform's line reads the same
// descriptors.
#pragma once

#include <string>

#include "base/status.h"

namespace callroll {

// An open descriptor taken apart.
struct SerialDescriptor {
  int port = 0;             // 1 to 4
  unsigned long speed = 0;  // bits per second, > 0
  char parity = 'N';        // 'N', 'E', 'O', 'M' or 'S' (upper case)
  int dataBits = 8;         // 5 to 8
  int stopBits = 1;         // 1 or 2
};

// Parses `descriptor` into *out. Failure codes (*out is then unchanged):
//   fail::kBadFileName   no colon, or a port name other than the four
//   fail::kBadFileMode   speed not a positive whole number of digits only (so
//                        also a speed with trailing blanks) of at most 10
//                        digits and below 2^32, parity not N, E, O, M or S (in
//                        any case), data bits not 5 to 8, stop bits not 1 or
//                        2, an option other than CS, DS, CD (each with
//                        optional digits)
Status parseSerialDescriptor(const std::string& descriptor,
                             SerialDescriptor* out);

// The port number (1 to 4) that `descriptor` names before its colon, matched
// as parseSerialDescriptor does, whatever the fields after the colon hold; 0
// when it names none of the four.
int serialDescriptorPort(const std::string& descriptor);

}  // namespace callroll
