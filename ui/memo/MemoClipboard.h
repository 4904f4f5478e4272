// The output area and the clipboard: a copy offers a snapshot that shares
// the area's lists and line strings, its text made only when someone reads
// it, so that a large selection costs nothing until pasted, and then made on
// all cores.
#pragma once

#include <QString>

class TMemoModel;

// Offers the text of `model` from `start` to `end` to the clipboard, or to
// the X11 selection when `selection` is set (nothing where the system has
// none), its lines joined by LF as other programs expect them (the platform
// makes them CR LF on Windows). Raises rtl::EOutOfMemory when there is no
// room for the snapshot. Cost: the pieces covered, no characters copied;
// reading the text costs its length.
void OfferText(const TMemoModel& model, qint64 start, qint64 end, bool selection);
// The clipboard's text, or the X11 selection's ("" where there is none).
QString OfferedText(bool selection);
// Whether the clipboard offers text, asked without having it made.
bool OffersText();
// Whether the system has an X11 selection.
bool HasSelectionClipboard();
