/* Checks the library's C interface on one file at a time, from C, for the test scripts:
 *   compare FILE PNG          FILE decodes to the pixels of PNG, which libspng reads
 *   compare-at SIZE FILE PNG  the same for the entry of an icon nearest SIZE
 *   hotspot FILE              prints the hotspot FILE decodes with, "X,Y", or "none"
 *   refuse FILE               FILE is refused; prints the library's message
 *   encode FILE KIND OUT      FILE decoded and encoded as KIND into OUT: bmp, bmp-alpha, png,
 *                             xpm (declaring "image"), ico (of the sizes 16, 32, 48 and 256), cur
 *                             (clicking at 3,4) or cur-kept (at the hotspot FILE gives)
 *   head FILE COUNT OUT       the first COUNT bytes of FILE into OUT, for a file cut short */

#include <bitloom.h>
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns the whole file in a malloc'd block that the caller frees, with its length in *Size. NULL
   means the file could not be opened or memory ran out. An empty file gives a block with a length
   of 0, not NULL. */
static unsigned char* ReadFile(const char* Name, size_t* Size)
{
    FILE* File = fopen(Name, "rb");
    if (!File)
        return NULL;
    size_t Capacity = 1 << 16;
    unsigned char* Bytes = malloc(Capacity);
    *Size = 0;
    size_t Read;
    while (Bytes && (Read = fread(Bytes + *Size, 1, Capacity - *Size, File)) > 0) {
        *Size += Read;
        /* Growing as soon as the block is full keeps the room given to fread above zero. With no
           room fread would return 0 and the loop would take that for the end of the file. A file
           of 65536 bytes therefore grows the block to 131072 before the read that finds its end. */
        if (*Size == Capacity) {
            Capacity *= 2;
            /* A failed realloc leaves the old block allocated, so it is freed here. Bytes then
               becomes NULL, which both ends the loop and is the value returned. */
            unsigned char* Larger = realloc(Bytes, Capacity);
            if (!Larger)
                free(Bytes);
            Bytes = Larger;
        }
    }
    fclose(File);
    return Bytes;
}

/* Returns an image the caller releases with bitloom_image_free, or NULL. The library's reason for
   a refusal goes to stdout, where the scripts can read it as a result; a file that cannot be read
   is reported on stderr instead. */
static bitloom_image* DecodeFile(const char* Name, uint32_t IconSize)
{
    size_t Size;
    unsigned char* Bytes = ReadFile(Name, &Size);
    if (!Bytes) {
        fprintf(stderr, "%s: cannot be read\n", Name);
        return NULL;
    }
    bitloom_limits Limits;
    bitloom_limits_init(&Limits);
    Limits.icon_size = IconSize;
    bitloom_image* Image = NULL;
    const bitloom_error Code = bitloom_decode(Bytes, Size, &Limits, &Image);
    free(Bytes);
    if (Code != BITLOOM_OK)
        printf("%s\n", bitloom_last_error());
    return Image;
}

/* Returns 0 only when size, stride and every RGBA byte agree, otherwise 1 with the reason on
   stderr. */
