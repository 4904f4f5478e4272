// Reading the lines of a source piece: a part of one line, written by the
// source (MemoLineSource.h) when the area asks for it.
#pragma once

#include <QString>

#include <memory>
#include <string>

class TMemoLineSource;

namespace memo_detail {

// Appends the characters [from, from + count) of line `line` of `source` to
// `out` (they are ASCII); `scratch` is working room the caller may reuse.
// Cost: the line's characters; a line of more than 64 K characters read
// again on the same thread is taken from the copy kept of the last one.
void AppendSourceLine(const std::shared_ptr<const TMemoLineSource>& source, qint64 line,
                      qint64 from, qint64 count, QString& out, std::string& scratch);

} // namespace memo_detail
