#pragma once

#include "platform/core/Graphics.h"

namespace platform {

// Clipboard format numbers the program asks for.
inline constexpr int CF_BITMAP = 2;
inline constexpr int CF_PALETTE = 9;

// The system clipboard, shared with every other program; nothing of it is held between calls.
class TClipboard : public TPersistent {
public:
    // True exactly when the system clipboard holds data of the format now.
    bool HasFormat(int Format) const;

    // Empties the clipboard and puts a copy of a bitmap on it as an image (with its palette
    // when it has one), which other programs can paste.
    void Assign(const TPersistent& Source) override;

protected:
    // Makes a bitmap a copy of the clipboard's image; throws EInvalidGraphic "Unsupported
    // clipboard format" when there is none, and the bitmap is then unchanged.
    void AssignTo(TPersistent& Dest) const override;
};

// The program's one clipboard object, created when the platform starts.
TClipboard* Clipboard();

}
