/* The smallest program on the library, built with pkg-config's flags: it prints the version and
 * recognises a BMP file's first bytes. */

#include <bitloom.h>
#include <stdio.h>

int main(void)
{
    static const unsigned char kHead[] = { 'B', 'M' };
    if (bitloom_recognise(kHead, sizeof kHead) != BITLOOM_FORMAT_BMP)
        return 1;
    printf("%s\n", bitloom_version());
    return 0;
}
