#include "cli/Convert.h"

#include "base/Messages.h"
#include "base/SysUtils.h"
#include "cli/Messages.h"
#include "cli/ShownName.h"
#include "files/Exists.h"
#include "files/Files.h"
#include "files/SaveFile.h"
#include "formats/Format.h"
#include "formats/Rows.h"
#include "formats/bmp/BmpEncoder.h"
#include "formats/bmp/BmpHeader.h"
#include "formats/bmp/BmpSignature.h"
#include "formats/bmp/BmpStream.h"
#include "formats/ico/Ico.h"
#include "formats/png/Png.h"
#include "formats/xpm/ColorTable.h"
#include "formats/xpm/CountingLineSource.h"
#include "formats/xpm/XpmReader.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cli {

using platform::TColor;

namespace {

// The content is none of BMP, PNG or XPM.
class ENotAnImage : public platform::Exception {
public:
    ENotAnImage()
        : Exception(std::string(messages::kNotAnImageFile))
    {
    }
};

// Runs Work; a failure of any kind leaves it as an EFileError that names FileName.
template <typename TWork> auto NamingFile(const std::string& FileName, TWork&& Work)
{
    try {
        return Work();
    } catch (const EFileError&) {
        throw;
    } catch (const platform::EUnsafeReplace&) {
        throw EFileError(
            FileName, messages::Format(messages::kCannotReplaceSafelyFormat, { FileName }));
    } catch (const platform::EFileExists& Error) {
        throw EFileError(FileName, Error.what(), TFileProblem::OutputExists);
    } catch (const ENotAnImage& Error) {
        throw EFileError(FileName, Error.what(), TFileProblem::NotAnImage);
    } catch (const platform::EOutOfResources&) {
        // The window's bitmap says this of a picture it cannot make; the converter tells every
        // lack of memory alike.
        throw EFileError(FileName, std::string(platform::messages::kOutOfMemory));
    } catch (const platform::EInOutError& Error) {
        // The text reader's end of the text is, for a conversion, the XPM file cut short.
        if (Error.ErrorCode == platform::EInOutError::kReadBeyondEndOfFile)
            throw EFileError(FileName, std::string(messages::kXpmDataEndsEarly));
        throw EFileError(FileName, Error.what());
    } catch (const platform::EListError&) {
        // The window's text for this ("List index out of bounds") tells a user nothing.
        const std::string Limit = std::to_string(xpm::kMaxColors);
        throw EFileError(
            FileName, messages::Format(messages::kTooManyColorsFormat, { Limit, Limit }));
    } catch (const platform::Exception& Error) {
        throw EFileError(FileName, Error.what());
    } catch (const std::bad_alloc&) {
        throw EFileError(FileName, std::string(platform::messages::kOutOfMemory));
    }
}

// The format the first bytes give, as the window decides it. Throws "Not a BMP, PNG or XPM
// file" for none of them.
TFormat FormatOf(const platform::TBytes& Bytes)
{
    if (const std::optional<TFormat> Format = formats::RecogniseFormat(Bytes, true))
        return *Format;
    throw ENotAnImage();
}

bool IsIcon(TFormat Format) { return Format == TFormat::Ico || Format == TFormat::Cur; }

// The first bytes read of every input, which tell its format and what its header justifies.
constexpr std::size_t kHeadBytes = 64 * 1024;

// An input opened and recognised from its first bytes, before more of it is read.
struct TOpenInput {
    platform::TInputFile File;
    platform::TBytes Head;
    TFormat Format = TFormat::Bmp;
    // A regular file named on the command line, read at any offset and still at its start; a
    // stream (standard input too) has given Head already.
    bool Seekable = false;
};

TOpenInput OpenInput(const std::string& FileName)
{
    // Waiting for a person to type a picture would look like a hang.
    if (IsStandardStream(FileName) && ::isatty(STDIN_FILENO) == 1)
        throw platform::Exception(std::string(messages::kInputIsATerminal));
    TOpenInput Input;
    platform::TFileError Error
        = IsStandardStream(FileName) ? Input.File.OpenStandardInput() : Input.File.Open(FileName);
    Input.Seekable = !Error && !IsStandardStream(FileName) && Input.File.IsRegular();
    if (!Error && Input.Seekable) {
        Input.Head.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(Input.File.Size(), kHeadBytes)));
        std::size_t Count = 0;
        Error = Input.File.ReadAt(0, Input.Head.data(), Input.Head.size(), Count);
        Input.Head.resize(Count);
    } else if (!Error) {
        Error = Input.File.ReadHead(Input.Head, kHeadBytes);
    }
    if (Error.Errno == ENAMETOOLONG)
        throw platform::Exception(std::string(messages::kNameTooLong));
    if (Error)
        throw platform::EInOutError(Error.InOutError());
    // Refused from its first bytes, before anything more of it is read.
    Input.Format = FormatOf(Input.Head);
    return Input;
}

