#include "base/Exceptions.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kSuite = std::filesystem::path(BITLOOM_TEST_DATA) / "bmpsuite";

// One manifest row, its columns by name.
using TRow = std::map<std::string, std::string>;

std::vector<std::string> SplitTabs(const std::string& Line)
{
    std::vector<std::string> Fields;
    std::stringstream Stream(Line);
    std::string Field;
    while (std::getline(Stream, Field, '\t'))
        Fields.push_back(Field);
    return Fields;
}

std::vector<TRow> ReadManifest(const std::filesystem::path& Path)
{
    std::ifstream In(Path);
    std::string Line;
    std::getline(In, Line);
    const std::vector<std::string> Names = SplitTabs(Line);
    std::vector<TRow> Rows;
    while (std::getline(In, Line)) {
        if (Line.empty())
            continue;
        std::vector<std::string> Fields = SplitTabs(Line);
        TRow Row;
        for (std::size_t Index = 0; Index < Names.size(); ++Index)
            Row[Names[Index]] = Index < Fields.size() ? Fields[Index] : "";
        Rows.push_back(std::move(Row));
    }
    return Rows;
}

// An expected picture: width x height pixels of R, G, B, A bytes, top row first.
struct TPam {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba;
};

std::optional<TPam> ReadPam(const std::filesystem::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::string Line;
    if (!std::getline(In, Line) || Line != "P7")
        return std::nullopt;
    TPam Pam;
    int Depth = 0;
    int MaxValue = 0;
    while (std::getline(In, Line) && Line != "ENDHDR") {
        std::stringstream Fields(Line);
        std::string Key;
        Fields >> Key;
        if (Key == "WIDTH")
            Fields >> Pam.Width;
        else if (Key == "HEIGHT")
            Fields >> Pam.Height;
        else if (Key == "DEPTH")
            Fields >> Depth;
        else if (Key == "MAXVAL")
            Fields >> MaxValue;
    }
    if (Line != "ENDHDR" || Depth != 4 || MaxValue != 255 || Pam.Width <= 0 || Pam.Height <= 0)
        return std::nullopt;
    Pam.Rgba.assign(std::istreambuf_iterator<char>(In), {});
    if (Pam.Rgba.size() != std::size_t(Pam.Width) * Pam.Height * 4)
        return std::nullopt;
    return Pam;
}

// Why Bitmap differs from the picture in PamPath, or empty when every defined pixel is within
// Tolerance. Without Alpha, alpha 0 marks a pixel whose colour is undefined and other alpha
// values play no part; with Alpha, the alpha must match too, and the colour of a pixel with
// alpha 0 is undefined.
std::string CompareWithPam(const platform::TBitmap& Bitmap, const std::filesystem::path& PamPath,
    int Tolerance, bool Alpha = false)
{
    const std::optional<TPam> Pam = ReadPam(PamPath);
    if (!Pam)
        return "cannot read " + PamPath.string();
    if (Bitmap.Width() != Pam->Width || Bitmap.Height() != Pam->Height)
        return "size " + std::to_string(Bitmap.Width()) + "x" + std::to_string(Bitmap.Height())
            + ", expected " + std::to_string(Pam->Width) + "x" + std::to_string(Pam->Height);
    if (Alpha && !Bitmap.HasAlpha())
        return "no alpha";
    int Mismatches = 0;
    int Largest = 0;
    std::string First;
    for (int Y = 0; Y < Pam->Height; ++Y) {
        for (int X = 0; X < Pam->Width; ++X) {
            const std::uint8_t* Expected = &Pam->Rgba[(std::size_t(Y) * Pam->Width + X) * 4];
            const std::uint32_t Pixel = Bitmap.ScanLine(Y)[X];
            const int Channels = Alpha ? 4 : 3;
            if (Expected[3] == 0 && !Alpha)
                continue;
            bool Match = true;
            for (int Channel = Expected[3] == 0 ? 3 : 0; Channel < Channels; ++Channel) {
                const int Difference
                    = std::abs(int((Pixel >> (8 * Channel)) & 0xFF) - Expected[Channel]);
                Largest = std::max(Largest, Difference);
                Match = Match && Difference <= Tolerance;
            }
            if (!Match && Mismatches++ == 0) {
                std::stringstream Text;
                Text << "pixel (" << X << ", " << Y << ") is 0x" << std::hex << Pixel;
                First = Text.str();
            }
        }
    }
    if (Mismatches == 0)
        return {};
    return std::to_string(Mismatches) + " pixels differ by up to " + std::to_string(Largest)
        + ", first " + First;
}

