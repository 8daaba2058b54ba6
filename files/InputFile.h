#pragma once

#include "base/Buffers.h"
#include "files/FileErrors.h"
#include "files/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A regular file opened for reading.
class TInputFile {
public:
    // Opens FileName without ever blocking. Anything but a regular file is refused without
    // being opened: a directory with EISDIR, a FIFO, a device or a socket with EACCES.
    [[nodiscard]] TFileError Open(const std::string& FileName);

    // Reads the process's standard input, whatever it is (a pipe, a file, a device), through a
    // descriptor of its own; standard input itself stays open.
    [[nodiscard]] TFileError OpenStandardInput();

    // Reads up to Size bytes into Data; Count is 0 at the end of the file.
    [[nodiscard]] TFileError Read(void* Data, std::size_t Size, std::size_t& Count);

    // Reads the rest of the file into Bytes. The file's size as it was opened is read into
    // storage of exactly that size, never zero-filled first; a file that has shrunk or grown
    // meanwhile is read to its end as it is now. A large file that can be read at any offset is
    // read in parts side by side. EFBIG when more than MaxBytes would be read.
    [[nodiscard]] TFileError ReadAll(TBytes& Bytes, std::uint64_t MaxBytes);

    // As ReadAll, onto the end of what Bytes holds (the file's head, say): EFBIG when Bytes
    // would grow beyond MaxBytes.
    [[nodiscard]] TFileError ReadRest(TBytes& Bytes, std::uint64_t MaxBytes);

    // Reads up to Size bytes at Offset into Data without moving on in the file; Count falls
    // short of Size only where the file ends. ESPIPE for a stream, which has no offsets.
    [[nodiscard]] TFileError ReadAt(
        std::uint64_t Offset, void* Data, std::size_t Size, std::size_t& Count);

    // True for a regular file, which has a size and can be read at any offset; false for a
    // stream (a pipe, a terminal, a device).
    bool IsRegular() const { return FRegular; }
    // The size of a regular file as it was opened; 0 for a stream.
    std::uint64_t Size() const { return FSize; }

    // Reads the next Size bytes into Bytes, fewer only where the file ends: what a file's first
    // bytes say of it.
    [[nodiscard]] TFileError ReadHead(TBytes& Bytes, std::size_t Size);

    // Closes the file; a reading file has nothing to lose, so an interrupted close succeeds.
    [[nodiscard]] TFileError Close();

    bool IsOpen() const { return FHandle.IsOpen(); }

private:
    TFileHandle FHandle;
    std::uint64_t FSize = 0;
    bool FRegular = false;
};

}