// The most bytes a file of Input's format and header can need, beyond which a stream's bytes
// are not read: a header that claims a small picture holds no more than that picture's memory.
// An RLE picture takes at most two bytes a pixel and two more a row; an icon ends with its
// last entry. Headers that cannot be read justify only the head, which is refused with them.
std::uint64_t JustifiedBytes(const TOpenInput& Input)
{
    const std::uint64_t Slack = kHeadBytes;
    if (Input.Format == TFormat::Bmp) {
        try {
            return platform::bmp::MostFileBytes(platform::bmp::ReadBmpFileHeader(
                       Input.Head, platform::kMaxBmpFileBytes, platform::TBmpRules::Converter))
                + Slack;
        } catch (const platform::EInvalidGraphic&) {
            return Input.Head.size();
        }
    }
    if (IsIcon(Input.Format)) {
        const std::optional<std::uint64_t> End = formats::ico::IconFileEnd(Input.Head);
        return End ? std::max<std::uint64_t>(*End, Input.Head.size()) + Slack
                   : platform::kMaxBmpFileBytes;
    }
    return platform::kMaxBmpFileBytes;
}

// The whole of Input, of which no more is read than its header justifies.
platform::TBytes ReadWhole(TOpenInput& Input)
{
    platform::TBytes Bytes;
    platform::TFileError Error;
    if (Input.Seekable) {
        Error = Input.File.ReadAll(Bytes, platform::kMaxBmpFileBytes);
    } else {
        const std::uint64_t Limit = std::min(JustifiedBytes(Input), platform::kMaxBmpFileBytes);
        Bytes = std::move(Input.Head);
        // A header that gives the size spares the copies of a growing buffer.
        if (Limit < platform::kMaxBmpFileBytes)
            Bytes.reserve(static_cast<std::size_t>(Limit));
        Error = Input.File.ReadRest(Bytes, Limit);
        // What a stream holds beyond that is no part of the picture.
        if (Error.Errno == EFBIG && Limit < platform::kMaxBmpFileBytes)
            Error = {};
    }
    if (Error.Errno == EFBIG)
        throw platform::EOutOfMemory();
    if (Error)
        throw platform::EInOutError(Error.InOutError());
    // A file that was only read loses nothing when its closing fails.
    [[maybe_unused]] auto Closed = Input.File.Close();
    return Bytes;
}

std::string_view AsText(const platform::TBytes& Bytes)
{
    return { reinterpret_cast<const char*>(Bytes.data()), Bytes.size() };
}

void ReadXpmFile(platform::TTextReader& File, platform::TBitmap& Picture,
    const TConvertSettings& Settings, xpm::TXpmDetails* Details)
{
    xpm::TCountingLineSource Source(File);
    auto AskColor = [&](const xpm::TColorRequest& Request) -> std::optional<xpm::TColorAnswer> {
        return xpm::AnswerColor(Request, *Settings.Names, Settings.Unknown, Source.LineNumber());
    };
    xpm::TXpmReadOptions Options;
    Options.Rules = xpm::TXpmRules::Converter;
    Options.Symbols = Settings.Symbols;
    Options.Details = Details;
    xpm::ReadXpm(
        Source, Picture, AskColor, [](int, int) { return false; }, Options);
}

// What Details hold that an output drops: everything but the colours themselves, unless the
// output is an XPM file that keeps them.
std::vector<std::string> DroppedParts(const xpm::TXpmDetails& Details, TFormat To, bool AsWindow)
{
    std::vector<std::string> Dropped;
    // The converter's XPM keeps them all, a cursor the hotspot alone.
    const bool KeepsDetails = To == TFormat::Xpm && !AsWindow;
    if (KeepsDetails)
        return Dropped;
    if (Details.Hotspot && To != TFormat::Cur)
        Dropped.emplace_back("the hotspot");
    if (Details.HasSymbols())
        Dropped.emplace_back("the symbolic colour names");
    if (Details.HasOtherVisuals())
        Dropped.emplace_back("the m, g4 and g colours");
    if (!Details.Extensions.empty())
        Dropped.emplace_back("the extensions");
    return Dropped;
}

