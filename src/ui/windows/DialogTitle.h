#pragma once

class QWidget;

namespace vorlen {

// A window manager cuts a title wider than the frame leaves beside its
// buttons ("Use This…c Folder?"). Makes a dialog at least as wide as its
// window title needs there; call it once the title and the content are set.
// A message box sizes itself from its content whatever its minimum width,
// so it is given a row of that width instead.
void fitDialogToTitle(QWidget& dialog);

// The width `dialog`'s window title needs in a frame, in its pixels.
int dialogTitleWidth(const QWidget& dialog);

} // namespace vorlen
