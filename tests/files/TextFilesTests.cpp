/*
 * Checks how a text is cut into lines, what a writer puts on disk, and which error each failure
 * raises. Tables of cases feed the parameterised tests; the line and chunk tables run once through
 * a file on disk and once through a text in memory, and both must give the same lines. ExpectLines
 * compares the lines and also checks that the end of the text stays the end. Tests that need real
 * files work in a TTempDir declared before the reader or writer, so the directory is removed last.
 * A written file is compared only after Close, since its last lines may wait in a buffer until
 * then.
 */
#include "base/Exceptions.h"
#include "files/TextFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

using namespace platform;

// A fresh directory for each test's files, removed afterwards.
class TTempDir {
public:
    TTempDir()
    {
        std::string Pattern
            = (std::filesystem::temp_directory_path() / "textfiles-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in place, so Pattern is the real path only
        // after this call.
        const char* Made = ::mkdtemp(Pattern.data());
        // Not an ASSERT: a fatal assertion returns from the function, which gtest does not allow
        // in a constructor.
        EXPECT_NE(Made, nullptr);
        Path = Pattern;
    }
    ~TTempDir()
    {
        // One error case takes away the directory's write permission; the owner needs it back to
        // delete whatever is inside.
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(Path);
    }

    std::string File(const std::string& Name) const { return (Path / Name).string(); }

    std::filesystem::path Path;
};

// Reads every line and checks it against Expected, then checks the end of the text: any number
// of further reads give false and an empty line.
void ExpectLines(TTextReader& Reader, const std::vector<std::string>& Expected,
    std::size_t MaxChars = kMaxLineLength, std::string_view Source = {})
{
    std::string_view Line;
    for (std::size_t Index = 0; Index < Expected.size(); ++Index) {
        SCOPED_TRACE("line " + std::to_string(Index));
        // ASSERT leaves only this function; the calling test goes on after a failure here.
        ASSERT_TRUE(Reader.ReadLine(Line, MaxChars));
        ASSERT_EQ(std::string(Line), Expected[Index]);
        // A text in memory is handed out in place.
        if (!Source.empty() && !Line.empty()) {
            // The view must lie wholly within the source text, which a copy in a buffer would not.
            // Empty lines are left out, as an empty view need not point anywhere in particular,
            // and so are file readers, whose callers pass no Source.
            EXPECT_GE(Line.data(), Source.data());
            EXPECT_LE(Line.data() + Line.size(), Source.data() + Source.size());
        }
    }
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
        // A value left from before, so that a reader which returns false without clearing Line is
        // noticed.
        Line = "stale";
        EXPECT_FALSE(Reader.ReadLine(Line, MaxChars));
        EXPECT_TRUE(Line.empty());
    }
}

enum class TSource { File, Memory };

std::string SourceName(TSource Source) { return Source == TSource::File ? "File" : "Memory"; }

// Lines holds what the reader must give for Text when each line is limited to MaxChars. Name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct TLineCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Lines;
    std::size_t MaxChars = kMaxLineLength;
};