// Decodes the bytes of a file of the format they have, as a conversion reads them. Of an icon
// or a cursor it reads entry Entry, or else the one Settings.EntrySize chooses, and gives its
// hotspot to Hotspot.
void DecodePicture(const platform::TBytes& Bytes, TFormat Format, platform::TBitmap& Picture,
    const TConvertSettings& Settings, xpm::TXpmDetails& Details,
    std::optional<std::size_t> Entry = std::nullopt)
{
    if (Format == TFormat::Bmp) {
        Picture.LoadFromBytes({ Bytes.begin(), Bytes.end() }, platform::TBmpRules::Converter);
    } else if (Format == TFormat::Png) {
        platform::DecodePng(Bytes, Picture);
    } else if (IsIcon(Format)) {
        const formats::ico::TIconDirectory Directory = formats::ico::ReadIconDirectory(Bytes);
        const std::size_t Index
            = Entry.value_or(formats::ico::ChooseIconEntry(Directory, Settings.EntrySize));
        formats::ico::DecodeIconEntry(Bytes, Directory, Index, Picture);
        Details.Hotspot = Directory.Entries[Index].Hotspot;
    } else {
        auto File = platform::TTextReader::FromMemory(AsText(Bytes));
        ReadXpmFile(File, Picture, Settings, &Details);
    }
}

// An XPM file read line by line from the open input, which it takes over: of a stream, the head
// read already comes first.
void DecodeXpmInput(TOpenInput& Input, platform::TBitmap& Picture, const TConvertSettings& Settings,
    xpm::TXpmDetails& Details)
{
    const std::span<const std::uint8_t> Head
        = Input.Seekable ? std::span<const std::uint8_t>() : Input.Head;
    auto File
        = platform::TTextReader::FromFile(std::move(Input.File), Head, platform::kMaxBmpFileBytes);
    ReadXpmFile(File, Picture, Settings, &Details);
    File.Close();
}

// Rows whose failures name the file they are read from, with the bytes they read, if any.
class TNamingRows final : public formats::TRowSource {
public:
    TNamingRows(std::unique_ptr<formats::TRowSource> Rows, std::string Name,
        std::unique_ptr<formats::TByteSource> Bytes = nullptr)
        : FBytes(std::move(Bytes))
        , FRows(std::move(Rows))
        , FName(std::move(Name))
    {
    }
    std::int16_t Width() const override { return FRows->Width(); }
    std::int16_t Height() const override { return FRows->Height(); }
    bool HasAlpha() const override { return FRows->HasAlpha(); }
    bool RandomAccess() const override { return FRows->RandomAccess(); }
    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        NamingFile(FName, [&] { FRows->ReadRow(Y, Dest); });
    }

private:
    // Declared first, so that the rows, which read them, go first.
    std::unique_ptr<formats::TByteSource> FBytes;
    std::unique_ptr<formats::TRowSource> FRows;
    std::string FName;
};

// The rows of a BMP file held whole, decoded as they are read.
class TBmpBytesRows final : public formats::TRowSource {
public:
    explicit TBmpBytesRows(platform::TBmpImage Image)
        : FImage(std::move(Image))
    {
    }
    std::int16_t Width() const override { return FImage.Width; }
    std::int16_t Height() const override { return FImage.Height; }
    bool HasAlpha() const override { return FImage.HasAlpha; }
    bool RandomAccess() const override { return true; }
    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        if (FImage.Rows)
            FImage.Rows->DecodeRow(Y, Dest);
        else
            std::copy_n(FImage.Pixels.data() + std::size_t(Y) * FImage.Width, FImage.Width, Dest);
    }

private:
    platform::TBmpImage FImage;
};

