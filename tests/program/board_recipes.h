// The board recipes of docs/boards.md as data: where each board writes the
// node's drop file and how, and the door's command line in each of its
// native door methods. The scenario tests play each board by these.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace callroll {

struct BoardRecipe {
  const char* name;
  // The node's drop file under the board's root; {node} is the node number,
  // {hexnode} the same as two hex digits.
  const char* dropFile;
  // The board's DOOR.SYS line 1 for a telnet caller.
  const char* lineOne;
  bool lfOnly;  // the board ends DOOR.SYS lines with LF alone
  // The folder the board starts the door in, under its root ("" is the
  // door folder).
  const char* startFolder;
  // The door's arguments with standard input and output as the line, and
  // with the socket (empty: the board has no socket method this door can
  // use). {config} is the door's callroll.cfg, {drop} the drop file,
  // {door32} the DOOR32.SYS beside it, {socket} the descriptor.
  std::vector<std::string> stdioArguments;
  std::vector<std::string> socketArguments;
  // The caller's file the board writes: "DOOR.SYS", "DOOR32.SYS" (holding
  // the socket's descriptor), "DORINFO1.DEF", "CHAIN.TXT", or "folder": a
  // node folder holding an older caller's Chain.Txt and this caller's
  // Door.Sys, named on the command line.
  const char* kind = "DOOR.SYS";
};

inline void PrintTo(const BoardRecipe& r, std::ostream* os) { *os << r.name; }

inline const std::vector<BoardRecipe>& boardRecipes() {
  static const std::vector<BoardRecipe> recipes = {
      {"Synchronet",
       "sbbs/node{node}/DOOR.SYS",
       "COM1:",
       false,
       "",
       {"--stdio", "{drop}"},
       {"--socket", "{socket}", "{drop}"}},
      {"Mystic",
       "mystic/temp{node}/DOOR.SYS",
       "COM1:",
       false,
       "mystic",
       {"--stdio", "-c", "{config}", "{drop}"},
       {}},
      {"Enigma",
       "enigma/drop/node{node}/DOOR.SYS",
       "COM0:",
       false,
       "bin",
       {"--stdio", "-c", "{config}", "{drop}"},
       {}},
      {"Wwiv",
       "wwiv/e/{node}/temp/DOOR.SYS",
       "COM1",
       false,
       "wwiv",
       {"--stdio", "-c", "{config}", "{drop}"},
       {"-c", "{config}", "--door32", "{door32}", "{drop}"}},
      {"Talisman",
       "talisman/temp/{node}/door.sys",
       "COM1:",
       true,
       "talisman",
       {"--stdio", "-c", "{config}", "{drop}"},
       {}},
      {"Magicka",
       "magicka/node{node}/door.sys",
       "COM1:",
       true,
       "magicka",
       {"--stdio", "-c", "{config}", "{drop}"},
       {"-c", "{config}", "--socket", "{socket}", "{drop}"}},
      {"Maximus",
       "maximus/run/tmp/node{hexnode}/Door.Sys",
       "COM1:",
       false,
       "maximus",
       {"--stdio", "-c", "{config}", "{drop}"},
       {"-c", "{config}", "--door32", "{door32}", "{drop}"}},
      {"Mbse",
       "mbse/home/caller/door.sys",
       "COM1",
       false,
       "mbse",
       {"--stdio", "-c", "{config}", "{drop}"},
       {}},
      {"WwivChain",
       "wwiv/e/{node}/temp/CHAIN.TXT",
       "",
       false,
       "wwiv",
       {"--stdio", "-c", "{config}", "{drop}"},
       {"--socket", "{socket}", "-c", "{config}", "{drop}"},
       "CHAIN.TXT"},
      {"MysticDoor32",
       "mystic/temp{node}/DOOR32.SYS",
       "",
       false,
       "mystic",
       {"--stdio", "-c", "{config}", "{drop}"},
       {"-c", "{config}", "{drop}"},
       "DOOR32.SYS"},
      {"SbbsDorinfo",
       "sbbs/node{node}/DORINFO1.DEF",
       "COM1",
       false,
       "",
       {"--stdio", "{drop}"},
       {"--socket", "{socket}", "{drop}"},
       "DORINFO1.DEF"},
      {"MaximusFolder",
       "maximus/run/tmp/node{hexnode}",
       "COM1:",
       false,
       "maximus",
       {"--stdio", "-c", "{config}", "{drop}"},
       {"-c", "{config}", "--door32", "{door32}", "{drop}"},
       "folder"},
  };
  return recipes;
}

// `text` with every {name} replaced by its value.
inline std::string filledIn(std::string text,
                            const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    std::string key = "{" + name + "}";
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

inline std::string hexNode(int node) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", node);
  return text;
}

}  // namespace callroll
