// Makes the desktop's icons from the program's 32 x 32 icon: each size is a whole multiple of
// it, every pixel repeated, so the larger icons stay as sharp as the original.
//
// Usage: MakeIcons ICON.bmp FOLDER SIZE...   writes FOLDER/SIZExSIZE/apps/Bitloom.png

#include "platform/core/Graphics.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// Going from 32 to 64 gives Factor 2, so columns 0 and 1 both read source column 0. Size must be a
// whole multiple of the icon's side: a smaller one would make Factor 0 and divide by it. The
// icon's alpha is not carried over.
QImage Enlarged(const platform::TBitmap& Icon, int Size)
{
    const int Factor = Size / Icon.Width();
    QImage Image(Size, Size, QImage::Format_RGB32);
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            const std::uint32_t Color = Icon.ScanLine(Y / Factor)[X / Factor];
            Image.setPixel(X, Y,
                qRgb(platform::RedOf(Color), platform::GreenOf(Color), platform::BlueOf(Color)));
        }
    return Image;
}

// Stops at the first size that fails; icons written for earlier sizes stay.
int MakeIcons(int Argc, char** Argv)
{
    platform::TBitmap Icon;
    Icon.LoadFromFile(Argv[1]);
    if (Icon.Width() <= 0 || Icon.Width() != Icon.Height()) {
        std::fprintf(stderr, "%s: the icon is not square\n", Argv[1]);
        return 1;
    }
    for (int I = 3; I < Argc; ++I) {
        // Text that is no number makes stoi throw, which main reports.
        const int Size = std::stoi(Argv[I]);
        if (Size < Icon.Width() || Size % Icon.Width() != 0) {
            std::fprintf(
                stderr, "%d is no whole multiple of the icon's size %d\n", Size, int(Icon.Width()));
            return 1;
        }
        // Both arguments are filled in together, so a folder name that contains %2 is not altered.
        const QString Folder
            = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(Argv[2]), QString::number(Size));
        // mkpath also succeeds when the folder exists, so icons can be made again over old ones.
        if (!QDir().mkpath(Folder) || !Enlarged(Icon, Size).save(Folder + "/Bitloom.png", "PNG")) {
            std::fprintf(stderr, "cannot write %s/Bitloom.png\n", Folder.toLocal8Bit().data());
            return 1;
        }
    }
    return 0;
}

}

int main(int Argc, char** Argv)
{
    // The least is the program's name, the icon, the folder and one size; the handler below relies
    // on Argv[1] being there.
    if (Argc < 4) {
        std::fprintf(stderr, "Usage: %s ICON.bmp FOLDER SIZE...\n", Argv[0]);
        return 2;
    }
    try {
        return MakeIcons(Argc, Argv);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s: %s\n", Argv[1], E.what());
        return 1;
    }
}