// The bytes of an input from its start: a stream's head, read already, and then the rest of the
// file as it comes.
class TInputBytes final : public formats::TByteSource {
public:
    explicit TInputBytes(TOpenInput& Input)
        : FFile(std::move(Input.File))
        , FHead(Input.Seekable ? platform::TBytes() : std::move(Input.Head))
    {
    }
    std::size_t Read(void* Dest, std::size_t Size) override
    {
        if (FHeadAt < FHead.size()) {
            const std::size_t Count = std::min(Size, FHead.size() - FHeadAt);
            std::copy_n(FHead.data() + FHeadAt, Count, static_cast<std::uint8_t*>(Dest));
            FHeadAt += Count;
            return Count;
        }
        std::size_t Count = 0;
        if (const platform::TFileError Error = FFile.Read(Dest, Size, Count))
            throw platform::EInOutError(Error.InOutError());
        return Count;
    }

private:
    platform::TInputFile FFile;
    platform::TBytes FHead;
    std::size_t FHeadAt = 0;
};

// The rows of a BMP or PNG input as they are needed, their failures naming the file. A BMP file
// named on the command line and uncompressed is read a band of rows at a time, any other BMP
// input from its bytes read whole, without a bitmap of its pixels beside them; a PNG input is
// decoded a row at a time as it is read. Null for other formats, with Input untouched.
std::unique_ptr<formats::TRowSource> StreamedRows(const std::string& Name, TOpenInput& Input)
{
    if (Input.Format != TFormat::Bmp && Input.Format != TFormat::Png)
        return nullptr;
    if (Input.Format == TFormat::Png) {
        auto Bytes = std::make_unique<TInputBytes>(Input);
        std::unique_ptr<formats::TRowSource> Rows
            = NamingFile(Name, [&] { return platform::OpenPngRows(*Bytes); });
        return std::make_unique<TNamingRows>(std::move(Rows), Name, std::move(Bytes));
    }
    std::unique_ptr<formats::TRowSource> Rows = NamingFile(Name, [&] {
        std::unique_ptr<formats::TRowSource> FromFile;
        if (Input.Seekable)
            FromFile = platform::bmp::OpenBmpRows(
                Input.File, Input.Head, platform::TBmpRules::Converter);
        if (FromFile)
            return FromFile;
        auto Bytes = std::make_shared<const platform::TBytes>(ReadWhole(Input));
        return std::unique_ptr<formats::TRowSource>(std::make_unique<TBmpBytesRows>(
            platform::DecodeBmp(std::move(Bytes), platform::TBmpRules::Converter)));
    });
    return std::make_unique<TNamingRows>(std::move(Rows), Name);
}

// The rows of a picture decoded whole, which they hold.
class TPictureRows final : public formats::TRowSource {
public:
    std::int16_t Width() const override { return Picture.Width(); }
    std::int16_t Height() const override { return Picture.Height(); }
    bool HasAlpha() const override { return Picture.HasAlpha(); }
    bool RandomAccess() const override { return true; }
    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        std::copy_n(Picture.ScanLine(Y), Picture.Width(), Dest);
    }

    platform::TBitmap Picture;
};

// The input's picture whole, read once: its bytes, or its lines for an XPM file.
class TInputPicture {
public:
    TInputPicture(const std::string& Name, TOpenInput& Input)
        : FName(Name)
        , FInput(Input)
    {
    }

    // The whole input, read the first time it is asked for.
    const platform::TBytes& Bytes()
    {
        if (!FBytes)
            FBytes = NamingFile(FName, [&] { return ReadWhole(FInput); });
        return *FBytes;
    }

    // Decodes the picture (of an icon, entry Entry) as DecodePicture does. A BMP picture
    // keeps the bytes it was read from only with KeepStored; without, its pixels are read into
    // Picture without the file beside them.
    void Decode(platform::TBitmap& Picture, const TConvertSettings& Settings,
        xpm::TXpmDetails& Details, std::optional<std::size_t> Entry = std::nullopt,
        bool KeepStored = false)
    {
        if (((FInput.Format == TFormat::Bmp && !KeepStored) || FInput.Format == TFormat::Png)
            && !FBytes) {
            const std::unique_ptr<formats::TRowSource> Rows = StreamedRows(FName, FInput);
            NamingFile(FName, [&] { formats::ReadWholePicture(*Rows, Picture); });
            return;
        }
        if (FInput.Format == TFormat::Xpm && !FBytes) {
            NamingFile(FName, [&] { DecodeXpmInput(FInput, Picture, Settings, Details); });
            return;
        }
        const platform::TBytes& Whole = Bytes();
        NamingFile(
            FName, [&] { DecodePicture(Whole, FInput.Format, Picture, Settings, Details, Entry); });
    }

private:
    const std::string& FName;
    TOpenInput& FInput;
    std::optional<platform::TBytes> FBytes;
};

