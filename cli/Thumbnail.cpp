#include "cli/Thumbnail.h"

#include "base/Messages.h"
#include "cli/Batch.h"
#include "formats/png/Png.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

namespace cli {

void MakeThumbnail(
    const std::string& Input, const std::string& Output, int Size, const TConvertSettings& Settings)
{
    platform::TBitmap Picture;
    ReadPicture(Input, Picture, Settings);
    CheckOutputName(Output);
    const formats::TSize To = formats::ThumbnailSize(Picture.Width(), Picture.Height(), Size);
    try {
        if (To.Width != Picture.Width() || To.Height != Picture.Height()) {
            platform::TBitmap Scaled;
            formats::ScaleDown(Picture, To, Scaled);
            platform::SavePngFile(Scaled, Output, platform::TSaveMode::Replace);
        } else {
            platform::SavePngFile(Picture, Output, platform::TSaveMode::Replace);
        }
    } catch (const platform::EOutOfResources&) {
        throw EFileError(Input, std::string(platform::messages::kOutOfMemory));
    } catch (const platform::EInvalidGraphic& Error) {
        // A picture without pixels: the input is at fault, not the output.
        throw EFileError(Input, Error.what());
    } catch (const platform::Exception& Error) {
        throw EFileError(Output, Error.what());
    } catch (const std::bad_alloc&) {
        throw EFileError(Input, std::string(platform::messages::kOutOfMemory));
    }
}

int RunThumbnail(const TOptions& Options, TReport& Report)
{
    assert(Options.Thumbnail && Options.Inputs.size() == 1);
    const TColorNames Names = ColorNamesOf(Options);
    try {
        MakeThumbnail(
            Options.Inputs.front(), Options.Output, *Options.Thumbnail, SettingsOf(Options, Names));
    } catch (const EFileError& Error) {
        Report.FailedBeforeInputs(Error.FileName, Error.what());
        return kExitFailed;
    }
    return kExitConverted;
}

}
