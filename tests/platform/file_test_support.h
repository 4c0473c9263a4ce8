// Helpers that the tests of every platform's file layer share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace callroll {

// Writes `bytes` as the whole new contents of `path`; the first failure.
inline Status writeWhole(FileSystem& files, const std::string& path,
                         const std::string& bytes) {
  std::unique_ptr<OutputFile> out;
  Status status = files.openWrite(path, &out);
  if (!status.ok()) return status;
  status = out->write(bytes);
  if (!status.ok()) return status;
  return out->close();
}

// Reads `path` through a fresh `Files` the way the core does: atEnd before
// every readLine.
template <class Files>
std::vector<std::string> readLinesWith(const std::string& path) {
  Files files;
  std::unique_ptr<InputFile> in;
  EXPECT_TRUE(files.openRead(path, &in).ok());
  std::vector<std::string> lines;
  std::string line;
  while (in && !in->atEnd()) {
    EXPECT_TRUE(in->readLine(&line).ok());
    lines.push_back(line);
  }
  return lines;
}

}  // namespace callroll
