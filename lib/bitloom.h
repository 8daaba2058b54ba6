#ifndef BITLOOM_H
#define BITLOOM_H

/* libbitloom: BMP, PNG, XPM, ICO and CUR pictures read into 8-bit RGBA rows and written back, with
 * the converter's rules, bounds and messages. C99; every function may be called from any thread, on
 * different data at once. No function throws, aborts or keeps a pointer it was given. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The format a file's first bytes show. */
typedef enum bitloom_format {
    BITLOOM_FORMAT_UNKNOWN = 0,
    BITLOOM_FORMAT_BMP = 1,
    BITLOOM_FORMAT_PNG = 2,
    BITLOOM_FORMAT_XPM = 3,
    /* A Windows icon and a Windows cursor: a directory of entries of several sizes. */
    BITLOOM_FORMAT_ICO = 4,
    BITLOOM_FORMAT_CUR = 5,
    /* No value: it makes the type as wide as an int, so that every value a caller passes is
     * one of the type's. */
    BITLOOM_FORMAT_WIDTH = 0x7FFFFFFF
} bitloom_format;

/* What a call returns: 0 for success, else why it failed. */
typedef enum bitloom_error {
    BITLOOM_OK = 0,
    /* A null pointer where one is needed, a size field too small, a stride too short. */
    BITLOOM_ERROR_INVALID_ARGUMENT = 1,
    /* The bytes are none of the formats the library reads (or, for the icon functions, not an
     * ICO or CUR file). */
    BITLOOM_ERROR_UNKNOWN_FORMAT = 2,
    /* The file is damaged or uses what the decoder does not take (the message says which). */
    BITLOOM_ERROR_INVALID_IMAGE = 3,
    /* An XPM colour name that is neither an X11 name nor "None". */
    BITLOOM_ERROR_UNKNOWN_COLOR = 4,
    /* Wider, higher or of more pixels than the caller's limits or the library's own. */
    BITLOOM_ERROR_TOO_LARGE = 5,
    /* More distinct colours than an XPM file may hold. */
    BITLOOM_ERROR_TOO_MANY_COLORS = 6,
    /* Memory ran out. */
    BITLOOM_ERROR_NO_MEMORY = 7,
    /* A failure the library did not foresee; the message gives its text. */
    BITLOOM_ERROR_INTERNAL = 8,
    /* No value: it makes the type as wide as an int, so that every value a caller passes is
     * one of the type's. */
    BITLOOM_ERROR_WIDTH = 0x7FFFFFFF
} bitloom_error;

/* The formats bitloom_encode writes, each as the command-line converter writes it. */
typedef enum bitloom_output {
    /* A bottom-up 24-bit BMP file; alpha is dropped. */
    BITLOOM_OUTPUT_BMP = 0,
    /* A 32-bit BMP file with an alpha mask when some pixel is transparent (alpha below 128),
     * else the 24-bit file of BITLOOM_OUTPUT_BMP. */
    BITLOOM_OUTPUT_BMP_ALPHA = 1,
    /* An 8-bit PNG file: a palette where 256 colours suffice, alpha where a pixel is not
     * opaque. */
    BITLOOM_OUTPUT_PNG = 2,
    /* An XPM 3 text that every reader takes: LF line ends, keys of at least one character,
     * transparent pixels (alpha below 128) as "None". */
    BITLOOM_OUTPUT_XPM = 3,
    /* An icon file of the sizes bitloom_encode_options lists, each scaled down from the
     * picture: entries of 256 pixels a side as PNG files, smaller ones as 32-bit BMP entries
     * with a mask of the pixels of alpha below 128. */
    BITLOOM_OUTPUT_ICO = 4,
    /* A cursor file, its entries as BITLOOM_OUTPUT_ICO writes them, with the options' hotspot. */
    BITLOOM_OUTPUT_CUR = 5,
    /* No value: it makes the type as wide as an int, so that every value a caller passes is
     * one of the type's. */
    BITLOOM_OUTPUT_WIDTH = 0x7FFFFFFF
} bitloom_output;

/* The largest picture a decode takes, and which entry of an icon it takes. Set size to
 * sizeof(bitloom_limits); a field left 0 means the library's own bound (32767 a side, 64 Mi
 * pixels), and a value above that bound counts as the bound, so a caller can only lower them.
 * A field beyond the size a caller gives takes its default. */
typedef struct bitloom_limits {
    size_t size;
    uint32_t max_width;
    uint32_t max_height;
    uint64_t max_pixels;
    /* Of an ICO or CUR file the entry whose longer side lies nearest icon_size (the larger of
     * two as near), the deepest among those; 0 for the largest entry, the deepest among equals.
     * The limits are checked on the entry taken; no other entry is decoded. */
    uint32_t icon_size;
} bitloom_limits;

/* A decoded picture, allocated by the library and freed with bitloom_image_free. Fields may be
 * added at the end in later versions, so a caller never allocates one itself. */
