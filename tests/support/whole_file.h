// Whole files as the tests and benchmarks set them up and read them back,
// byte for byte, past the code under test.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace callroll {

// The bytes of the file at `path`; "" when there is none or it cannot be
// read (a test that cares tells these apart with std::filesystem::exists).
inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  if (in) out << in.rdbuf();
  return out.str();
}

// Makes `bytes` the whole contents of the file at `path`; throws when that
// fails, so that a test never goes on from a board it did not set up.
inline void writeWholeFile(const std::filesystem::path& path,
                           std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace callroll
