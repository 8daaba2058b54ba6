#include "cli/Thumbnail.h"

#include "base/Messages.h"
#include "cli/Batch.h"
#include "formats/png/Png.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <new>
#include <vector>

namespace cli {

void MakeThumbnail(
    const std::string& Input, const std::string& Output, int Size, const TConvertSettings& Settings)
{
    // A large picture's rows are scaled as they are read, where its file gives them so.
    const std::unique_ptr<formats::TRowSource> Rows = ReadPictureRows(Input, Settings);
    CheckOutputName(Output);
    const formats::TSize To = formats::ThumbnailSize(Rows->Width(), Rows->Height(), Size);
    try {
        platform::TBitmap Thumbnail;
        if (To.Width != Rows->Width() || To.Height != Rows->Height()) {
            formats::ScaleDown(*Rows, To, Thumbnail);
        } else {
            // No larger than the thumbnail: held whole.
            platform::TPixels Pixels(std::size_t(Rows->Width()) * Rows->Height());
            for (int Y = 0; Y < Rows->Height(); ++Y)
                Rows->ReadRow(Y, Pixels.data() + std::size_t(Y) * Rows->Width());
            Thumbnail.SetPixelData(
                Rows->Width(), Rows->Height(), std::move(Pixels), {}, Rows->HasAlpha());
        }
        platform::SavePngFile(Thumbnail, Output, platform::TSaveMode::Replace);
    } catch (const EFileError&) {
        // A row that could not be read names its file already.
        throw;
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
        // Begin is not called for a thumbnail, so the report has no slot for the input and Failed
        // could not be used.
        Report.FailedBeforeInputs(Error.FileName, Error.what());
        return kExitFailed;
    }
    return kExitConverted;
}

}
