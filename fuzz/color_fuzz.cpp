// Colour text comes from copied clips and from the settings file; parsing and
// naming it must never crash, and every colour parsed formats back as hex.
#include "model/ColorHelpers.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto notation = vorlen::colorNotation(text);
    if (const auto color = vorlen::parseHexColor(text)) {
        // Whatever parses is a valid colour and names itself "HEX" (or, with a sign, nothing).
        const auto hex = vorlen::hexString(*color);
        if (!color->isValid() || !hex || hex->size() != 7)
            std::abort();
        if (!text.contains(u'+') && !text.contains(u'-') && notation != QStringLiteral("HEX"))
            std::abort();
        // Six-digit forms survive a round trip exactly.
        if (*vorlen::parseHexColor(*hex) != QColor(color->rgb()))
            std::abort();
    }
    return 0;
}
