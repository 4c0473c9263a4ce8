// The marks by which the door knows a web page or JSON of the list as one it
// wrote itself, so that a copy replaces only its own file: whatever else
// stands at a copy's path (a configuration a link leads to, a page of the
// sysop's own) is left as it is.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "bulletin/list_forms.h"
#include "platform/platform.h"

namespace callroll {

// The first five lines of every page, as the page begins: the document
// type, the html and head elements, its character set and its Content
// Security Policy.
inline constexpr std::string_view kPageMark =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
    "'none'; style-src 'unsafe-inline'\">\n";

// How the first three lines of every JSON begin: its three members, each
// on a line of its own ("title" a JSON string, "columns" and "callers"
// arrays).
inline constexpr std::array<std::string_view, 3> kJsonMark = {
    "{\"title\": ", "\"columns\": [", "\"callers\": ["};

// What stands at `path` for a copy of the list in `form` (kHtml or kJson)
// to replace, looked at without following a link the write would refuse
// (`path` is the copy's path with its links resolved). Succeeds with *seen
// kMissing when nothing is there, kAnything when its folder is missing (the
// write then fails as it must), and kUnchanged with the identity of the file
// read when a regular file holds the mark of `form` on its first lines.
// Fails with fail::kFileAlreadyExists for a file without the mark, with
// fail::kPathFileAccessError for a folder, device or FIFO in its place
// (none is opened), and with the code of a look or read that fails.
Status ownListCopyAt(FileSystem& files, ListForm form, const std::string& path,
                     WriteCondition* seen);

}  // namespace callroll