// Picture as an icon or cursor file of the sizes Settings asks for; the sizes left out are told
// in Warnings as of Input.
std::vector<std::uint8_t> EncodeIconFile(const platform::TBitmap& Picture, TFormat To,
    const TConvertSettings& Settings, const std::optional<formats::THotspot>& Hotspot,
    const std::string& Input, std::string& Warnings)
{
    formats::ico::TIconWriteOptions Options;
    Options.Kind
        = To == TFormat::Cur ? formats::ico::TIconKind::Cursor : formats::ico::TIconKind::Icon;
    Options.Sizes = Settings.IconSizes;
    Options.Enlarge = Settings.Enlarge;
    Options.Hotspot = Settings.Hotspot ? Settings.Hotspot : Hotspot;
    formats::ico::TIconEncoding Encoded = formats::ico::EncodeIcon(Picture, Options);
    const std::string Size
        = std::to_string(Picture.Width()) + "x" + std::to_string(Picture.Height());
    for (const int Side : Encoded.LeftOut)
        Warnings += "bitloom: "
            + messages::Format(
                messages::kSizeLeftOutFormat, { ShownName(Input), std::to_string(Side), Size })
            + "\n";
    return std::move(Encoded.Bytes);
}

// Name with "-Label" before its extension: NAME-48x48.xpm.
std::string WithLabel(const std::string& Name, const std::string& Label)
{
    const std::size_t Slash = Name.find_last_of('/');
    const std::size_t Dot = Name.find_last_of('.');
    const bool HasExtension
        = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash + 1);
    return HasExtension ? Name.substr(0, Dot) + "-" + Label + Name.substr(Dot) : Name + "-" + Label;
}

void WriteStandardOutput(std::span<const std::uint8_t> Bytes)
{
    if (const platform::TFileError Error
        = platform::WriteAll(STDOUT_FILENO, Bytes.data(), Bytes.size()))
        throw platform::EInOutError(Error.InOutError());
}

// Writes Target with the bytes that Encode hands its sink as it makes them: replaced whole or
// not at all, as every save. Standard output is given the file only once it is complete, so
// that an input that fails part of the way gives a reader there nothing, as before.
void WriteStreamed(const std::string& Target, platform::TSaveMode Mode,
    const std::function<void(formats::TByteSink&)>& Encode)
{
    if (IsStandardStream(Target)) {
        formats::TBytesSink Sink;
        Encode(Sink);
        WriteStandardOutput(Sink.Bytes);
        return;
    }
    platform::SaveFileStreamed(Target, Mode, [&](platform::TStreamedFile& File) {
        formats::TSaveSink Sink(File);
        Encode(Sink);
        Sink.Flush();
    });
}

template <typename TExport>
void WriteXpm(const std::string& Output, const TExport& Export, const xpm::TXpmLayout& Layout,
    std::string_view Name, platform::TSaveMode Mode, const xpm::TXpmDetails* Details)
{
    if (IsStandardStream(Output)) {
        platform::TTextBuilder Text(Layout.LineEnd);
        Export.WriteNamed(Name, Text, Details);
        WriteStandardOutput(
            { reinterpret_cast<const std::uint8_t*>(Text.Text().data()), Text.Text().size() });
        return;
    }
    platform::TTextWriter File(Output, Mode, Layout.LineEnd);
    Export.WriteNamed(Name, File, Details);
    File.Close();
}

void WriteBmp(const std::string& Output, const platform::TBitmap& Picture, platform::TSaveMode Mode,
    bool WithAlpha)
{
    if (IsStandardStream(Output)) {
        std::vector<std::uint8_t> Storage;
        WriteStandardOutput(Picture.Encoded(Storage, WithAlpha));
        return;
    }
    Picture.SaveToFile(Output, Mode, WithAlpha);
}

void WritePng(const std::string& Output, const platform::TBitmap& Picture, platform::TSaveMode Mode)
{
    if (IsStandardStream(Output)) {
        WriteStandardOutput(platform::EncodePng(Picture));
        return;
    }
    platform::SavePngFile(Picture, Output, Mode);
}

