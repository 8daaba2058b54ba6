// A GdkPixbuf loader for BMP, XPM, ICO and CUR files: every picture is decoded whole by the
// library, so a program that loads through GdkPixbuf gets the converter's readers, rules and
// messages.

#include "lib/Messages.h"
#include "lib/bitloom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// No picture file the library reads is larger: four bytes for each of its 64 Mi pixels, plus
// room for the headers; an XPM file of so many pixels would be refused anyway.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;

// What an incremental load keeps: GdkPixbuf's callbacks and the bytes so far.
struct TLoadContext {
    GdkPixbufModuleSizeFunc SizeFunc;
    GdkPixbufModulePreparedFunc PreparedFunc;
    GdkPixbufModuleUpdatedFunc UpdatedFunc;
    gpointer UserData;
    std::vector<guchar> Bytes;
};

void SetError(GError** Error, GdkPixbufError Kind, std::string_view Message)
{
    g_set_error(Error, GDK_PIXBUF_ERROR, Kind, "%.*s", int(Message.size()), Message.data());
}

// The library's refusal, with its detailed message where it gave one.
void SetLibraryError(GError** Error, bitloom_error Code)
{
    GdkPixbufError Kind = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    if (Code == BITLOOM_ERROR_UNKNOWN_FORMAT)
        Kind = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    else if (Code == BITLOOM_ERROR_NO_MEMORY)
        Kind = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    const char* Detail = bitloom_last_error();
    SetError(Error, Kind, *Detail ? Detail : bitloom_error_message(Code));
}

void FreeImage(guchar*, gpointer Image) { bitloom_image_free(static_cast<bitloom_image*>(Image)); }