std::vector<TLineCase> LineCases()
{
    const std::string A800(800, 'a');
    // Byte 0x1A (Ctrl-Z) ends the text wherever it stands, even in the part of a long line that is
    // skipped; right after a line end it adds no empty line. Literals are split behind \x1A where
    // a hex digit follows, or "\x1Aef" would be read as one longer escape. The s suffix keeps the
    // bytes behind an embedded \0. A line over the limit is cut and its rest dropped: with 801
    // characters the last one is lost and "next" follows. With a limit of 0, "abc", the empty line
    // and "de" still count as three lines.
    return {
        { "CrLf", "ab\r\ncd\r\n", { "ab", "cd" } },
        { "LoneCr", "ab\rcd\r", { "ab", "cd" } },
        { "LoneLf", "ab\ncd\n", { "ab", "cd" } },
        // LF CR is two line ends, CR CR LF too: only an LF right behind a CR belongs to it.
        { "Mixed", "a\r\nb\rc\nd\n\re\r\r\nf", { "a", "b", "c", "d", "", "e", "", "f" } },
        { "EmptyLines", "\r\n\r\n\n\rx\r\n", { "", "", "", "", "x" } },
        { "FinalLineWithoutTerminator", "ab\r\ncd", { "ab", "cd" } },
        { "EmptyText", "", {} },
        { "OnlyTerminator", "\r\n", { "" } },
        { "CtrlZMidLine",
            "ab\r\ncd\x1A"
            "ef\r\ngh\r\n",
            { "ab", "cd" } },
        { "CtrlZAtLineStart",
            "ab\r\n\x1A"
            "cd\r\n",
            { "ab" } },
        { "CtrlZBetweenCrAndLf", "ab\r\x1A\ncd", { "ab" } },
        { "CtrlZFirst",
            "\x1A"
            "ab\r\n",
            {} },
        { "BytesKeptAsTheyAre", "\t\0\x7F\xFF \"\xE9\x1B\r\n"s, { "\t\0\x7F\xFF \"\xE9\x1B"s } },
        { "LineOf800", A800 + "\r\nnext\r\n", { A800, "next" } },
        { "LineOf801", A800 + "b\r\nnext\r\n", { A800, "next" } },
        { "LineOf10000", A800 + std::string(9200, 'c') + "\nnext", { A800, "next" } },
        { "LongFinalLine", A800 + "tail", { A800 } },
        { "CtrlZInSkippedTail", A800 + "tail\x1A" + "hidden\r\n", { A800 } },
        { "MaxCharsAbove800", std::string(10000, 'd') + "\r\nnext",
            { std::string(5000, 'd'), "next" }, 5000 },
        { "MaxCharsZero", "abc\r\n\r\nde", { "", "", "" }, 0 },
    };
}

