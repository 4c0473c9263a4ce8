#include "bulletin/writer.h"

#include <algorithm>
#include <memory>

namespace callroll {

namespace {

constexpr std::string_view kTitleStart = "These are the last";
constexpr std::string_view kTitleMiddle = " Callers to visit  ";
constexpr size_t kTitleMinimum = 70;
constexpr int kTitleRoom = 74;
constexpr std::string_view kCreditStart = " \\ CALLROLL ";

// A line-break count beyond any screen; the bound keeps an absurd setting
// from filling memory and disk with empty lines.
constexpr int kMaxOpeningBreaks = 32767;

// The file goes to the platform in pieces of this size.
constexpr size_t kWriteChunk = 64 * 1024;

int openingBreaks(float setting) {
  if (!(setting >= 1)) return 1;
  if (setting >= kMaxOpeningBreaks) return kMaxOpeningBreaks;
  return static_cast<int>(setting);
}

void appendBorder(std::string* out, char left, char line, char right) {
  out->push_back(left);
  out->append(layout::kBoxWidth, line);
  out->push_back(right);
}

}  // namespace

void advanceRowColour(RowColour* colour) {
  if (colour->foreground < 30) colour->foreground = 30;
  if (colour->foreground >= 37) {
    // 0 and 1 swap; an intensity that no bulletin of ours holds becomes 0, so
    // that the colour sequence keeps its single digit.
    colour->intensity = colour->intensity == 0 ? 1 : 0;
    colour->foreground = 30;
  }
  colour->foreground += 1;
}

std::string countText(int rows) {
  std::string text = " " + std::to_string(rows);
  text.resize(std::min<size_t>(text.size(), 4));
  return text;
}

std::string titleLine(const BulletinStyle& style, int rows,
                      const std::string& boardTitle) {
  std::string text;
  text.append(kTitleStart).append(countText(rows)).append(kTitleMiddle);
  text.append(boardTitle);
  if (text.size() < kTitleMinimum) {
    size_t each = (kTitleMinimum - text.size() + 1) / 2;
    text.insert(0, each, ' ');
    text.append(each, ' ');
  }
  int margin = std::max(1, (kTitleRoom - static_cast<int>(text.size())) / 2);
  if (margin == 2) text.erase(0, 1);

  std::string line;
  line.reserve(text.size() + 2 * style.accent.size() + style.reset.size() + 8);
  line.append(style.accent).append(" /").append(margin, ' ');
  line.append(text).append(margin, ' ');
  line.append(style.accent).append("\\").append(style.reset);
  return line;
}

std::string rowBody(const CallerRow& row) {
  std::string body;
  body.reserve(layout::kBodyLength);
  body.append(row.nameCell).push_back(layout::kDivider);
  body.append(" ").append(row.fromCell).push_back(layout::kDivider);
  body.append(row.dateCell).push_back(layout::kDivider);
  body.append(" ").append(row.timeCell).push_back(layout::kDivider);
  body.append(row.extra1Cell).push_back(layout::kDivider);
  body.append(" ").append(row.extra2Cell);
  return body;
}

std::string composeBulletin(BulletinPass pass, const Settings& settings,
                            const CallerRow& row, const RowStore& store,
                            const RowColour& colour) {
  const bool ansi = pass == BulletinPass::kAnsi;
  const BulletinStyle style =
      ansi ? BulletinStyle::ansi(accentSequence(settings.accentLetter), colour)
           : BulletinStyle::plain();
  const std::string& boardCode =
      settings.useBoardCode1 ? settings.boardCode1 : settings.boardCode2;
  const int breaks = openingBreaks(settings.openingBreaks);
  const std::string_view end = layout::kLineEnd;

  std::string suffix = " " + style.frame;
  suffix.push_back(layout::kEdge);

  size_t size = 1024 + boardCode.size() + settings.boardTitle.size() +
                static_cast<size_t>(breaks) * end.size();
  for (const StoredRow& stored : store.rows)
    size += stored.prefix.size() + stored.body.size() + suffix.size() +
            end.size();
  std::string out;
  out.reserve(size);

  if (ansi) {
    out.append(style.clear).append(style.save).append(boardCode);
    out.append(style.restore).append(11, ' ');
  } else {
    out.append(boardCode).append(style.clear);
  }
  for (int i = 0; i < breaks; ++i) out.append(end);

  out.append(titleLine(style, store.count() + 1, settings.boardTitle));
  out.append(end);

  out.append(style.frame);
  appendBorder(&out, layout::kTopLeft, layout::kDoubleLine, layout::kTopRight);
  out.append(end);

  out.push_back(layout::kEdge);
  out.append(" ").append(style.headerOn).append(layout::kHeaderText);
  out.append(row.extra1Header).append("  ").append(row.extra2Header);
  out.append(style.headerOff).append(suffix).append(end);

  out.append(style.frame);
  out.push_back(layout::kSeparatorLeft);
  out.append(layout::kBoxWidth, layout::kSingleLine);
  out.append(style.frame).push_back(layout::kSeparatorRight);
  out.append(end);

  out.push_back(layout::kEdge);
  out.append(" ").append(style.rowColour).append(rowBody(row));
  out.append(suffix).append(end);

  for (const StoredRow& stored : store.rows) {
    out.append(stored.prefix).append(stored.body);
    out.append(suffix).append(end);
  }

  appendBorder(&out, layout::kBottomLeft, layout::kDoubleLine,
               layout::kBottomRight);
  out.append(style.reset).append(end);

  out.append(style.accent).append(kCreditStart).append(layout::kVersion);
  out.append(layout::kCreditText).append(style.reset).append(end);
  out.append(end);
  return out;
}

void writeBulletin(BulletinPass pass, const Settings& settings,
                   const CallerRow& row, RowStore* store, RowColour* colour,
                   FileSystem& files, Console& console,
                   FailureControl& control, std::string* written) {
  control.setPhase(PhaseNumber::k400);
  if (pass == BulletinPass::kAnsi) {
    advanceRowColour(colour);
  } else {
    for (StoredRow& stored : store->rows)
      stored.prefix.assign(layout::kPlainPrefix);
  }
  std::string bulletin = composeBulletin(pass, settings, row, *store, *colour);
  control.check(console.clear());

  control.setPhase(PhaseNumber::k500);
  control.install(FailureHandler::kErrorLog);
  const std::string& path = pass == BulletinPass::kAnsi
                                ? settings.ansiBulletinPath
                                : settings.plainBulletinPath;
  std::unique_ptr<OutputFile> file;
  control.check(files.openWrite(path, &file));
  // A failed write leaves `file` unclosed; dropping it abandons the new
  // contents, so the old bulletin stays whole.
  std::string_view rest = bulletin;
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, kWriteChunk);
    control.check(file->write(piece));
    rest.remove_prefix(piece.size());
  }
  control.check(file->close());
  if (written) *written = std::move(bulletin);
}

}  // namespace callroll