// The hotspot of a cursor (or of an XPM file, where the library gives one) as the options
// "x_hot" and "y_hot", under which GdkPixbuf's own loaders give it. Returns false when memory
// ran out.
bool SetHotspot(GdkPixbuf* Pixbuf, const bitloom_image& Image)
{
    if (!Image.has_hotspot)
        return true;
    try {
        return gdk_pixbuf_set_option(Pixbuf, "x_hot", std::to_string(Image.hotspot_x).c_str())
            && gdk_pixbuf_set_option(Pixbuf, "y_hot", std::to_string(Image.hotspot_y).c_str());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The library's picture as a pixbuf, which takes it over; NULL and *Error when memory ran out.
GdkPixbuf* PixbufOf(bitloom_image* Image, GError** Error);

// The pixbuf of a whole file: RGBA where the file gives alpha, RGB where every pixel is opaque,
// as programs expect of an opaque picture. Of an icon or a cursor it is the entry whose longer
// side lies nearest IconSize, or the largest for 0.
GdkPixbuf* Decode(const guchar* Data, std::size_t Size, std::uint32_t IconSize, GError** Error)
{
    bitloom_limits Limits;
    bitloom_limits_init(&Limits);
    Limits.icon_size = IconSize;
    bitloom_image* Image = nullptr;
    if (const bitloom_error Code = bitloom_decode(Data, Size, &Limits, &Image);
        Code != BITLOOM_OK) {
        SetLibraryError(Error, Code);
        return nullptr;
    }
    return PixbufOf(Image, Error);
}

GdkPixbuf* PixbufOf(bitloom_image* Image, GError** Error)
{
    const int Width = int(Image->width);
    const int Height = int(Image->height);
    if (Image->has_alpha) {
        // The pixbuf takes the library's pixels and frees them with itself.
        GdkPixbuf* Pixbuf = gdk_pixbuf_new_from_data(Image->pixels, GDK_COLORSPACE_RGB, TRUE, 8,
            Width, Height, int(Image->stride), FreeImage, Image);
        if (!Pixbuf) {
            bitloom_image_free(Image);
            SetLibraryError(Error, BITLOOM_ERROR_NO_MEMORY);
        } else if (!SetHotspot(Pixbuf, *Image)) {
            g_object_unref(Pixbuf);
            SetLibraryError(Error, BITLOOM_ERROR_NO_MEMORY);
            return nullptr;
        }
        return Pixbuf;
    }
    GdkPixbuf* Pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, Width, Height);
    if (!Pixbuf) {
        bitloom_image_free(Image);
        SetLibraryError(Error, BITLOOM_ERROR_NO_MEMORY);
        return nullptr;
    }
    guchar* Rows = gdk_pixbuf_get_pixels(Pixbuf);
    const int RowStride = gdk_pixbuf_get_rowstride(Pixbuf);
    for (int Y = 0; Y < Height; ++Y) {
        const guchar* Source = Image->pixels + std::size_t(Y) * Image->stride;
        guchar* Dest = Rows + std::size_t(Y) * RowStride;
        for (int X = 0; X < Width; ++X, Source += 4, Dest += 3)
            std::memcpy(Dest, Source, 3);
    }
    const bool HotspotSet = SetHotspot(Pixbuf, *Image);
    bitloom_image_free(Image);
    if (!HotspotSet) {
        g_object_unref(Pixbuf);
        SetLibraryError(Error, BITLOOM_ERROR_NO_MEMORY);
        return nullptr;
    }
    return Pixbuf;
}

bool IsIcon(const guchar* Data, std::size_t Size)
{
    const bitloom_format Format = bitloom_recognise(Data, Size);
    return Format == BITLOOM_FORMAT_ICO || Format == BITLOOM_FORMAT_CUR;
}

GdkPixbuf* Load(FILE* File, GError** Error)
{
    std::vector<guchar> Bytes;
    try {
        guchar Chunk[64 * 1024];
        std::size_t Read;
        while ((Read = std::fread(Chunk, 1, sizeof Chunk, File)) > 0) {
            if (Bytes.size() + Read > kMaxFileBytes) {
                SetError(
                    Error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, library::messages::kFileTooLarge);
                return nullptr;
            }
            Bytes.insert(Bytes.end(), Chunk, Chunk + Read);
        }
    } catch (const std::bad_alloc&) {
        SetLibraryError(Error, BITLOOM_ERROR_NO_MEMORY);
        return nullptr;
    }
    if (std::ferror(File)) {
        SetError(Error, GDK_PIXBUF_ERROR_FAILED, library::messages::kFileReadError);
        return nullptr;
    }
    return Decode(Bytes.data(), Bytes.size(), 0, Error);
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc SizeFunc, GdkPixbufModulePreparedFunc PreparedFunc,
    GdkPixbufModuleUpdatedFunc UpdatedFunc, gpointer UserData, GError** Error)
{
    auto* Context
        = new (std::nothrow) TLoadContext { SizeFunc, PreparedFunc, UpdatedFunc, UserData, {} };
    if (!Context)
        SetLibraryError(Error, BITLOOM_ERROR_NO_MEMORY);
    return Context;
}

gboolean LoadIncrement(gpointer Data, const guchar* Buffer, guint Size, GError** Error)
{
    auto* Context = static_cast<TLoadContext*>(Data);
    if (Context->Bytes.size() + Size > kMaxFileBytes) {
        SetError(Error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, library::messages::kFileTooLarge);
        return FALSE;
    }
    try {
        Context->Bytes.insert(Context->Bytes.end(), Buffer, Buffer + Size);
    } catch (const std::bad_alloc&) {
        SetLibraryError(Error, BITLOOM_ERROR_NO_MEMORY);
        return FALSE;
    }
    return TRUE;
}

// The bytes are decoded only here, whole: the library reads no part of a file.
gboolean StopLoad(gpointer Data, GError** Error)
{
    auto* Context = static_cast<TLoadContext*>(Data);
    const guchar* Bytes = Context->Bytes.data();
    const std::size_t Size = Context->Bytes.size();
    GdkPixbuf* Pixbuf = Decode(Bytes, Size, 0, Error);
    gboolean Done = Pixbuf != nullptr;
    if (Pixbuf) {
        const int Largest = std::max(gdk_pixbuf_get_width(Pixbuf), gdk_pixbuf_get_height(Pixbuf));
        int Width = gdk_pixbuf_get_width(Pixbuf);
        int Height = gdk_pixbuf_get_height(Pixbuf);
        // The size function is told the largest entry's size and gives back the size asked
        // for; of an icon the entry nearest it is taken, which GdkPixbuf scales no further than
        // it must.
        if (Context->SizeFunc)
            Context->SizeFunc(&Width, &Height, Context->UserData);
        if (Width > 0 && Height > 0 && std::max(Width, Height) != Largest && IsIcon(Bytes, Size)) {
            g_object_unref(Pixbuf);
            Pixbuf = Decode(Bytes, Size, std::uint32_t(std::max(Width, Height)), Error);
            Done = Pixbuf != nullptr;
        }
        // A size of 0 asks for the size alone (the file's information), not for the pixels.
        if (Pixbuf && Width != 0 && Height != 0) {
            if (Context->PreparedFunc)
                Context->PreparedFunc(Pixbuf, nullptr, Context->UserData);
            if (Context->UpdatedFunc)
                Context->UpdatedFunc(Pixbuf, 0, 0, gdk_pixbuf_get_width(Pixbuf),
                    gdk_pixbuf_get_height(Pixbuf), Context->UserData);
        }
        if (Pixbuf)
            g_object_unref(Pixbuf);
    }
    delete Context;
    return Done;
}

// GdkPixbuf keeps pointers to these for as long as the module is loaded and never writes them.
gchar* Text(const char* Literal) { return const_cast<gchar*>(Literal); }

GdkPixbufModulePattern kSignature[] = {
    { Text("BM"), nullptr, 100 },
    { Text("/* XPM */"), nullptr, 100 },
    // An XPM text behind a UTF-8 byte-order mark.
    { Text("\xEF\xBB\xBF/* XPM */"), nullptr, 100 },
    // The directory of an icon and of a cursor: a reserved 0 and the type, 1 or 2, in 16 bits.
    // GdkPixbuf reads the prefix as a string, which a 0 byte would end, so a stand-in holds the
    // place of each 0 byte and the mask's "z" asks for a 0 there.
    { Text("zz\x01z"), Text("zz z"), 100 },
    { Text("zz\x02z"), Text("zz z"), 100 },
    { nullptr, nullptr, 0 },
};

gchar* kMimeTypes[] = {
    Text("image/bmp"),
    Text("image/x-bmp"),
    Text("image/x-ms-bmp"),
    Text("image/x-xpixmap"),
    Text("image/x-xpm"),
    Text("image/vnd.microsoft.icon"),
    Text("image/x-icon"),
    Text("image/x-win-bitmap"),
    nullptr,
};

gchar* kExtensions[] = { Text("bmp"), Text("xpm"), Text("ico"), Text("cur"), nullptr };

}

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* Module)
{
    Module->load = Load;
    Module->begin_load = BeginLoad;
    Module->stop_load = StopLoad;
    Module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* Info)
{
    Info->name = Text("bitloom");
    Info->signature = kSignature;
    Info->description = Text(library::messages::kLoaderDescription.data());
    Info->mime_types = kMimeTypes;
    Info->extensions = kExtensions;
    // The library keeps no state between calls but the calling thread's last message.
    Info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    Info->license = Text("MIT");
}
}
