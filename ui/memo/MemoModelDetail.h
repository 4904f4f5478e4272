// Figures the model's own files share (MemoModel.cpp, MemoSave.cpp); not
// part of the model's interface.
#pragma once

#include <QtGlobal>

namespace memo_detail {

// CR LF: what a line break counts in the text.
constexpr qint64 kBreak = 2;
// The parts of the text handed out at a time when streaming.
constexpr qint64 kPart = 1 << 20;

} // namespace memo_detail
