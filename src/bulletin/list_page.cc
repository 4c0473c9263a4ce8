// The lines of the list's web page (ListWriter, list_forms.h).
#include <cstdint>
#include <cstring>

#include "bulletin/byte_runs.h"
#include "bulletin/list_escapes.h"
#include "bulletin/list_forms.h"

namespace callroll {

using namespace list_escapes;

namespace {

// The opening tag of a run in `colour`: its classes f0 to f15 and b0 to b7.
char* putSpanStart(const CellColour& colour, char* at) {
  at = putText(kSpanStart, at);
  int foreground = colour.shownForeground();
  if (foreground >= 10) {
    *at++ = '1';
    foreground -= 10;
  }
  *at++ = static_cast<char>('0' + foreground);
  at = putText(" b", at);
  *at++ = static_cast<char>('0' + colour.background);
  return putText("\">", at);
}

char* closePageLine(bool open, char* at) {
  if (open) at = putText(kSpanEnd, at);
  *at++ = '\n';
  return at;
}

}  // namespace

const char* ListWriter::paddedCopy(std::string_view bytes) {
  const size_t size = bytes.size();
  if (padded_.size() < size + 2 * kBlockBytes)
    padded_.resize(size + 2 * kBlockBytes);
  std::memcpy(padded_.data(), bytes.data(), size);
  std::memset(padded_.data() + size, codes::kEsc, 2 * kBlockBytes);
  return padded_.data();
}

// The line read as AnsiScreen::readPieces reads it, in one pass: the text
// between the sequences is escaped as it is copied, and a run of colour
// can start only at the first text after a sequence. The line is read from
// a copy with blocks of ESC after it, so that every block of text can be
// read whole and its end found as a sequence's start is.
char* ListWriter::putPageLine(std::string_view ansiLine, char* at) {
  PageRun run;
  at = putPageText(paddedCopy(ansiLine), ansiLine.size(), run, at);
  return closePageLine(run.open, at);
}

// A piece of a line read on from `run` ends where a sequence ends, or with
// the line, so that reading a line in pieces reads it as a whole.
char* ListWriter::putPageText(const char* text, size_t size, PageRun& run,
                              char* at) {
  size_t i = 0;
  while (i < size) {
    if (text[i] == codes::kEsc) {
      if (i + 1 >= size || text[i + 1] != '[') {
        ++i;
        continue;
      }
      const size_t end =
          ansi_scan::finalByteAt(std::string_view(text, size), i + 2);
      if (end == size) break;
      if (text[end] == 'm') {
        screen_.apply(std::string_view(text + i + 2, end - i - 2));
        run.changed = true;
      }
      i = end + 1;
      continue;
    }
    at = startPageRun(run, at);
    // The text up to the next ESC, or to the end.
    size_t read = 0;
    at = putUpToEsc<HtmlPlain>(kHtmlForms, text + i, &read, at);
    i += read;
  }
  return at;
}

char* ListWriter::startPageRun(PageRun& run, char* at) {
  if (!run.changed) return at;
  const CellColour& colour = screen_.colour();
  if (!run.open || !(colour == run.shown)) {
    if (run.open) at = putText(kSpanEnd, at);
    at = putSpanStart(colour, at);
    run.open = true;
    run.shown = colour;
  }
  run.changed = false;
  return at;
}

ListWriter::PagePiece& ListWriter::pagePiece(PagePieceRing& ring,
                                             const PieceKey& key, bool* found) {
  const CellColour& before = screen_.colour();
  auto matches = [&](size_t at) {
    const PagePiece& piece = ring.pieces[at];
    return piece.key == key && piece.before == before;
  };
  auto following = [&](size_t at) { return at + 1 < ring.used ? at + 1 : 0; };
  if (ring.used > 0) {
    // The piece after the last one found, then each from the last one on.
    size_t at = following(ring.last);
    for (size_t looked = 0; !matches(at) && looked < ring.used; ++looked)
      at = looked == 0 ? ring.last : following(at);
    if (matches(at)) {
      *found = true;
      ring.last = at;
      return ring.pieces[at];
    }
  }
  // A new piece takes the place of the one that came longest ago.
  *found = false;
  if (ring.used < ring.pieces.size()) {
    ring.last = ring.used++;
  } else {
    ring.last = ring.next;
    ring.next = (ring.next + 1) % ring.pieces.size();
  }
  PagePiece& piece = ring.pieces[ring.last];
  piece.key = key;
  piece.before = before;
  return piece;
}

namespace {

// Byte masks: from kMasks + 32 - n, n bytes kept and the rest cleared; from
// kMasks + n, the last n of 16 kept.
constexpr auto kMasks = [] {
  std::array<unsigned char, 48> masks{};
  for (size_t i = 16; i < 32; ++i) masks[i] = 0xFF;
  return masks;
}();

uint64_t maskedWord(const char* bytes, const unsigned char* mask) {
  uint64_t word, kept;
  std::memcpy(&word, bytes, 8);
  std::memcpy(&kept, mask, 8);
  return word & kept;
}

}  // namespace

// A row of the usual shape (two bytes, one sequence, a body without ESC,
// and a short end) is read as the same three pieces every row has: the
// markup of the pieces around the body is composed once for their bytes
// and the colour before them, and only the body is escaped for each row.
char* ListWriter::putPageRow(std::string_view kept, char* at) {
  static_assert(
      sizeof PagePiece::markup >=
          kRowPieceBytes * (kMostFormBytes + kSpanBytes) + 2 * kBlockBytes + 1,
      "a piece's markup fits in its room");
  constexpr size_t kBody = layout::kBodyLength;
  const size_t head = rowSequenceEnd(kept);
  if (head == 0 || head > kRowPieceBytes || kept.size() - head < kBody ||
      kept.size() - head - kBody > kRowPieceBytes ||
      holdsEsc(kept.data() + head))
    return putPageLine(kept, at);
  if (!pagePieces_) pagePieces_ = std::make_unique<PagePieces>();
  // Each piece's bytes are read from 16 bytes of the row, which is longer:
  // the first piece's from its start, the last's from its end.
  const size_t tail = kept.size() - head - kBody;
  const char* const last16 = kept.data() + kept.size() - kRowPieceBytes;
  const PieceKey headKey{maskedWord(kept.data(), &kMasks[32 - head]),
                         maskedWord(kept.data() + 8, &kMasks[40 - head]), head};
  const PieceKey tailKey{maskedWord(last16, &kMasks[tail]),
                         maskedWord(last16 + 8, &kMasks[tail + 8]), tail};
  auto putPiece = [&](const PagePiece& piece) {
    // Most pieces' markup is short: one copy of fixed size.
    if (piece.markupSize <= 64)
      std::memcpy(at, piece.markup, 64);
    else
      std::memcpy(at, piece.markup, piece.markupSize);
    at += piece.markupSize;
    screen_.resume(piece.after);
  };

  // The line's start, up to the run of the body, which is open after it.
  bool found = false;
  PagePiece& first = pagePiece(pagePieces_->heads, headKey, &found);
  if (!found) {
    PageRun run;
    char* markup =
        putPageText(paddedCopy(kept.substr(0, head)), head, run, first.markup);
    markup = startPageRun(run, markup);
    first.markupSize = static_cast<size_t>(markup - first.markup);
    first.after = screen_.colour();
  }
  putPiece(first);

  char body[kBody + 2 * kBlockBytes];
  std::memcpy(body, kept.data() + head, kBody);
  std::memset(body + kBody, codes::kEsc, 2 * kBlockBytes);
  size_t read = 0;
  at = putUpToEsc<HtmlPlain>(kHtmlForms, body, &read, at);

  // The rest of the line, read on in the body's run.
  PagePiece& last = pagePiece(pagePieces_->tails, tailKey, &found);
  if (!found) {
    const std::string_view rest = kept.substr(head + kBody);
    PageRun run{true, false, screen_.colour()};
    char* markup = putPageText(paddedCopy(rest), rest.size(), run, last.markup);
    markup = closePageLine(run.open, markup);
    last.markupSize = static_cast<size_t>(markup - last.markup);
    last.after = screen_.colour();
  }
  putPiece(last);
  return at;
}

}  // namespace callroll
