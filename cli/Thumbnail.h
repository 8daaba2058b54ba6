#pragma once

#include "cli/Convert.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "platform/core/Graphics.h"

#include <cstdint>
#include <string>

// Thumbnails for file managers: any picture the converter reads, scaled down to a PNG file.
namespace cli {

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
void ScaleDown(const platform::TBitmap& Source, TSize To, platform::TBitmap& Dest);

// Reads Input as a conversion does and writes its thumbnail of at most Size pixels a side to
// the PNG file Output, which it replaces. Throws EFileError naming the file at fault.
void MakeThumbnail(const std::string& Input, const std::string& Output, int Size,
    const TConvertSettings& Settings);

// Makes the thumbnail that Options ask for (Options.Thumbnail), telling Report of a failure;
// returns the exit code.
int RunThumbnail(const TOptions& Options, TReport& Report);

}