// The name the XPM output declares: the one asked for, or else one made from the output's
// file name, the input's when the output has none, or "image" when neither has.
std::string DeclaredName(
    const std::string& Input, const std::string& Output, const TConvertSettings& Settings)
{
    if (Settings.Name)
        return xpm::CIdentifier(*Settings.Name);
    if (!IsStandardStream(Output))
        return xpm::DeclarationName(Output, xpm::kLinuxSeparators);
    if (!IsStandardStream(Input))
        return xpm::DeclarationName(Input, xpm::kLinuxSeparators);
    return "image";
}

}

std::string DroppedNote(const std::vector<std::string>& Dropped)
{
    if (Dropped.empty())
        return {};
    std::string Note = " (drops ";
    for (std::size_t Index = 0; Index < Dropped.size(); ++Index)
        Note.append(Index == 0 ? "" : ", ").append(Dropped[Index]);
    return Note + ")";
}

bool IsStandardStream(std::string_view Name) { return Name == kStandardStream; }

void CheckOutputName(const std::string& Output)
{
    if (IsStandardStream(Output))
        return;
    // The file layer's texts for these ("File access denied", "Invalid filename") do not say
    // what is wrong with the name.
    struct stat Status;
    if (::stat(Output.c_str(), &Status) != 0) {
        if (errno == ENAMETOOLONG)
            throw EFileError(Output, std::string(messages::kNameTooLong));
    } else if (S_ISDIR(Status.st_mode)) {
        throw EFileError(Output, std::string(messages::kOutputIsAFolder));
    }
}

EFileError::EFileError(std::string Name, const std::string& Message, TFileProblem Kind)
    : Exception(Message)
    , FileName(std::move(Name))
    , Problem(Kind)
{
}

TFormat DetectFormat(const std::string& FileName)
{
    return NamingFile(FileName, [&] { return OpenInput(FileName).Format; });
}

std::optional<TFormat> HeadFormat(const std::string& FileName)
{
    platform::TInputFile File;
    platform::TBytes Head;
    if (File.Open(FileName) || File.ReadHead(Head, xpm::kXpmHeadSize))
        return std::nullopt;
    return formats::RecogniseFormat(Head, true);
}

std::unique_ptr<formats::TRowSource> ReadPictureRows(
    const std::string& Input, const TConvertSettings& Settings)
{
    TOpenInput Opened = NamingFile(Input, [&] { return OpenInput(Input); });
    if (std::unique_ptr<formats::TRowSource> Rows = StreamedRows(Input, Opened))
        return Rows;
    auto Whole = std::make_unique<TPictureRows>();
    xpm::TXpmDetails Details;
    TInputPicture(Input, Opened).Decode(Whole->Picture, Settings, Details);
    return Whole;
}

