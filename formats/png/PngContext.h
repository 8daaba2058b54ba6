#pragma once

// The PNG library's context, shared by the decoder and the encoder.

#include <memory>
#include <new>
#include <spng.h>

namespace platform::png {

struct TContextFree {
    void operator()(spng_ctx* Context) const { spng_ctx_free(Context); }
};
using TContext = std::unique_ptr<spng_ctx, TContextFree>;

inline TContext NewContext(int Flags)
{
    TContext Context(spng_ctx_new(Flags));
    if (!Context)
        throw std::bad_alloc();
    return Context;
}

}
