#pragma once

#include <QColor>

namespace holm {

// The desktop's signal colours as the pages use them: green for a confirmed
// outcome, orange for a warning.
inline QColor systemGreen()
{
    return QColor::fromRgbF(0.204f, 0.78f, 0.349f);
}

inline QColor systemOrange()
{
    return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
}

} // namespace holm