TConversion ConvertFile(const std::string& Input, const std::optional<std::string>& Output,
    const TOutputNamer& OutputFor, const TConvertSettings& Settings)
{
    TConversion Result;
    // The window's exact bytes come from its own table, with its limit; every other XPM output
    // takes any number of colours.
    const bool AsWindow = Settings.Layout.LineEnd == xpm::kWindowLayout.LineEnd
        && Settings.Layout.MinCharsPerPixel == xpm::kWindowLayout.MinCharsPerPixel;
    // The file is read once, whatever it turns out to be: for a batch of small files the
    // opening and reading is much of the work. Its format is known from its first bytes.
    TOpenInput Opened = NamingFile(Input, [&] { return OpenInput(Input); });
    Result.From = Opened.Format;
    TInputPicture Whole(Input, Opened);
    Result.To = formats::OutputFormat(Settings.To, Output.value_or(std::string()), Result.From);
    Result.Output = Output ? *Output : OutputFor(Result.To);
    // Every entry of an icon or a cursor, each into an output named by its size.
    std::vector<std::optional<std::size_t>> Entries { std::nullopt };
    std::vector<std::string> Outputs { Result.Output };
    if (Settings.EachEntry && IsIcon(Result.From)) {
        const formats::ico::TIconDirectory Directory
            = NamingFile(Input, [&] { return formats::ico::ReadIconDirectory(Whole.Bytes()); });
        Entries.clear();
        Outputs.clear();
        for (std::size_t Index = 0; Index < Directory.Entries.size(); ++Index) {
            Entries.push_back(Index);
            Outputs.push_back(
                WithLabel(Result.Output, formats::ico::IconEntryLabel(Directory, Index)));
        }
        Result.Output = Outputs.front();
        Result.Outputs = Outputs;
    }
    for (const std::string& Name : Outputs)
        CheckOutputName(Name);
    // An output that exists is known before the picture is decoded, so a run again over a
    // batch costs little. The file layer still refuses one that appears meanwhile.
    for (const std::string& Name : Outputs) {
        if (!Settings.Force && !IsStandardStream(Name) && platform::NameExists(Name)) {
            if (Settings.SkipExisting) {
                Result.Output = Name;
                Result.Skipped = true;
                return Result;
            }
            throw EFileError(Name, std::string(platform::messages::kFileAlreadyExists),
                TFileProblem::OutputExists);
        }
    }
    if (IsStandardStream(Result.Output) && Result.To != TFormat::Xpm
        && ::isatty(STDOUT_FILENO) == 1)
        throw EFileError(Result.Output, std::string(messages::kBinaryToTerminal));
    // Without --force the file layer refuses an existing name, also one that appears while the
    // output is written; with it, an output is replaced whole or not at all, never written in
    // place, where a failure would cut it.
    const auto Mode
        = Settings.Force ? platform::TSaveMode::ReplaceWhole : platform::TSaveMode::CreateOnly;
    // A BMP or PNG output of a single picture is written as its rows are read, where the input
    // gives them so, and the whole picture is never held.
    const bool MayStream = !Settings.DryRun && Outputs.size() == 1
        && ((Result.To == TFormat::Bmp && !(Result.From == TFormat::Bmp && Settings.KeepBytes))
            || Result.To == TFormat::Png);
    if (MayStream) {
        if (std::unique_ptr<formats::TRowSource> Rows = StreamedRows(Input, Opened)) {
            try {
                NamingFile(Result.Output, [&] {
                    WriteStreamed(Result.Output, Mode, [&](formats::TByteSink& Sink) {
                        if (Result.To == TFormat::Png)
                            platform::EncodePng(*Rows, Sink);
                        else
                            platform::EncodeBmp(*Rows, Settings.Alpha, Sink);
                    });
                });
            } catch (const EFileError& Error) {
                if (Error.Problem != TFileProblem::OutputExists || !Settings.SkipExisting)
                    throw;
                Result.Skipped = true;
            }
            return Result;
        }
    }
    for (std::size_t At = 0; At < Outputs.size(); ++At) {
        const std::string& Target = Outputs[At];
        platform::TBitmap Picture;
        xpm::TXpmExport WindowExport;
        xpm::TWideXpmExport Export;
        xpm::TXpmDetails Details;
        std::vector<std::uint8_t> Icon;
        const bool KeepStored = Result.To == TFormat::Bmp && Settings.KeepBytes;
        Whole.Decode(Picture, Settings, Details, Entries[At], KeepStored);
        NamingFile(Input, [&] {
            Result.Dropped = DroppedParts(Details, Result.To, AsWindow);
            if (Result.To == TFormat::Xpm && AsWindow)
                WindowExport.Scan(Picture, nullptr, Settings.Area, Settings.Layout);
            else if (Result.To == TFormat::Xpm)
                Export.Scan(Picture, nullptr, Settings.Area, Settings.Layout);
            else if (IsIcon(Result.To))
                Icon = EncodeIconFile(
                    Picture, Result.To, Settings, Details.Hotspot, Input, Result.Warnings);
        });
        if (Settings.DryRun)
            continue;
        try {
            NamingFile(Target, [&] {
                const std::string Name = DeclaredName(Input, Target, Settings);
                if (Result.To == TFormat::Xpm && AsWindow)
                    WriteXpm(Target, WindowExport, Settings.Layout, Name, Mode, nullptr);
                else if (Result.To == TFormat::Xpm)
                    WriteXpm(Target, Export, Settings.Layout, Name, Mode, &Details);
                else if (Result.To == TFormat::Png)
                    WritePng(Target, Picture, Mode);
                else if (IsIcon(Result.To) && IsStandardStream(Target))
                    WriteStandardOutput(Icon);
                else if (IsIcon(Result.To))
                    platform::SaveFileBytes(Target, Icon, Mode);
                else
                    WriteBmp(Target, Picture, Mode, Settings.Alpha);
            });
        } catch (const EFileError& Error) {
            if (Error.Problem != TFileProblem::OutputExists || !Settings.SkipExisting)
                throw;
            Result.Skipped = true;
        }
    }
    return Result;
}

}
