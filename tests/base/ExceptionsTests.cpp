/*
 * Checks the texts that exceptions carry, in two parameterised suites. The first goes from an
 * error number to its text, both through the message function and through EInOutError; the second
 * throws each listed exception and compares what() with the expected words. New cases go into the
 * value lists and need no new test body.
 */
#include "base/Exceptions.h"
#include "base/Messages.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace platform;

// ErrorCode goes in as a plain int, so that numbers without a named constant can be tried as well.
struct TIoTextCase {
    int ErrorCode;
    const char* Text;
};

class TInOutErrorText : public testing::TestWithParam<TIoTextCase> { };

// The text must be the same from the function and from the exception, and the exception must keep
// the number for callers that decide by it.
TEST_P(TInOutErrorText, NamesTheNumber)
{
    const auto& Case = GetParam();
    EXPECT_EQ(messages::InOutErrorText(Case.ErrorCode), Case.Text);
    EInOutError Error(Case.ErrorCode);
    EXPECT_STREQ(Error.what(), Case.Text);
    EXPECT_EQ(Error.ErrorCode, Case.ErrorCode);
}

// The last four numbers have no text of their own and fall back to "I/O error" and the number, so
// 106 gives "I/O error 106". Zero is treated no differently.
INSTANTIATE_TEST_SUITE_P(Numbers, TInOutErrorText,
    testing::Values(TIoTextCase { EInOutError::kFileNotFound, "File not found" },
        TIoTextCase { EInOutError::kInvalidFilename, "Invalid filename" },
        TIoTextCase { EInOutError::kTooManyOpenFiles, "Too many open files" },
        TIoTextCase { EInOutError::kFileAccessDenied, "File access denied" },
        TIoTextCase { EInOutError::kInvalidDrive, "Invalid drive" },
        TIoTextCase { EInOutError::kReadBeyondEndOfFile, "Read beyond end of file" },
        TIoTextCase { EInOutError::kDiskFull, "Disk full" }, TIoTextCase { 7, "I/O error 7" },
        TIoTextCase { 0, "I/O error 0" }, TIoTextCase { 106, "I/O error 106" },
        TIoTextCase { 1005, "I/O error 1005" }));

struct TExceptionCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits and underscores.
    const char* Name;
    // A function rather than an exception object, because a copy kept as the base class would lose
    // the type that is to be thrown.
    std::function<void()> Raise;
    const char* Message;
};

// GoogleTest finds this by its name and argument type and prints the case's name in reports,
// instead of the bytes of the structure.
void PrintTo(const TExceptionCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TExceptionMessages : public testing::TestWithParam<TExceptionCase> { };

// Catching by the base class also checks that each listed type derives from Exception. Anything
// else that is thrown passes this handler and is reported by GoogleTest as a failure.
TEST_P(TExceptionMessages, WhatIsTheCatalogueText)
{
    const auto& Case = GetParam();
    try {
        Case.Raise();
        FAIL() << "nothing raised";
    } catch (const Exception& Error) {
        EXPECT_STREQ(Error.what(), Case.Message);
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, TExceptionMessages,
    testing::Values(TExceptionCase { "ConvertError", [] { throw EConvertError("x1"); },
                        "'x1' is not a valid integer value" },
        TExceptionCase { "ConvertErrorEmpty", [] { throw EConvertError(""); },
            "'' is not a valid integer value" },
        // A "%s" in the argument is taken as it stands, not formatted again.
        TExceptionCase { "ConvertErrorPercent", [] { throw EConvertError("%s%d"); },
            "'%s%d' is not a valid integer value" },
        TExceptionCase { "ListError", [] { throw EListError(); }, "List index out of bounds" },
        TExceptionCase { "OutOfMemory", [] { throw EOutOfMemory(); }, "Out of memory" },
        TExceptionCase {
            "InvalidOp", [] { throw EInvalidOp(); }, "Invalid floating point operation" },
        TExceptionCase { "FOpenError", [] { throw EFOpenError("/a/b"); }, "Cannot open file /a/b" },
        TExceptionCase { "FCreateError", [] { throw EFCreateError("/a/b c.bmp"); },
            "Cannot create file /a/b c.bmp" },
        TExceptionCase { "WriteError", [] { throw EWriteError(); }, "Stream write error" },
        TExceptionCase { "InvalidGraphic",
            [] { throw EInvalidGraphic(messages::kBitmapImageIsNotValid); },
            "Bitmap image is not valid" },
        TExceptionCase {
            "OutOfResources", [] { throw EOutOfResources(); }, "Out of system resources" },
        TExceptionCase {
            "InOutError", [] { throw EInOutError(EInOutError::kDiskFull); }, "Disk full" },
        TExceptionCase { "FileExists", [] { throw EFileExists(); }, "File already exists" }),
    [](const auto& Info) { return Info.param.Name; });

}
