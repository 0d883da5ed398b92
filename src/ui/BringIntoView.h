#pragma once

class QWidget;

namespace holm {

// Scrolls the nearest scroll area around the widget so that the whole widget
// shows, once the layouts have placed it: a result that just appeared at the
// foot of a long page is where the user looks, not below the window's edge.
// Does nothing for a hidden widget or one outside any scroll area.
void bringIntoView(QWidget *widget);

} // namespace holm
