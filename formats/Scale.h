#pragma once

// The scaling filter of thumbnails and of icons made in several sizes.

#include "formats/Image.h"

namespace formats {

class TRowSource;

struct TSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSize&) const = default;
};

// The size of the thumbnail of a Width x Height picture: at most Size on its longer side with
// the aspect kept (a side never below 1), or the picture's own size when it is no larger;
// throws nothing.
TSize ThumbnailSize(int Width, int Height, int Size);

// Scales Source down to To (no side larger than Source's) with a box filter: each new pixel is
// the average of the area of Source it covers, weighted by its alpha so that the colour of
// transparent pixels does not bleed into their neighbours. Dest has alpha where Source has.
// Throws EOutOfResources or std::bad_alloc as SetPixelData does.
void ScaleDown(const TImage& Source, TSize To, TImage& Dest);

// As above, reading each row of Source once, top first, so that no more than a row of it is
// held; also throws what Source throws.
void ScaleDown(TRowSource& Source, TSize To, TImage& Dest);

}
