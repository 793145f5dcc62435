#include "ox/pdd/dsp_path.h"

#include "ox/exception.h"

namespace ox::pdd {

namespace {

dsp_path_resolver_t& resolver()
{
    static dsp_path_resolver_t instance;
    return instance;
}

}  // namespace

void dsp_path_resolver_set(dsp_path_resolver_t new_resolver)
{
    resolver() = std::move(new_resolver);
}

std::string dsp_path_get(const dsp_t& dsp)
{
    if (!resolver())
        throw exception_t("no DSP path resolver installed");
    return resolver()(dsp);
}

}  // namespace ox::pdd
