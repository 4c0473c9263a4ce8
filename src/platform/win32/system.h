// The clock, the environment and the command interpreter on Windows.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace callroll {

// The local time of the system (GetLocalTime).
class Win32Clock : public Clock {
 public:
  Status now(ClockTime* time) override;
  // GetTickCount64: milliseconds since the system started.
  long long elapsedMs() override;
};

class Win32Environment : public Environment {
 public:
  // Entries in the order of the process environment block
  // (GetEnvironmentStringsW), in the ANSI code page. The block is read afresh
  // for entry 1 and for any entry not asked for right after the one before
  // it; a walk in order takes the rest from that reading. The hidden entries
  // whose name begins with "=" (the current folder of each drive) are not
  // counted, as the C run-time's environ leaves them out.
  bool entry(int number, std::string* entry) override;

  // Runs `%COMSPEC% /c commandLine` (cmd.exe where COMSPEC is unset) with
  // CreateProcessW, inheriting the standard handles and the console, and
  // waits for it to end. The command's own outcome, and an interpreter that
  // cannot be started, are not reported.
  Status runCommand(const std::string& commandLine) override;

 private:
  std::vector<std::string> entries_;  // the block as last read
  int walkedTo_ = 0;                  // the number of the last entry given
};

}  // namespace callroll