// What loading one suite file gave: empty when it loaded, else the error's class and text.
std::string LoadOutcome(platform::TBitmap& Bitmap, const std::filesystem::path& Path,
    platform::TBmpRules Rules = platform::TBmpRules::Window)
{
    try {
        Bitmap.LoadFromFile(Path.string(), Rules);
    } catch (const platform::EInvalidGraphic& Error) {
        return std::string("EInvalidGraphic: ") + Error.what();
    } catch (const std::exception& Error) {
        return std::string("other error: ") + Error.what();
    }
    return {};
}

TEST(BmpSuite, EveryPresentFileGetsItsExpectedOutcome)
{
    const std::filesystem::path Manifest = kSuite / "MANIFEST.tsv";
    // The suite is part of the project's test data: without it the test fails, never skips.
    ASSERT_TRUE(std::filesystem::is_regular_file(Manifest))
        << "the BMP suite is missing: " << kSuite;
    const std::vector<TRow> Rows = ReadManifest(Manifest);
    ASSERT_FALSE(Rows.empty());
    const std::string kRefused = "EInvalidGraphic: Bitmap image is not valid";
    std::vector<std::string> Failures;
    int Checked = 0;
    for (const TRow& Row : Rows) {
        if (Row.at("present") != "yes")
            continue;
        ++Checked;
        const std::string& Expected = Row.at("expected");
        platform::TBitmap Bitmap;
        const std::string Outcome = LoadOutcome(Bitmap, kSuite / Row.at("path"));
        std::string Failure;
        if (Expected == "refuse") {
            if (Outcome != kRefused)
                Failure = Outcome.empty() ? "loaded, expected a refusal" : Outcome;
        } else if (Outcome.empty()) {
            // Every picture that loads must be right, also where refusing it was allowed.
            if (Row.at("png") != "-") {
                std::filesystem::path PamPath = kSuite / Row.at("png");
                PamPath.replace_extension(".pam");
                Failure = CompareWithPam(Bitmap, PamPath, std::stoi(Row.at("tolerance")));
            }
        } else if (Expected == "decode" || Outcome != kRefused) {
            Failure = Outcome;
        }
        if (!Failure.empty())
            Failures.push_back(Row.at("path") + " (" + Expected + "): " + Failure);
    }
    EXPECT_GT(Checked, 0);
    std::string Report;
    for (const std::string& Failure : Failures)
        Report += "\n  " + Failure;
    EXPECT_TRUE(Failures.empty()) << Failures.size() << " of " << Checked << " files:" << Report;
}

// The converter's rules: every good file and the questionable ones that the peers agree on
// decode to their reference, the others that it takes decode, and its refusals say why.
TEST(BmpSuite, ConverterGetsItsExpectedOutcomes)
{
    const std::vector<TRow> Rows = ReadManifest(kSuite / "CONVERTER.tsv");
    ASSERT_FALSE(Rows.empty()) << "the converter's outcomes are missing: " << kSuite;
    std::vector<std::string> Failures;
    std::set<std::string> Listed;
    for (const TRow& Row : Rows) {
        Listed.insert(Row.at("path"));
        platform::TBitmap Bitmap;
        const std::string Outcome
            = LoadOutcome(Bitmap, kSuite / Row.at("path"), platform::TBmpRules::Converter);
        std::string Failure;
        if (Row.at("expected") == "refuse") {
            const std::string Expected = "EInvalidGraphic: " + Row.at("reason");
            if (Outcome != Expected)
                Failure = Outcome.empty() ? "loaded, expected a refusal" : Outcome;
        } else if (!Outcome.empty()) {
            Failure = Outcome;
        } else if (Row.at("reference") != "-") {
            Failure = CompareWithPam(Bitmap, kSuite / Row.at("reference"),
                std::stoi(Row.at("tolerance")), Row.at("alpha") == "yes");
        } else {
            // Every row is decoded, so that a fault in one shows in the sanitizer build.
            Bitmap.ScanLines(Bitmap.Height());
        }
        if (!Failure.empty())
            Failures.push_back(Row.at("path") + ": " + Failure);
    }
    // Each g/ file is listed: a good file that is not there is a gap in the table.
    for (const TRow& Row : ReadManifest(kSuite / "MANIFEST.tsv"))
        if (Row.at("path").starts_with("g/") && !Listed.contains(Row.at("path")))
            Failures.push_back(Row.at("path") + ": not in CONVERTER.tsv");
    std::string Report;
    for (const std::string& Failure : Failures)
        Report += "\n  " + Failure;
    EXPECT_TRUE(Failures.empty()) << Failures.size() << " of " << Rows.size()
                                  << " files:" << Report;
}

}
