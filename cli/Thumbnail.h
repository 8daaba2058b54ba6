#pragma once

#include "cli/Convert.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "formats/Scale.h"

#include <cstdint>
#include <string>

// Thumbnails for file managers: any picture the converter reads, scaled down to a PNG file.
namespace cli {

// Reads Input as a conversion does and writes its thumbnail of at most Size pixels a side to
// the PNG file Output, which it replaces. Throws EFileError naming the file at fault.
void MakeThumbnail(const std::string& Input, const std::string& Output, int Size,
    const TConvertSettings& Settings);

// Makes the thumbnail that Options ask for (Options.Thumbnail), telling Report of a failure;
// returns the exit code.
int RunThumbnail(const TOptions& Options, TReport& Report);

}
