#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace holm {

// The window's symbols. The pages name symbols by their symbol names
// ("house", "lock.doc", ...); each maps to freedesktop icon names, looked up
// in the desktop's theme and then in Adwaita, which the set-up installs, so
// the symbols show on a bare machine too. Symbolic icons are recoloured to
// the colour the caller asks for, the way the design tints its symbols.
class AppIcons {
public:
    // Adds the system icon folders to the search path (the offscreen and
    // minimal platforms leave it empty) and makes Adwaita the fallback theme.
    // Safe to call more than once.
    static void installThemePaths();

    // Freedesktop names for a symbol, best first; empty for an unknown symbol.
    static QStringList themeNames(const QString &symbol);

    // The symbol tinted with color; a null icon when no name resolves.
    static QIcon symbol(const QString &symbol, const QColor &color);
};

} // namespace holm
