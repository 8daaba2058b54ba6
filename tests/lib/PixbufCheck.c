/* Loads every file named on the command line through GdkPixbuf, with only the library's loader
 * registered (GDK_PIXBUF_MODULE_FILE), whole and in pieces of a few bytes, and the first half of
 * each file too: each must give the library's pixels and hotspot, or a GError with the library's
 * message where the library refuses the bytes. Two other checks of one file:
 *   --at PNG FILE      FILE loaded at the size of PNG gives PNG's pixels, as the library reads
 *                      them: of an icon, the entry GdkPixbuf needs not scale
 *   --hotspot X,Y FILE FILE loaded whole and in pieces gives the options "x_hot" X, "y_hot" Y */

#include <bitloom.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <string.h>

/* The pieces GdkPixbuf is fed: fewer bytes than any header. */
enum { kPieceSize = 3 };

static int Failures = 0;

static void Fail(const char* Name, const char* What, const char* Detail)
{
    fprintf(stderr, "%s: %s%s%s\n", Name, What, Detail ? ": " : "", Detail ? Detail : "");
    ++Failures;
}

/* Pixbuf holds the pixels of Image: RGB, and alpha where the file gave it. */
static int SamePixels(const GdkPixbuf* Pixbuf, const bitloom_image* Image)
{
    const int Channels = gdk_pixbuf_get_n_channels(Pixbuf);
    if ((guint32)gdk_pixbuf_get_width(Pixbuf) != Image->width
        || (guint32)gdk_pixbuf_get_height(Pixbuf) != Image->height
        || gdk_pixbuf_get_bits_per_sample(Pixbuf) != 8
        || gdk_pixbuf_get_has_alpha(Pixbuf) != (Image->has_alpha != 0)
        || Channels != (Image->has_alpha ? 4 : 3))
        return 0;
    const guint8* Rows = gdk_pixbuf_read_pixels(Pixbuf);
    const int Stride = gdk_pixbuf_get_rowstride(Pixbuf);
    for (guint32 Y = 0; Y < Image->height; ++Y)
        for (guint32 X = 0; X < Image->width; ++X)
            if (memcmp(Rows + (size_t)Y * Stride + (size_t)X * Channels,
                    Image->pixels + Y * Image->stride + (size_t)X * 4, (size_t)Channels)
                != 0)
                return 0;
    return 1;
}

/* Pixbuf's hotspot options as the library gives Image's hotspot: both or none. */
static int SameHotspot(GdkPixbuf* Pixbuf, const bitloom_image* Image)
{
    const gchar* X = gdk_pixbuf_get_option(Pixbuf, "x_hot");
    const gchar* Y = gdk_pixbuf_get_option(Pixbuf, "y_hot");
    if (!Image->has_hotspot)
        return !X && !Y;
    char Expected[32];
    snprintf(Expected, sizeof Expected, "%u,%u", Image->hotspot_x, Image->hotspot_y);
    char Given[64];
    snprintf(Given, sizeof Given, "%s,%s", X ? X : "", Y ? Y : "");
    return X && Y && strcmp(Expected, Given) == 0;
}

/* Message ends with Ending: GdkPixbuf puts the file's name before a loader's message. */
static int EndsWith(const char* Message, const char* Ending)
{
    const size_t Length = strlen(Message);
    const size_t EndingLength = strlen(Ending);
    return EndingLength > 0 && Length >= EndingLength
        && strcmp(Message + Length - EndingLength, Ending) == 0;
}

/* The pixbuf of Size bytes fed to a loader in pieces, at Width x Height unless they are 0, or
 * NULL and *Error. */
static GdkPixbuf* LoadInPiecesAt(
    const guchar* Bytes, gsize Size, int Width, int Height, GError** Error)
{
    GdkPixbufLoader* Loader = gdk_pixbuf_loader_new();
    if (Width > 0 && Height > 0)
        gdk_pixbuf_loader_set_size(Loader, Width, Height);
    gboolean Written = TRUE;
    for (gsize At = 0; Written && At < Size; At += kPieceSize)
        Written = gdk_pixbuf_loader_write(
            Loader, Bytes + At, Size - At < kPieceSize ? Size - At : kPieceSize, Error);
    /* A failed write has its error already; closing then only cleans up. */
    const gboolean Closed = gdk_pixbuf_loader_close(Loader, Written ? Error : NULL);
    GdkPixbuf* Pixbuf = NULL;
    if (Written && Closed) {
        Pixbuf = gdk_pixbuf_loader_get_pixbuf(Loader);
        if (Pixbuf)
            g_object_ref(Pixbuf);
    }
    g_object_unref(Loader);
    return Pixbuf;
}

static GdkPixbuf* LoadInPieces(const guchar* Bytes, gsize Size, GError** Error)
{
    return LoadInPiecesAt(Bytes, Size, 0, 0, Error);
}

/* Bytes through the loader in pieces against the library's own verdict on them. */
static void CheckPieces(const char* Name, const char* Part, const guchar* Bytes, gsize Size)
{
    bitloom_image* Image = NULL;
    const bitloom_error Code = bitloom_decode(Bytes, Size, NULL, &Image);
    GError* Error = NULL;
    GdkPixbuf* Pixbuf = LoadInPieces(Bytes, Size, &Error);
    char What[128];
    if (Code == BITLOOM_OK) {
        snprintf(What, sizeof What, "%s in pieces: not the library's pixels", Part);
        if (!Pixbuf || !SamePixels(Pixbuf, Image))
            Fail(Name, What, Error ? Error->message : NULL);
        else if (!SameHotspot(Pixbuf, Image))
            Fail(Name, "in pieces: not the library's hotspot", NULL);
    } else {
        const char* Expected = bitloom_last_error();
        snprintf(What, sizeof What, "%s in pieces: no GError with \"%s\"", Part, Expected);
        if (Pixbuf || !Error || Error->domain != GDK_PIXBUF_ERROR
            || strcmp(Error->message, Expected) != 0)
            Fail(Name, What, Error ? Error->message : "loaded");
    }
    if (Pixbuf)
        g_object_unref(Pixbuf);
    g_clear_error(&Error);
    bitloom_image_free(Image);
}

