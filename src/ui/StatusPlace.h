#pragma once

class QWidget;

namespace holm {

// Shows or hides a page's status line. A line that goes while the page is
// scrolled down keeps its place, blank, until the user next scrolls: the page
// would shrink under the view and every control above the line would move
// down under the pointer, so that a click meant for one control lands on
// another. Scrolling by the program (bringing a control into view) keeps the
// place; a status that comes back takes it again.
void setStatusShown(QWidget *status, bool shown);

} // namespace holm
