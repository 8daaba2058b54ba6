// A GdkPixbuf loader for BMP and XPM files: every picture is decoded whole by the library, so
// a program that loads through GdkPixbuf gets the converter's readers, rules and messages.

#include "lib/Messages.h"
#include "lib/bitloom.h"

#include <cstdio>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <new>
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

// The pixbuf of a whole file: RGBA where the file gives alpha, RGB where every pixel is opaque,
// as programs expect of an opaque picture.
GdkPixbuf* Decode(const guchar* Data, std::size_t Size, GError** Error)
{
    bitloom_image* Image = nullptr;
    if (const bitloom_error Code = bitloom_decode(Data, Size, nullptr, &Image);
        Code != BITLOOM_OK) {
        SetLibraryError(Error, Code);
        return nullptr;
    }
    const int Width = int(Image->width);
    const int Height = int(Image->height);
    if (Image->has_alpha) {
        // The pixbuf takes the library's pixels and frees them with itself.
        GdkPixbuf* Pixbuf = gdk_pixbuf_new_from_data(Image->pixels, GDK_COLORSPACE_RGB, TRUE, 8,
            Width, Height, int(Image->stride), FreeImage, Image);
        if (!Pixbuf) {
            bitloom_image_free(Image);
            SetLibraryError(Error, BITLOOM_ERROR_NO_MEMORY);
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
    bitloom_image_free(Image);
    return Pixbuf;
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
    return Decode(Bytes.data(), Bytes.size(), Error);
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
    GdkPixbuf* Pixbuf = Decode(Context->Bytes.data(), Context->Bytes.size(), Error);
    gboolean Done = Pixbuf != nullptr;
    if (Pixbuf) {
        int Width = gdk_pixbuf_get_width(Pixbuf);
        int Height = gdk_pixbuf_get_height(Pixbuf);
        if (Context->SizeFunc)
            Context->SizeFunc(&Width, &Height, Context->UserData);
        // A size of 0 asks for the size alone (the file's information), not for the pixels.
        if (Width != 0 && Height != 0) {
            if (Context->PreparedFunc)
                Context->PreparedFunc(Pixbuf, nullptr, Context->UserData);
            if (Context->UpdatedFunc)
                Context->UpdatedFunc(Pixbuf, 0, 0, gdk_pixbuf_get_width(Pixbuf),
                    gdk_pixbuf_get_height(Pixbuf), Context->UserData);
        }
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
    { nullptr, nullptr, 0 },
};

gchar* kMimeTypes[] = {
    Text("image/bmp"),
    Text("image/x-bmp"),
    Text("image/x-ms-bmp"),
    Text("image/x-xpixmap"),
    Text("image/x-xpm"),
    nullptr,
};

gchar* kExtensions[] = { Text("bmp"), Text("xpm"), nullptr };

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
