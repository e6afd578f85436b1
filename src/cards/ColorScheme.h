#pragma once

namespace vorlen {

// The appearance a card is drawn in; texts, scrims and code colours differ by it.
enum class ColorScheme { light, dark };

} // namespace vorlen
