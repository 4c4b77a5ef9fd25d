#pragma once
// The four conversions, each a function of the choices its group of the window offers. Each
// runs its dialogs and bar on the surface it is given and returns how it ended; the caller tells
// the ending (the window with conv::tell, the command line in its own words and exit status).
#include "convert/combo_text.h"
#include "convert/conversion.h"

namespace conv {

// 1 to 12 8-bit bitmaps, one per channel, to one Quillon file of 8-bit samples. A channel count
// outside 1..12 (0: the window's box named none) is refused before any dialog.
Outcome importBitmaps8(const Surface& surface, int channelCount);

// One 24-bit bitmap to a Quillon file of three 8-bit channels: red, green, blue.
Outcome importBitmap24(const Surface& surface);

// 1 to 12 RAW data files of 16- or 32-bit samples in this byte order, one per channel, to one
// Quillon file. A channel count outside 1..12 or an Unknown byte order is refused before any
// dialog, the count first.
Outcome importRaw(const Surface& surface, int channelCount, ByteOrder order);

// A Quillon file to one file per channel: 8-bit samples to grey bitmaps, 16- and 32-bit samples
// to RAW data files with their header files.
Outcome exportQuillon(const Surface& surface);

}  // namespace conv