typedef struct bitloom_image {
    bitloom_format format;
    uint32_t width;
    uint32_t height;
    /* Bytes from one row to the next: width * 4. */
    size_t stride;
    /* height rows of width pixels, top row first, 4 bytes a pixel: red, green, blue, alpha. */
    uint8_t* pixels;
    /* 1 when the file gave alpha (a BMP with an alpha mask, a PNG with alpha, an XPM with
     * "None"), 0 when every pixel is opaque. */
    int has_alpha;
    /* 1 when the file gives a hotspot (a cursor's entry, or an XPM file's values five and six),
     * then at hotspot_x, hotspot_y; else 0. */
    int has_hotspot;
    uint32_t hotspot_x;
    uint32_t hotspot_y;
} bitloom_image;

/* Options of bitloom_encode. Set size to sizeof(bitloom_encode_options); NULL options mean
 * the defaults. */
typedef struct bitloom_encode_options {
    size_t size;
    /* The name an XPM text declares, made a C identifier; NULL for "image". */
    const char* xpm_name;
    /* The longer side of each entry of an ICO or CUR file, icon_size_count of them from 1 to
     * 256, in order, a size listed twice written once; NULL (or a count of 0) for one entry of
     * the picture's own size. A size larger than the picture is left out, unless icon_enlarge
     * is 1: its entry then repeats the picture's pixels. */
    const uint32_t* icon_sizes;
    size_t icon_size_count;
    int icon_enlarge;
    /* 1 when a CUR file clicks at hotspot_x, hotspot_y of the picture, scaled with it for each
     * entry (0 for the top left pixel), and when an XPM text gives that hotspot in its values
     * line; an ICO file has none. */
    int has_hotspot;
    uint32_t hotspot_x;
    uint32_t hotspot_y;
} bitloom_encode_options;

/* One entry of an ICO or CUR file, filled by bitloom_icon_entry_info. Set size to
 * sizeof(bitloom_icon_entry); fields beyond the size a caller gives are left alone. */
typedef struct bitloom_icon_entry {
    size_t size;
    uint32_t width;
    uint32_t height;
    /* Bits per pixel; a PNG entry's is its bit depth times its channels. */
    uint32_t bit_count;
    /* 1 for an entry stored as a PNG file, 0 for a BMP one. */
    int is_png;
    /* 1 for a cursor's entry, which clicks at hotspot_x, hotspot_y; 0 for an icon's. */
    int has_hotspot;
    uint32_t hotspot_x;
    uint32_t hotspot_y;
} bitloom_icon_entry;

/* The library's version, "MAJOR.MINOR.PATCH"; a static string. */
const char* bitloom_version(void);

/* A short static English text for code, to show a user; never NULL. */
const char* bitloom_error_message(bitloom_error code);

/* The detailed text of the calling thread's last failed call (for example "BMP compression 4
 * (JPEG) is not supported"), or "" after a call that succeeded. Every function but this one,
 * bitloom_version and bitloom_error_message sets it. The string belongs to the library and
 * stays valid until the thread's next call. */
const char* bitloom_last_error(void);

/* The format that the first size bytes of data show: a BMP file begins with "BM", a PNG file
 * with its eight-byte signature, an XPM text with the comment "XPM" within its first 4096
 * bytes, an ICO file with the bytes 00 00 01 00 and a CUR file with 00 00 02 00 and the count
 * of their entries. Needs only the file's first bytes; returns BITLOOM_FORMAT_UNKNOWN for
 * none. */
bitloom_format bitloom_recognise(const void* data, size_t size);

/* Fills limits with the library's own bounds and its size field. */
void bitloom_limits_init(bitloom_limits* limits);

/* Decodes the whole file in data, of the format its bytes show, under limits (NULL for the
 * library's own), into a new picture in *image, of at least one pixel: a file of a side of 0
 * is refused. On failure *image is NULL and the error and bitloom_last_error say why. */
bitloom_error bitloom_decode(
    const void* data, size_t size, const bitloom_limits* limits, bitloom_image** image);

/* The number of entries of the ICO or CUR file in data, into *count, after checking its
 * directory and the header of every entry as bitloom_decode does; BITLOOM_ERROR_UNKNOWN_FORMAT
 * for any other file. On failure *count is 0. */
bitloom_error bitloom_icon_entries(const void* data, size_t size, size_t* count);

/* Entry index (counted from 0) of the ICO or CUR file in data, into *entry, whose size field
 * the caller sets; BITLOOM_ERROR_INVALID_ARGUMENT for an index beyond the entries. */
bitloom_error bitloom_icon_entry_info(
    const void* data, size_t size, size_t index, bitloom_icon_entry* entry);

/* Decodes entry index (counted from 0) of the ICO or CUR file in data, as bitloom_decode
 * decodes the entry it chooses; the icon_size of limits is not used. */
bitloom_error bitloom_decode_entry(const void* data, size_t size, size_t index,
    const bitloom_limits* limits, bitloom_image** image);

/* Frees a picture of bitloom_decode and its pixels; NULL is allowed. */
void bitloom_image_free(bitloom_image* image);

/* Encodes width x height pixels (4 bytes each: red, green, blue, alpha; rows stride bytes
 * apart, top row first) as output, into a new buffer in *data of *size bytes, freed with
 * bitloom_free. Sides range from 1 to 32767. On failure *data is NULL and *size 0. */
bitloom_error bitloom_encode(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
    bitloom_output output, const bitloom_encode_options* options, uint8_t** data, size_t* size);

/* Frees a buffer of bitloom_encode; NULL is allowed. */
void bitloom_free(void* data);

#ifdef __cplusplus
}
#endif

#endif