static void CheckFile(const char* Name)
{
    guchar* Bytes = NULL;
    gsize Size = 0;
    if (!g_file_get_contents(Name, (gchar**)&Bytes, &Size, NULL)) {
        Fail(Name, "cannot be read", NULL);
        return;
    }
    bitloom_image* Image = NULL;
    const bitloom_error Code = bitloom_decode(Bytes, Size, NULL, &Image);
    GError* Error = NULL;
    GdkPixbuf* Whole = gdk_pixbuf_new_from_file(Name, &Error);
    if (Code == BITLOOM_OK) {
        if (!Whole || !SamePixels(Whole, Image))
            Fail(Name, "whole: not the library's pixels", Error ? Error->message : NULL);
        else if (!SameHotspot(Whole, Image))
            Fail(Name, "whole: not the library's hotspot", NULL);
        GdkPixbufFormat* Format = gdk_pixbuf_get_file_info(Name, NULL, NULL);
        gchar* FormatName = Format ? gdk_pixbuf_format_get_name(Format) : NULL;
        if (!FormatName || strcmp(FormatName, "bitloom") != 0)
            Fail(Name, "not loaded by the library's loader", FormatName);
        g_free(FormatName);
    } else {
        char What[128];
        snprintf(What, sizeof What, "whole: no GError with \"%s\"", bitloom_last_error());
        if (Whole || !Error || Error->domain != GDK_PIXBUF_ERROR
            || !EndsWith(Error->message, bitloom_last_error())
            || Error->code
                != (Code == BITLOOM_ERROR_NO_MEMORY ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                    : GDK_PIXBUF_ERROR_CORRUPT_IMAGE))
            Fail(Name, What, Error ? Error->message : "loaded");
    }
    if (Whole)
        g_object_unref(Whole);
    g_clear_error(&Error);
    bitloom_image_free(Image);

    CheckPieces(Name, "whole", Bytes, Size);
    CheckPieces(Name, "first half", Bytes, Size / 2);
    g_free(Bytes);
}

static void CheckAt(const char* PngName, const char* Name)
{
    guchar* Png = NULL;
    guchar* Bytes = NULL;
    gsize PngSize = 0;
    gsize Size = 0;
    bitloom_image* Expected = NULL;
    if (!g_file_get_contents(PngName, (gchar**)&Png, &PngSize, NULL)
        || !g_file_get_contents(Name, (gchar**)&Bytes, &Size, NULL)
        || bitloom_decode(Png, PngSize, NULL, &Expected) != BITLOOM_OK) {
        Fail(Name, "cannot be read", PngName);
    } else {
        GError* Error = NULL;
        GdkPixbuf* Pixbuf
            = LoadInPiecesAt(Bytes, Size, (int)Expected->width, (int)Expected->height, &Error);
        if (!Pixbuf || !SamePixels(Pixbuf, Expected))
            Fail(Name, "at the size of its entry: not the entry's pixels",
                Error ? Error->message : PngName);
        if (Pixbuf)
            g_object_unref(Pixbuf);
        g_clear_error(&Error);
    }
    bitloom_image_free(Expected);
    g_free(Png);
    g_free(Bytes);
}

static void CheckHotspot(const char* Hotspot, const char* Name)
{
    guchar* Bytes = NULL;
    gsize Size = 0;
    if (!g_file_get_contents(Name, (gchar**)&Bytes, &Size, NULL)) {
        Fail(Name, "cannot be read", NULL);
        return;
    }
    GError* Error = NULL;
    GdkPixbuf* Pixbufs[2] = { gdk_pixbuf_new_from_file(Name, &Error), NULL };
    g_clear_error(&Error);
    Pixbufs[1] = LoadInPieces(Bytes, Size, &Error);
    g_clear_error(&Error);
    for (int Index = 0; Index < 2; ++Index) {
        char Given[64] = "no picture";
        if (Pixbufs[Index]) {
            const gchar* X = gdk_pixbuf_get_option(Pixbufs[Index], "x_hot");
            const gchar* Y = gdk_pixbuf_get_option(Pixbufs[Index], "y_hot");
            snprintf(Given, sizeof Given, "%s,%s", X ? X : "none", Y ? Y : "none");
            g_object_unref(Pixbufs[Index]);
        }
        if (strcmp(Given, Hotspot) != 0)
            Fail(Name, Index == 0 ? "whole: another hotspot" : "in pieces: another hotspot", Given);
    }
    g_free(Bytes);
}

int main(int Count, char** Arguments)
{
    if (Count == 4 && strcmp(Arguments[1], "--at") == 0) {
        CheckAt(Arguments[2], Arguments[3]);
        return Failures == 0 ? 0 : 1;
    }
    if (Count == 4 && strcmp(Arguments[1], "--hotspot") == 0) {
        CheckHotspot(Arguments[2], Arguments[3]);
        return Failures == 0 ? 0 : 1;
    }
    if (Count < 2 || Arguments[1][0] == '-') {
        fprintf(stderr, "usage: %s FILE... | --at PNG FILE | --hotspot X,Y FILE\n", Arguments[0]);
        return 2;
    }
    for (int Index = 1; Index < Count; ++Index)
        CheckFile(Arguments[Index]);
    printf("%d files, %d failures\n", Count - 1, Failures);
    return Failures == 0 ? 0 : 1;
}
