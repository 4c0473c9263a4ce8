#include "run/run_options.h"

#include <filesystem>

#include "base/failure.h"

namespace callroll {

// std::filesystem::path is used for its lexical operations only: the file
// system itself is reached through the platform.
RunFiles enterConfigurationFolder(FileSystem& files,
                                  const RunOptions& options) {
  namespace fs = std::filesystem;
  RunFiles out{options.configPath, options.dropFilePath, options.door32Path,
               options.htmlPath, options.jsonPath};
  fs::path config(options.configPath);
  fs::path folder = config.parent_path();
  if (folder.empty()) return out;

  // The board gave the drop files from where it started the door, which is
  // about to be no longer the working folder.
  std::optional<std::string> start;
  for (std::optional<std::string>* path :
       {&out.dropFilePath, &out.door32Path, &out.htmlPath, &out.jsonPath}) {
    if (!*path || fs::path(**path).is_absolute()) continue;
    if (!start) {
      start.emplace();
      throwIfFailed(files.currentFolder(&*start));
    }
    **path = (fs::path(*start) / **path).string();
  }
  throwIfFailed(files.changeFolder(folder.string()));
  out.configName = config.filename().string();
  return out;
}

}  // namespace callroll
