// The peer of bench/png_decode_bench.sh: a program that only reads a PNG file and decodes it to
// 8-bit RGBA with the PNG library, with its defaults (checksums checked), and nothing else.
//
//   spng_decode FILE       exit status 0 when the file decodes, 1 when it does not

#include <cstdio>
#include <cstdlib>
#include <spng.h>
#include <vector>

int main(int Argc, char** Argv)
{
    if (Argc != 2)
        return 2;
    std::FILE* File = std::fopen(Argv[1], "rb");
    if (!File)
        return 1;
    std::vector<unsigned char> Bytes;
    unsigned char Block[1 << 16];
    for (std::size_t Count; (Count = std::fread(Block, 1, sizeof Block, File)) > 0;)
        Bytes.insert(Bytes.end(), Block, Block + Count);
    std::fclose(File);
    spng_ctx* Context = spng_ctx_new(0);
    std::size_t Size = 0;
    int Error = spng_set_png_buffer(Context, Bytes.data(), Bytes.size());
    if (!Error)
        Error = spng_decoded_image_size(Context, SPNG_FMT_RGBA8, &Size);
    unsigned char* Pixels = Error ? nullptr : static_cast<unsigned char*>(std::malloc(Size));
    if (!Error)
        Error = spng_decode_image(Context, Pixels, Size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    std::free(Pixels);
    spng_ctx_free(Context);
    return Error ? 1 : 0;
}
