/*
 * Builds each shared card font on its first use and hands out a reference that stays valid until
 * the process exits; function-local statics make that first use thread-safe.
 */
#include "cards/ClipCardLayout.h"

namespace vorlen::ClipCardLayout {

const SystemFont& footerDetailFont()
{
    static const SystemFont font(12.5, FontWeight::semibold);
    return font;
}

const SystemFont& footerMetricsFont()
{
    static const SystemFont font(10.5, FontWeight::medium);
    return font;
}

const SystemFont& cardTextFont()
{
    static const SystemFont font(13, FontWeight::medium);
    return font;
}

const SystemFont& codeFont()
{
    static const SystemFont font(11, FontWeight::regular, FontDesign::monospaced);
    return font;
}

} // namespace vorlen::ClipCardLayout
