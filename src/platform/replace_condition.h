// When a replacement of a file may be made: the condition that openWrite and
// openWriteIfUnchanged (platform.h) put on the file standing at the target
// at the moment of the replacement. The same on every platform.
#pragma once

#include "platform/platform.h"

namespace callroll {

struct ReplaceCondition {
  enum class Kind {
    kAny,       // openWrite: whatever stands there
    kMissing,   // openWriteIfUnchanged with no file expected
    kIdentity,  // openWriteIfUnchanged: the file of `identity`
  };
  Kind kind = Kind::kAny;
  FileIdentity identity;

  // The condition of openWrite (`conditional` false) or of
  // openWriteIfUnchanged with `expected` (null: no file).
  static ReplaceCondition of(bool conditional, const FileIdentity* expected) {
    ReplaceCondition condition;
    if (!conditional) return condition;
    condition.kind = expected ? Kind::kIdentity : Kind::kMissing;
    if (expected) condition.identity = *expected;
    return condition;
  }

  // True when any file will do, so that the target need not be looked at.
  bool any() const { return kind == Kind::kAny; }

  // Whether the target meets the condition: `now` is its identity, or null
  // when none could be had; `missing` then says whether it is missing.
  bool metBy(bool missing, const FileIdentity* now) const {
    if (kind == Kind::kAny) return true;
    if (now == nullptr) return missing && kind == Kind::kMissing;
    return kind == Kind::kIdentity && *now == identity;
  }
};

}  // namespace callroll
