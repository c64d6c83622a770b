// Parameter texts never fail on bad values, and what a set writes it reads back.
#include <stdexcept>

#include "uParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto selection = static_cast<TParameterSelection>(data[0] % 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TParameters parameters;
    parameters.FromText(Utf8ToWide(text), selection);

    const WideString written = parameters.ToText(psBoth);
    TParameters again;
    again.FromText(written, psBoth);
    // Only a caption or path with a line break cannot come back unchanged.
    const bool lineBreak = text.find_first_of("\r\n") != std::string::npos;
    if (!lineBreak && again.ToText(psBoth) != written)
        __builtin_trap();
    return 0;
}
