#pragma once

// Reading and saving files: the one place where the platform opens, reads, writes and closes
// files and turns the system's errno values into its own error numbers. Callers choose the
// exception and text.
#include "files/FileErrors.h"
#include "files/FileIo.h"
#include "files/InputFile.h"
#include "files/SaveFile.h"
