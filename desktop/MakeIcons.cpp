// Makes the desktop's icons from the program's 32 x 32 icon: each size is a whole multiple of
// it, every pixel repeated, so the larger icons stay as sharp as the original. The icon's
// background (see BackgroundOf) is transparent, so that the icon sits on any panel or folder
// view without a box of its corner colour around it.
//
// Usage: MakeIcons ICON.bmp FOLDER SIZE...   writes FOLDER/SIZExSIZE/apps/Bitloom.png

#include "desktop/IconBackground.h"
#include "platform/core/Graphics.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

QImage Enlarged(const platform::TBitmap& Icon, const std::vector<bool>& Background, int Size)
{
    const int Factor = Size / Icon.Width();
    QImage Image(Size, Size, QImage::Format_ARGB32);
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            const int SourceX = X / Factor;
            const int SourceY = Y / Factor;
            const std::uint32_t Color = Icon.ScanLine(SourceY)[SourceX];
            Image.setPixel(X, Y,
                Background[std::size_t(SourceY) * Icon.Width() + SourceX]
                    ? qRgba(0, 0, 0, 0)
                    : qRgb(
                        platform::RedOf(Color), platform::GreenOf(Color), platform::BlueOf(Color)));
        }
    return Image;
}

int MakeIcons(int Argc, char** Argv)
{
    platform::TBitmap Icon;
    Icon.LoadFromFile(Argv[1]);
    if (Icon.Width() <= 0 || Icon.Width() != Icon.Height()) {
        std::fprintf(stderr, "%s: the icon is not square\n", Argv[1]);
        return 1;
    }
    const std::vector<bool> Background = desktop::BackgroundOf(Icon);
    for (int I = 3; I < Argc; ++I) {
        const int Size = std::stoi(Argv[I]);
        if (Size < Icon.Width() || Size % Icon.Width() != 0) {
            std::fprintf(
                stderr, "%d is no whole multiple of the icon's size %d\n", Size, int(Icon.Width()));
            return 1;
        }
        const QString Folder
            = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(Argv[2]), QString::number(Size));
        if (!QDir().mkpath(Folder)
            || !Enlarged(Icon, Background, Size).save(Folder + "/Bitloom.png", "PNG")) {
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