static int Compare(const char* Name, const char* PngName, uint32_t IconSize)
{
    bitloom_image* Image = DecodeFile(Name, IconSize);
    if (!Image) {
        fprintf(stderr, "%s: refused, but the converter reads it\n", Name);
        return 1;
    }
    size_t PngSize;
    unsigned char* Png = ReadFile(PngName, &PngSize);
    spng_ctx* Context = spng_ctx_new(0);
    struct spng_ihdr Header;
    size_t Expected = 0;
    unsigned char* Pixels = NULL;
    int Result = 1;
    /* Each step relies on the one before it: the header is filled before its sizes are compared,
       and Expected is known before the pixels are allocated. SPNG_DECODE_TRNS applies the PNG's
       tRNS chunk, without which colours it marks transparent would come out opaque. */
    if (Png && Context && spng_set_png_buffer(Context, Png, PngSize) == 0
        && spng_get_ihdr(Context, &Header) == 0
        && spng_decoded_image_size(Context, SPNG_FMT_RGBA8, &Expected) == 0
        && (Pixels = malloc(Expected)) != NULL
        && spng_decode_image(Context, Pixels, Expected, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0) {
        if (Header.width != Image->width || Header.height != Image->height) {
            fprintf(stderr, "%s: %u x %u, the converter's %u x %u\n", Name, Image->width,
                Image->height, Header.width, Header.height);
        } else if (Image->stride != (size_t)Image->width * 4) {
            fprintf(stderr, "%s: a stride of %zu bytes\n", Name, Image->stride);
        } else {
            /* Equal sizes and rows without padding were established above, so one index addresses
               the same channel in both buffers. */
            Result = 0;
            for (size_t Index = 0; Index < Expected; ++Index)
                if (Pixels[Index] != Image->pixels[Index]) {
                    /* With a width of 10, index 87 is channel 3 (alpha) of pixel 21, which is
                       reported as column 1, row 2. */
                    const size_t Pixel = Index / 4;
                    fprintf(stderr, "%s: pixel %zu, %zu: channel %zu is %d, the converter's %d\n",
                        Name, Pixel % Image->width, Pixel / Image->width, Index % 4,
                        Image->pixels[Index], Pixels[Index]);
                    Result = 1;
                    /* Only the first difference is reported, as one wrong row could otherwise
                       print thousands of lines. */
                    break;
                }
        }
    } else {
        fprintf(stderr, "%s: cannot be decoded with libspng\n", PngName);
    }
    free(Pixels);
    spng_ctx_free(Context);
    free(Png);
    bitloom_image_free(Image);
    return Result;
}

static int Hotspot(const char* Name)
{
    bitloom_image* Image = DecodeFile(Name, 0);
    if (!Image)
        return 1;
    if (Image->has_hotspot)
        printf("%u,%u\n", Image->hotspot_x, Image->hotspot_y);
    else
        printf("none\n");
    bitloom_image_free(Image);
    return 0;
}

/* Success is turned round here: an image is the failure, and the message to print has already been
   written by DecodeFile. */
static int Refuse(const char* Name)
{
    bitloom_image* Image = DecodeFile(Name, 0);
    if (Image) {
        fprintf(stderr, "%s: decoded, but the converter refuses it\n", Name);
        bitloom_image_free(Image);
        return 1;
    }
    return 0;
}

/* Returns 0 when OUT is written, 1 when the library refuses to encode, and 2 when KIND is unknown,
   FILE gives no image or OUT cannot be written. */
static int Encode(const char* Name, const char* Kind, const char* Output)
{
    static const struct {
        const char* Name;
        bitloom_output Output;
    } kKinds[] = { { "bmp", BITLOOM_OUTPUT_BMP }, { "bmp-alpha", BITLOOM_OUTPUT_BMP_ALPHA },
        { "png", BITLOOM_OUTPUT_PNG }, { "xpm", BITLOOM_OUTPUT_XPM }, { "ico", BITLOOM_OUTPUT_ICO },
        { "cur", BITLOOM_OUTPUT_CUR }, { "cur-kept", BITLOOM_OUTPUT_CUR } };
    static const uint32_t kIconSizes[] = { 16, 32, 48, 256 };
    /* Stays -1 for an unknown KIND, which skips the decoding below and ends with 2. */
    int Found = -1;
    for (int Index = 0; Index < (int)(sizeof kKinds / sizeof kKinds[0]); ++Index)
        if (strcmp(kKinds[Index].Name, Kind) == 0)
            Found = Index;
    bitloom_image* Image = Found < 0 ? NULL : DecodeFile(Name, 0);
    if (!Image)
        return 2;
    bitloom_encode_options Options;
    /* Options that the chosen kind does not set below stay zero or null. */
    memset(&Options, 0, sizeof Options);
    Options.size = sizeof Options;
    Options.xpm_name = "image";
    if (strcmp(Kind, "ico") == 0) {
        Options.icon_sizes = kIconSizes;
        Options.icon_size_count = sizeof kIconSizes / sizeof kIconSizes[0];
    } else if (strcmp(Kind, "cur") == 0) {
        Options.has_hotspot = 1;
        Options.hotspot_x = 3;
        Options.hotspot_y = 4;
    } else if (strcmp(Kind, "cur-kept") == 0 || strcmp(Kind, "xpm") == 0) {
        /* The hotspot of the file stays, as the converter keeps it. */
        Options.has_hotspot = Image->has_hotspot;
        Options.hotspot_x = Image->hotspot_x;
        Options.hotspot_y = Image->hotspot_y;
    }
    uint8_t* Data = NULL;
    size_t Size = 0;
    const bitloom_error Code = bitloom_encode(Image->pixels, Image->width, Image->height,
        Image->stride, kKinds[Found].Output, &Options, &Data, &Size);
    bitloom_image_free(Image);
    if (Code != BITLOOM_OK) {
        printf("%s\n", bitloom_last_error());
        return 1;
    }
    /* OUT is opened only after the encoding succeeded, so a refusal leaves an earlier OUT as it
       was. */
    FILE* File = fopen(Output, "wb");
    const int Written = File && fwrite(Data, 1, Size, File) == Size;
    if (File)
        fclose(File);
    /* The library allocated this block, so it goes back through bitloom_free rather than free. */
    bitloom_free(Data);
    return Written ? 0 : 2;
}

/* A COUNT beyond the end copies the whole file: 100 asked of a 40-byte file writes 40. Text that
   is not a number counts as 0 and gives an empty OUT. */
static int Head(const char* Name, const char* Count, const char* Output)
{
    size_t Size;
    unsigned char* Bytes = ReadFile(Name, &Size);
    const size_t Wanted = (size_t)strtoul(Count, NULL, 10);
    FILE* File = Bytes ? fopen(Output, "wb") : NULL;
    const size_t Length = Wanted < Size ? Wanted : Size;
    const int Written = File && fwrite(Bytes, 1, Length, File) == Length;
    if (File)
        fclose(File);
    free(Bytes);
    return Written ? 0 : 2;
}

int main(int Count, char** Arguments)
{
    if (Count == 4 && strcmp(Arguments[1], "compare") == 0)
        return Compare(Arguments[2], Arguments[3], 0);
    /* SIZE comes before the file names here, so they sit one place later than for compare. */
    if (Count == 5 && strcmp(Arguments[1], "compare-at") == 0)
        return Compare(Arguments[3], Arguments[4], (uint32_t)strtoul(Arguments[2], NULL, 10));
    if (Count == 3 && strcmp(Arguments[1], "hotspot") == 0)
        return Hotspot(Arguments[2]);
    if (Count == 3 && strcmp(Arguments[1], "refuse") == 0)
        return Refuse(Arguments[2]);
    if (Count == 5 && strcmp(Arguments[1], "encode") == 0)
        return Encode(Arguments[2], Arguments[3], Arguments[4]);
    if (Count == 5 && strcmp(Arguments[1], "head") == 0)
        return Head(Arguments[2], Arguments[3], Arguments[4]);
    /* Reached for an unknown command and also for a known one with the wrong number of arguments. */
    fprintf(stderr,
        "usage: %s compare FILE PNG | compare-at SIZE FILE PNG | hotspot FILE | refuse FILE | "
        "encode FILE KIND OUT | head FILE COUNT OUT\n",
        Arguments[0]);
    return 2;
}
