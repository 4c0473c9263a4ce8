#include "run/command_line.h"

#include <limits>
#include <set>

#include "bulletin/layout.h"
#include "run/print_list.h"

namespace callroll {

namespace {

enum class Option {
  kConfig,
  kDropFile,
  kSocket,
  kDoor32,
  kStdio,
  kHelp,
  kVersion,
  kHtml,
  kJson,
  kPrint,
  // How the caller's file is read.
  kDropFormat,
  kRealNames,
  kNode,
  // The caller's character sets and screen.
  kDropCharset,
  kLineCharset,
  kRows,
  kCheck,
};

struct OptionName {
  char shortName;  // 0: none
  const char* longName;
  Option option;
  bool takesValue;
};

constexpr OptionName kOptions[] = {
    {'c', "config", Option::kConfig, true},
    {'D', "dropfile", Option::kDropFile, true},
    {'H', "socket", Option::kSocket, true},
    {0, "door32", Option::kDoor32, true},
    {0, "stdio", Option::kStdio, false},
    {0, "html", Option::kHtml, true},
    {0, "json", Option::kJson, true},
    {0, "print", Option::kPrint, true},
    {0, "check", Option::kCheck, false},
    {'h', "help", Option::kHelp, false},
    {'V', "version", Option::kVersion, false},
    // How the caller's file is read.
    {0, "drop-format", Option::kDropFormat, true},
    {0, "real-names", Option::kRealNames, false},
    {0, "node", Option::kNode, true},
    // The caller's character sets and screen.
    {0, "drop-charset", Option::kDropCharset, true},
    {0, "line-charset", Option::kLineCharset, true},
    {0, "rows", Option::kRows, true},
};

const OptionName* byShortName(char name) {
  for (const OptionName& o : kOptions)
    if (o.shortName != 0 && o.shortName == name) return &o;
  return nullptr;
}

const OptionName* byLongName(const std::string& name) {
  for (const OptionName& o : kOptions)
    if (name == o.longName) return &o;
  return nullptr;
}

std::optional<int> descriptor(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

// A node number: 1 to kMaxNode, digits only, as the node column shows it
// (no leading zeros).
constexpr int kMaxNode = 9999;
std::optional<std::string> nodeNumber(const std::string& text) {
  std::optional<int> node = descriptor(text);
  if (!node || *node < 1 || *node > kMaxNode) return std::nullopt;
  return std::to_string(*node);
}

// "cp437" or "utf-8", in any case.
std::optional<Charset> charsetNamed(const std::string& text) {
  std::string lower;
  for (char c : text)
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                         : c);
  if (lower == "cp437") return Charset::kCp437;
  if (lower == "utf-8") return Charset::kUtf8;
  return std::nullopt;
}

// A whole number of rows from kMinScreenRows to kMaxScreenRows, or "auto".
std::optional<ScreenRows> screenRowsNamed(const std::string& text) {
  if (text == "auto") return ScreenRows{true};
  std::optional<int> rows = descriptor(text);
  if (!rows || *rows < kMinScreenRows || *rows > kMaxScreenRows)
    return std::nullopt;
  return ScreenRows{false, *rows};
}

class Parser {
 public:
  explicit Parser(bool stdioLine) : stdioLine_(stdioLine) {}