// gtest finds this by argument type and shows the name in its messages instead of the raw bytes of
// the object.
void PrintTo(const TLineCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TTextReaderLines : public testing::TestWithParam<std::tuple<TLineCase, TSource>> {
protected:
    TTempDir Dir;
};

TEST_P(TTextReaderLines, ReadsEveryLineThenEnds)
{
    const auto& [Case, Source] = GetParam();
    if (Source == TSource::Memory) {
        auto Reader = TTextReader::FromMemory(Case.Text);
        // Passing the text as Source as well turns on the check that lines are handed out in
        // place. The text must outlive the reader; here the test parameter owns it.
        ExpectLines(Reader, Case.Lines, Case.MaxChars, Case.Text);
    } else {
        const auto FileName = Dir.File("lines.txt");
        support::WriteFile(FileName, Case.Text);
        TTextReader Reader(FileName);
        ExpectLines(Reader, Case.Lines, Case.MaxChars);
        Reader.Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TTextReaderLines,
    testing::Combine(
        testing::ValuesIn(LineCases()), testing::Values(TSource::File, TSource::Memory)),
    [](const auto& Info) {
        // Gives names such as CrLfFile and CrLfMemory, so the two runs of a case can be told apart
        // and filtered.
        return std::string(std::get<0>(Info.param).Name) + SourceName(std::get<1>(Info.param));
    });

// Builds a text from lines and records what a reader must give back for each.
struct TTextBuilder {
    // The terminator goes into the text only, and the expected line is cut at the default limit.
    // After a terminator that ends the text, such as Ctrl-Z, append to Text directly: Add would
    // record a line that the reader never gives.
    void Add(const std::string& Line, std::string_view Terminator)
    {
        Text += Line;
        Text += Terminator;
        Lines.push_back(Line.substr(0, kMaxLineLength));
    }

    // Adds numbered lines until the text is exactly Offset bytes long.
    void PadTo(std::size_t Offset)
    {
        // The last padding line needs two bytes for its CR LF. With less room the unsigned
        // subtractions below would wrap around to huge lengths.
        ASSERT_GE(Offset, Text.size() + 2);
        // A numbered line takes about 60 bytes, so stopping at 100 or fewer leaves room for the
        // last one. With 150 bytes to fill in an empty text, "pad 0" and 50 dashes with CR LF take
        // 57, leaving 93: 91 times 'p' and CR LF.
        while (Offset - Text.size() > 100)
            Add("pad " + std::to_string(Lines.size()) + std::string(50, '-'), "\r\n");
        Add(std::string(Offset - Text.size() - 2, 'p'), "\r\n");
        ASSERT_EQ(Text.size(), Offset);
    }

    std::string Text;
    std::vector<std::string> Lines;
};

struct TChunkCase {
    const char* Name;
    std::function<void(TTextBuilder&)> Build;
};

// The cases place their bytes relative to multiples of the chunk size, so they keep hitting the
// boundaries if that size changes.
constexpr std::size_t kChunk = kTextChunkSize;

std::vector<TChunkCase> ChunkCases()
{
    return {
        { "CrLfSplitByBoundary",
            [](TTextBuilder& B) {
                // "split" fills five of the six bytes left in the chunk, and its CR takes the
                // sixth.
                B.PadTo(kChunk - 6);
                B.Add("split",
                    "\r\n"); // The CR is the chunk's last byte, the LF the next one's first.
                B.Add("after", "\r\n");
            } },
        { "LoneCrAtChunkEnd",
            [](TTextBuilder& B) {
                // Three letters and the CR fill the last four bytes. The reader must not take the
                // 'd' that follows for part of the line end.
                B.PadTo(kChunk - 4);
                B.Add("abc", "\r"); // The next chunk begins with the next line's first byte.
                B.Add("def", "\n");
            } },
        { "TakenPartSpansBoundary",
            [](TTextBuilder& B) {
                // Of the 800 characters kept, 300 lie in the first chunk and 500 in the second;
                // the other 200 are skipped.
                B.PadTo(kChunk - 300);
                B.Add(std::string(1000, 'x'), "\n"); // Cut 500 bytes into the next chunk.
                B.Add("after", "\n");
            } },
        { "SkippedTailSpansBoundary",
            [](TTextBuilder& B) {
                // The 800 characters kept end 100 bytes before the boundary. The skipped tail
                // fills those 100 bytes and the next two chunks, so the CR is the first byte of
                // the fourth chunk.
                B.PadTo(kChunk - 900);
                B.Add(std::string(900 + 2 * kChunk, 'y'), "\r"); // The tail covers a whole chunk.
                B.Add("after", "\r\n");
            } },
        { "FinalLineSpansBoundary",
            [](TTextBuilder& B) {
                // The unfinished line has 10 bytes before the boundary and 20 behind it, and must
                // come out as one line.
                B.PadTo(2 * kChunk - 10);
                B.Text += std::string(30, 'z'); // No terminator.
                B.Lines.push_back(std::string(30, 'z'));
            } },
        { "CtrlZAtChunkStart",
            [](TTextBuilder& B) {
                // The padding's last CR LF ends exactly at the boundary, so Ctrl-Z is the first
                // byte of the next chunk and no further line is expected.
                B.PadTo(kChunk);
                B.Text += "\x1Ahidden\r\n";
            } },
        { "CtrlZEndsAllChunks",
            [](TTextBuilder& B) {
                B.Add("ab", "\x1A"); // Ended mid-line; later chunks are never looked at.
                B.Text += "hidden\r\n" + std::string(2 * kChunk, 'h') + "\r\nhidden";
            } },
        { "CtrlZBehindCrAtChunkEnd",
            [](TTextBuilder& B) {
                // Ctrl-Z stands at the start of the next chunk, where the LF of a CR LF would be.
                // "abc" is still a whole line, and the LF behind the Ctrl-Z must not give another.
                B.PadTo(kChunk - 4);
                B.Add("abc", "\r");
                B.Text += "\x1A\nhidden";
            } },
    };
}

void PrintTo(const TChunkCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TTextReaderChunks : public testing::TestWithParam<std::tuple<TChunkCase, TSource>> {
protected:
    TTempDir Dir;
};

TEST_P(TTextReaderChunks, LinesAcrossChunkBoundariesAreIntact)
{
    const auto& [Case, Source] = GetParam();
    TTextBuilder Builder;
    // Fills both the text and the expected lines, so the two cannot drift apart when the chunk
    // size changes.
    Case.Build(Builder);
    if (Source == TSource::Memory) {
        auto Reader = TTextReader::FromMemory(Builder.Text);
        ExpectLines(Reader, Builder.Lines, kMaxLineLength, Builder.Text);
    } else {
        const auto FileName = Dir.File("chunks.txt");
        support::WriteFile(FileName, Builder.Text);
        TTextReader Reader(FileName);
        ExpectLines(Reader, Builder.Lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TTextReaderChunks,
    testing::Combine(
        testing::ValuesIn(ChunkCases()), testing::Values(TSource::File, TSource::Memory)),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) + SourceName(std::get<1>(Info.param));
    });

TEST(TTextReader, MovedReaderGoesOnWhereTheOtherStopped)
{
    TTempDir Dir;
    const auto FileName = Dir.File("moved.txt");
    support::WriteFile(FileName, "one\r\ntwo\r\nthree");
    TTextReader First(FileName);
    std::string_view Line;
    ASSERT_TRUE(First.ReadLine(Line));
    // The move must carry over the open file together with any bytes read ahead, or "two" would be
    // lost. First is not used again.
    TTextReader Second(std::move(First));
    ExpectLines(Second, { "two", "three" });
}

// A file whose head was read already gives the head's lines first, a line that spans the head's
// end included; one that gives more than it may is refused, however it goes on.
TEST(TTextReader, FileAfterItsHeadGivesEveryLineAndNoMoreBytesThanAllowed)
{
    TTempDir Dir;
    const auto FileName = Dir.File("headed.txt");
    std::string Text;
    std::vector<std::string> Lines;
    for (int Index = 0; Index < 20000; ++Index)
        Lines.push_back("line " + std::to_string(Index));
    for (const std::string& Line : Lines)
        Text += Line + "\n";
    support::WriteFile(FileName, Text);
    TInputFile File;
    // A true result stands for an error, so ASSERT_FALSE demands success.
    ASSERT_FALSE(File.Open(FileName));
    TBytes Head;
    ASSERT_FALSE(File.ReadHead(Head, 1003)); // ends inside a line
    // The limit equals the size of the text: reaching it exactly is still allowed.
    auto Reader = TTextReader::FromFile(std::move(File), Head, Text.size());
    ExpectLines(Reader, Lines);

    TInputFile Again;
    ASSERT_FALSE(Again.Open(FileName));
    // The first reader took over File, so the file is opened anew and read from its start, with no
    // head. Lines may come out before the limit is hit; the loop runs on until the reader throws.
    auto Limited = TTextReader::FromFile(std::move(Again), {}, Text.size() / 2);
    EXPECT_THROW(
        {
            std::string_view Line;
            while (Limited.ReadLine(Line)) { }
        },
        EOutOfMemory);
}

TEST(TTextReader, ClosedReaderGivesNoLines)
{
    const std::string Text = "one\r\ntwo\r\n";
    auto Reader = TTextReader::FromMemory(Text);
    Reader.Close();
    ExpectLines(Reader, {});
}

// Returns 0 when Action raises nothing. Exceptions of other types pass through to the test.
int ErrorCodeOf(const std::function<void()>& Action)
{
    try {
        Action();
    } catch (const EInOutError& Error) {
        return Error.ErrorCode;
    }
    return 0;
}

struct TFileErrorCase {
    const char* Name;
    std::function<void(const TTempDir&)> Action;
    int ErrorCode;
    const char* Message;
    // The permission bits decide, so the case runs as an ordinary user, whoever runs the test.
    bool AsOrdinaryUser = false;
};

std::vector<TFileErrorCase> FileErrorCases()
{
    // Each action only constructs a reader or writer, so the error has to come from the
    // constructor. A missing directory is "File not found" when reading but "Invalid filename"
    // when creating. Opening a directory for reading succeeds at the system level, so that refusal
    // cannot be left to the open call.
    return {
        { "OpenMissingFile", [](const TTempDir& D) { TTextReader Reader(D.File("missing.xpm")); },
            EInOutError::kFileNotFound, "File not found" },
        { "OpenDirectory", [](const TTempDir& D) { TTextReader Reader(D.Path.string()); },
            EInOutError::kFileAccessDenied, "File access denied" },
        { "OpenInMissingDirectory",
            [](const TTempDir& D) { TTextReader Reader(D.File("none/missing.xpm")); },
            EInOutError::kFileNotFound, "File not found" },
        { "OpenUnreadableFile",
            [](const TTempDir& D) {
                support::WriteFile(D.File("secret.xpm"), "x");
                ::chmod(D.File("secret.xpm").c_str(), 0);
                TTextReader Reader(D.File("secret.xpm"));
            },
            EInOutError::kFileAccessDenied, "File access denied", true },
        { "CreateInMissingDirectory",
            [](const TTempDir& D) { TTextWriter Writer(D.File("none/a.xpm")); },
            EInOutError::kInvalidFilename, "Invalid filename" },
        { "CreateBelowAFile",
            [](const TTempDir& D) {
                // "plain" is an ordinary file, so a path that uses it as a directory cannot be
                // resolved.
                support::WriteFile(D.File("plain"), "x");
                TTextWriter Writer(D.File("plain/a.xpm"));
            },
            EInOutError::kInvalidFilename, "Invalid filename" },
        { "CreateOverDirectory", [](const TTempDir& D) { TTextWriter Writer(D.Path.string()); },
            EInOutError::kFileAccessDenied, "File access denied" },
        { "CreateInReadOnlyDirectory",
            [](const TTempDir& D) {
                ::chmod(D.Path.c_str(), 0500);
                TTextWriter Writer(D.File("a.xpm"));
            },
            EInOutError::kFileAccessDenied, "File access denied", true },
    };
}

void PrintTo(const TFileErrorCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TTextFileErrors : public testing::TestWithParam<TFileErrorCase> { };

TEST_P(TTextFileErrors, RaiseTheIoErrorOfTheCause)
{
    const auto& Case = GetParam();
    // The directory is made inside the lambda, so in the child it belongs to the ordinary user,
    // who may then change its permissions and remove it.
    auto Run = [&Case]() -> std::string {
        TTempDir Dir;
        try {
            Case.Action(Dir);
            return "no error";
        } catch (const EInOutError& Error) {
            return std::to_string(Error.ErrorCode) + " " + Error.what();
        }
    };
    // Root passes over permission bits, so these cases give up root first. That happens in a child
    // process to leave the test program's own user unchanged. "no other user" matches no expected
    // text, so the case fails if the switch is impossible.
    const std::string Outcome = Case.AsOrdinaryUser ? support::InChild([&Run] {
        return support::BecomeOrdinaryUser() ? Run() : "no other user";
    })
                                                    : Run();
    EXPECT_EQ(Outcome, std::to_string(Case.ErrorCode) + " " + Case.Message);
}

INSTANTIATE_TEST_SUITE_P(Cases, TTextFileErrors, testing::ValuesIn(FileErrorCases()),
    [](const auto& Info) { return Info.param.Name; });

TEST(TTextReader, ReadFailureRaisesTheIoError)
{
    // Offset 0 of a process's memory is never mapped, so reading it fails with EIO.
    TTextReader Reader("/proc/self/mem");
    std::string_view Line;
    try {
        // Opening succeeded above; the error appears only with the first read.
        Reader.ReadLine(Line);
        FAIL() << "no error";
    } catch (const EInOutError& Error) {
        // The expected code comes from the errno mapping for reads, so this test checks that the
        // mapping is applied, not which number it gives.
        EXPECT_EQ(Error.ErrorCode, InOutErrorFromErrno(EIO, TFileOperation::Read));
    }
}

TEST(TTextWriter, FullDiskFailsAtTheWriteThatReachesIt)
{
    // Lines that fit the buffer fail at Close, more than a chunk already at WriteLine.
    {
        // Every write to /dev/full fails with ENOSPC, which stands in for a full disk.
        TTextWriter Writer("/dev/full");
        Writer.WriteLine("abc");
        EXPECT_EQ(ErrorCodeOf([&] { Writer.Close(); }), EInOutError::kDiskFull);
    }
    {
        TTextWriter Writer("/dev/full");
        // With its line end this line is longer than a chunk, so it cannot wait in the buffer for
        // Close.
        EXPECT_EQ(ErrorCodeOf([&] { Writer.WriteLine(std::string(kTextChunkSize, 'f')); }),
            EInOutError::kDiskFull);
    }
    EXPECT_STREQ(EInOutError(EInOutError::kDiskFull).what(), "Disk full");
}

std::vector<std::string> SampleLines()
{
    // Empty lines stand first and near the start's end of the list, and the line of 1000
    // characters is over the reader's default limit; a writer must put it out whole.
    std::vector<std::string> Lines = { "", "/* XPM */", "\t\"a b\",", std::string(1000, 'w'), "" };
    // Enough lines for several chunks, so the buffer is flushed more than once.
    for (int Index = 0; Index < 3000; ++Index)
        Lines.push_back('"' + std::to_string(Index) + std::string(100, 'r') + "\",");
    Lines.push_back("};");
    return Lines;
}

std::string Joined(const std::vector<std::string>& Lines, std::string_view LineEnd)
{
    std::string Text;
    for (const auto& Line : Lines)
        Text.append(Line).append(LineEnd);
    return Text;
}

TEST(TTextWriter, WritesEveryLineWithItsLineEnd)
{
    // nullopt stands for the constructor called without a line end, which must behave like CrLf.
    const std::pair<std::optional<TLineEnd>, std::string_view> Cases[] = {
        { std::nullopt, "\r\n" },
        { TLineEnd::CrLf, "\r\n" },
        { TLineEnd::Lf, "\n" },
    };
    const auto Lines = SampleLines();
    for (const auto& [LineEnd, Text] : Cases) {
        SCOPED_TRACE(Text.size());
        TTempDir Dir;
        const auto FileName = Dir.File("out.xpm");
        // Guards the test itself: if the chunk size grew past the sample, the buffer might no
        // longer be flushed midway.
        ASSERT_GT(Joined(Lines, Text).size(), 2 * kTextChunkSize);
        auto Writer
            = LineEnd ? TTextWriter(FileName, TSaveMode::Replace, *LineEnd) : TTextWriter(FileName);
        for (const auto& Line : Lines)
            Writer.WriteLine(Line);
        Writer.Close();
        EXPECT_EQ(support::ReadFile(FileName), Joined(Lines, Text));
    }
}

TEST(TTextWriter, ReplacesAnExistingFile)
{
    TTempDir Dir;
    const auto FileName = Dir.File("old.xpm");
    // Much longer than the new text, so old bytes left behind the new ones would show.
    support::WriteFile(FileName, std::string(5000, 'o'));
    TTextWriter Writer(FileName);
    Writer.WriteLine("new");
    Writer.Close();
    EXPECT_EQ(support::ReadFile(FileName), "new\r\n");
}

TEST(TTextFiles, WrittenLinesReadBack)
{
    TTempDir Dir;
    const auto FileName = Dir.File("round.xpm");
    const auto Lines = SampleLines();
    TTextWriter Writer(FileName);
    for (const auto& Line : Lines)
        Writer.WriteLine(Line);
    Writer.Close();
    TTextReader Reader(FileName);
    std::vector<std::string> Expected;
    // The writer keeps the 1000-character line whole, but the reader cuts it to the limit; the
    // other sample lines are short enough to come back unchanged.
    for (const auto& Line : Lines)
        Expected.push_back(Line.substr(0, kMaxLineLength));
    ExpectLines(Reader, Expected);
    Reader.Close();
}

}
