#pragma once

#include "base/Exceptions.h"
#include "files/TextFiles.h"
#include "formats/Format.h"
#include "formats/Image.h"
#include "formats/Rows.h"
#include "formats/xpm/ColorNames.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

using formats::TFormat;
using xpm::TColorNames;

// The name that stands for standard input as an input and standard output as an output.
inline constexpr std::string_view kStandardStream = "-";

// True when Name stands for standard input or output; throws nothing.
bool IsStandardStream(std::string_view Name);

// Throws EFileError naming Output when it is a folder or a name too long for the file system,
// which writing it would tell only as "File access denied" or "Invalid filename".
void CheckOutputName(const std::string& Output);

// How every input of a run is converted.
struct TConvertSettings {
    // The output format; by default the one the output's name gives (formats::OutputFormat).
    std::optional<TFormat> To;
    // The most columns and rows an XPM output takes from the picture's top-left corner.
    xpm::TExportArea Area = xpm::kWholePicture;
    // How an XPM output is laid out: by default so that every reader takes it.
    xpm::TXpmLayout Layout = xpm::kPortableLayout;
    // A BMP output of a picture with transparent pixels keeps them, in a 32-bit file with alpha.
    bool Alpha = false;
    // Replace an existing output; without it an existing file is never touched.
    bool Force = false;
    // Skip an input whose output exists instead of failing it.
    bool SkipExisting = false;
    // Read and convert, but write nothing.
    bool DryRun = false;
    // The name XPM outputs declare; without it the output's file name (or the input's, for
    // standard output) gives one.
    std::optional<std::string> Name;
    // A BMP converted to BMP keeps the exact bytes it was read from.
    bool KeepBytes = false;
    // The colours of named colours; shared read-only by all threads.
    const TColorNames* Names = nullptr;
    // The colour of a name that is not known; without it such a name fails the input.
    std::optional<platform::TColor> Unknown;
    // An icon or cursor input gives the entry nearest this size, else its largest.
    std::optional<int> EntrySize;
    // An icon or cursor input gives every entry, each into its own output named NAME-WxH.EXT
    // (formats::ico::IconEntryLabel).
    bool EachEntry = false;
    // The sizes of an icon or cursor output (formats::ico::TIconWriteOptions).
    std::vector<int> IconSizes;
    bool Enlarge = false;
    // A cursor output's hotspot, in place of the input's.
    std::optional<formats::THotspot> Hotspot;
    // The colours of XPM symbolic names (--symbol), which win over the lines' other visuals.
    std::vector<std::pair<std::string, xpm::TColorAnswer>> Symbols;
};

// What kind of failure an EFileError is, where the run counts them apart.
enum class TFileProblem {
    Other,
    // The output exists and may not be replaced.
    OutputExists,
    // The input is none of BMP, PNG or XPM.
    NotAnImage,
};

// A failure that concerns one file, named in its report.
class EFileError : public platform::Exception {
public:
    EFileError(std::string FileName, const std::string& Message,
        TFileProblem Problem = TFileProblem::Other);
    std::string FileName;
    TFileProblem Problem;
};

// What a file holds, found by its first bytes as the window finds it (formats::RecogniseFormat).
// Throws EFileError naming the file when it cannot be read ("File not found", ...) or is none
// of them ("Not a BMP, PNG, XPM, ICO or CUR file").
TFormat DetectFormat(const std::string& FileName);

// The format that the first bytes of FileName show, or nothing when it cannot be read or is
// none of BMP, PNG or XPM; throws only std::bad_alloc.
std::optional<TFormat> HeadFormat(const std::string& FileName);

// The picture of Input as rows read from the file as they are needed, where its format allows
// (see formats::TRowSource), or else decoded whole as a conversion decodes it; reading a row
// throws EFileError naming Input, as does opening it.
std::unique_ptr<formats::TRowSource> ReadPictureRows(
    const std::string& Input, const TConvertSettings& Settings);

// Names the output of an input for the format it is written in.
using TOutputNamer = std::function<std::string(TFormat To)>;

// What a conversion did.
struct TConversion {
    TFormat From = TFormat::Bmp;
    TFormat To = TFormat::Xpm;
    std::string Output;
    // The output existed and Settings.SkipExisting skipped it: nothing was converted.
    bool Skipped = false;
    // With Settings.EachEntry, the output of every entry; Output is the first.
    std::vector<std::string> Outputs;
    // Lines to tell, each ending in a line end: the sizes an icon output left out.
    std::string Warnings;
    // What the input held that the output cannot: "the hotspot", "the symbolic colour names",
    // "the m, g4 and g colours", "the extensions".
    std::vector<std::string> Dropped;
};

// " (drops A, B)" for what Dropped names, or "" when it names nothing; throws std::bad_alloc.
std::string DroppedNote(const std::vector<std::string>& Dropped);

// Converts Input, by its content, into Output when that is given, else into the file that
// OutputFor names for the output's format. The format is Settings.To, else the one Output's
// extension names, else the other one than the input's (formats::OutputFormat). An Input of
// kStandardStream is standard input, an output of kStandardStream standard output. Every failure is
// an EFileError: those of reading the input and of the picture name Input, those of writing name
// the output. An existing output is refused with "File already exists"
// (TFileProblem::OutputExists), before the picture is decoded, unless Settings.Force, and left as
// it was; Settings.SkipExisting skips it.
TConversion ConvertFile(const std::string& Input, const std::optional<std::string>& Output,
    const TOutputNamer& OutputFor, const TConvertSettings& Settings);

}