  CommandLine parse(const std::vector<std::string>& arguments) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size() && ok() && !shown_; ++i) {
      const std::string& arg = arguments[i];
      auto next = [&]() -> std::optional<std::string> {
        if (i + 1 < arguments.size()) return arguments[++i];
        return std::nullopt;
      };
      if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
        dropFile(arg, "");
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (arg.compare(0, 2, "--") == 0) {
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (std::size_t eq = name.find('='); eq != std::string::npos) {
          value = name.substr(eq + 1);
          name.resize(eq);
        }
        const OptionName* o = byLongName(name);
        if (!o) {
          error("unknown option '--" + name + "'");
        } else if (!o->takesValue && value) {
          error("option '--" + name + "' takes no value");
        } else {
          if (o->takesValue && !value) value = next();
          apply(*o, "--" + name, value);
        }
      } else {
        const OptionName* o = byShortName(arg[1]);
        std::string shown = arg.substr(0, 2);
        if (!o) {
          error("unknown option '" + shown + "'");
        } else if (!o->takesValue && arg.size() > 2) {
          error("option '" + shown + "' takes no value");
        } else {
          std::optional<std::string> value;
          if (o->takesValue)
            value = arg.size() > 2 ? std::optional(arg.substr(2)) : next();
          apply(*o, shown, value);
        }
      }
    }
    if (shown_) {
      CommandLine shown;
      shown.action = *shown_;
      return shown;
    }
    int lines = (line_.socket ? 1 : 0) + (line_.run.door32Path ? 1 : 0) +
                (line_.stdio ? 1 : 0);
    if (ok() && lines > 1)
      error("only one of --socket, --door32 and --stdio may name the line");
    line_.run.lineNamed = line_.socket || line_.stdio;
    const CallerFileOptions& caller = line_.run.callerFile;
    const bool callerOptions = given_.count(Option::kDropCharset) ||
                               given_.count(Option::kLineCharset) ||
                               given_.count(Option::kRows);
    if (ok() && line_.print && line_.check)
      error("--check and --print cannot be given together");
    if (ok() && line_.print &&
        (lines > 0 || line_.run.dropFilePath || line_.run.htmlPath ||
         line_.run.jsonPath || caller.format || caller.realNames ||
         caller.node || callerOptions))
      error("--print takes no other option but --config");
    return line_;
  }

 private:
  bool ok() const { return line_.action == CommandLine::Action::kRun; }

  void error(std::string text) {
    if (!ok()) return;
    line_.action = CommandLine::Action::kUsageError;
    line_.error = std::move(text);
  }

  void dropFile(const std::string& path, const std::string& shown) {
    if (path.empty()) {
      error(shown.empty() ? "empty drop file name"
                          : "option '" + shown + "' needs a file name");
    } else if (line_.run.dropFilePath) {
      error("more than one drop file: '" + *line_.run.dropFilePath + "' and '" +
            path + "'");
    } else {
      line_.run.dropFilePath = path;
    }
  }

  void apply(const OptionName& o, const std::string& shown,
             const std::optional<std::string>& value) {
    if (o.option == Option::kHelp || o.option == Option::kVersion) {
      shown_ = o.option == Option::kHelp ? CommandLine::Action::kHelp
                                         : CommandLine::Action::kVersion;
      return;
    }
    if (o.option == Option::kStdio) {
      // Refused here, before anything is opened: on a system without the
      // line, "stdio" would otherwise be taken as a file of that name.
      if (!stdioLine_) {
        error("option '" + shown + "' is not available on this system");
        return;
      }
      line_.stdio = true;
      return;
    }
    if (o.option == Option::kCheck) {
      line_.check = true;
      return;
    }
    if (o.option == Option::kRealNames) {
      if (!given_.insert(o.option).second)
        error("option '" + shown + "' given twice");
      line_.run.callerFile.realNames = true;
      return;
    }
    if (!value || value->empty()) {
      error("option '" + shown + "' needs a value");
      return;
    }
    if (!given_.insert(o.option).second && o.option != Option::kDropFile) {
      error("option '" + shown + "' given twice");
      return;
    }
    switch (o.option) {
      case Option::kConfig:
        line_.run.configPath = *value;
        break;
      case Option::kDropFile:
        dropFile(*value, shown);
        break;
      case Option::kSocket:
        line_.socket = descriptor(*value);
        if (!line_.socket)
          error("option '" + shown + "' needs a descriptor number, not '" +
                *value + "'");
        break;
      case Option::kDoor32:
        line_.run.door32Path = *value;
        break;
      case Option::kHtml:
        line_.run.htmlPath = *value;
        break;
      case Option::kJson:
        line_.run.jsonPath = *value;
        break;
      case Option::kPrint:
        line_.print = listFormNamed(*value);
        if (!line_.print)
          error("option '" + shown + "' needs text, json or html, not '" +
                *value + "'");
        break;
      case Option::kDropFormat:
        line_.run.callerFile.format = dropFormatNamed(*value);
        if (!line_.run.callerFile.format)
          error("option '" + shown +
                "' needs doorsys, door32, dorinfo or chain, not '" + *value +
                "'");
        break;
      case Option::kNode:
        line_.run.callerFile.node = nodeNumber(*value);
        if (!line_.run.callerFile.node)
          error("option '" + shown + "' needs a node number from 1 to " +
                std::to_string(kMaxNode) + ", not '" + *value + "'");
        break;
      case Option::kDropCharset:
      case Option::kLineCharset: {
        std::optional<Charset> charset = charsetNamed(*value);
        if (!charset)
          error("option '" + shown + "' needs cp437 or utf-8, not '" + *value +
                "'");
        else if (o.option == Option::kDropCharset)
          line_.run.dropCharset = *charset;
        else
          line_.run.lineCharset = *charset;
        break;
      }
      case Option::kRows:
        line_.run.screenRows = screenRowsNamed(*value);
        if (!line_.run.screenRows)
          error("option '" + shown + "' needs auto or a number of rows from " +
                std::to_string(kMinScreenRows) + " to " +
                std::to_string(kMaxScreenRows) + ", not '" + *value + "'");
        break;
      case Option::kStdio:
      case Option::kCheck:
      case Option::kRealNames:
      case Option::kHelp:
      case Option::kVersion:
        break;
    }
  }

 private:
  bool stdioLine_;
  CommandLine line_;
  // --help or --version, once one of them is met.
  std::optional<CommandLine::Action> shown_;
  std::set<Option> given_;
};

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             bool stdioLine) {
  return Parser(stdioLine).parse(arguments);
}

std::string usageText() {
  return "Usage: callroll [OPTIONS] [DROPFILE]\n"
         "Puts the caller of the drop file (DOOR.SYS, DOOR32.SYS, "
         "DORINFOn.DEF\n"
         "or CHAIN.TXT, or the newest of them in a folder) on top of the\n"
         "last-callers bulletins and, when so configured, shows the list.\n"
         "\n"
         "  DROPFILE, -D, --dropfile FILE\n"
         "                      this node's drop file, in place of line 2 of\n"
         "                      the configuration\n"
         "  -c, --config FILE   the configuration file (default "
         "callroll.cfg);\n"
         "                      relative paths in it, Callroll.Err and\n"
         "                      Com3.Def/Com4.Def are taken from its folder\n"
         "  -H, --socket N      the caller's line is the inherited TCP socket\n"
         "                      on descriptor N\n"
         "      --door32 FILE   the caller's line as the DOOR32.SYS FILE "
         "tells\n"
         "                      it (comm type 2: the socket on the handle)\n"
#ifdef _WIN32
         "      --stdio         not on Windows, which has no such line\n"
#else
         "      --stdio         the caller's line is standard input and "
         "output\n"
#endif
         "      --html FILE     every run also writes the list as a web page\n"
         "      --json FILE     every run also writes the list as JSON\n"
         "      --print FORMAT  print the current list (text, json or html) "
         "and\n"
         "                      end: nobody is recorded, nothing is written\n"
         "      --check         tell what a run would do with these files and\n"
         "                      what is wrong, and end: nothing is written\n"
         "      --drop-format KIND\n"
         "                      the drop file is of KIND (doorsys, door32,\n"
         "                      dorinfo or chain) whatever its name; a folder\n"
         "                      as the drop file gives its newest drop file\n"
         "      --real-names    the caller's real name rather than the handle\n"
         "                      (DOOR32.SYS, CHAIN.TXT)\n"
         "      --node N        the caller's node is N\n"
         "      --drop-charset CHARSET\n"
         "                      the drop file's name and place are in cp437\n"
         "                      (the default) or utf-8\n"
         "      --line-charset CHARSET\n"
         "                      the caller's line is sent in cp437 (the\n"
         "                      default) or utf-8\n"
         "      --rows N|auto   pages the list for a screen of N rows (10 to\n"
         "                      9999), or of the drop file's page length\n"
         "  -h, --help          this text\n"
         "  -V, --version       the version\n"
         "\n"
         "With no arguments the door reads callroll.cfg in the working "
         "folder.\n";
}

std::string versionText() {
  return "callroll " + std::string(layout::kVersion) + "\n";
}

}  // namespace callroll
