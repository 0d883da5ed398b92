#pragma once

class QRect;
class QWidget;

namespace holm {

// Shows or hides a page's status line. A line that goes while the page is
// scrolled down keeps its place, blank, until the user next scrolls: the page
// would shrink under the view and every control above the line would move
// down under the pointer, so that a click meant for one control lands on
// another. Scrolling by the program (bringing a control into view) keeps the
// place; a status that comes back takes it again. A line shown while its copy
// stands at the foot of the view (below) brings the copy up to date.
void setStatusShown(QWidget *status, bool shown);

// A new status at the foot of a long page may lie below the part of the page
// in view. Scrolling to it would move every control under the pointer, so the
// view stays where it is and a copy of the line stands at the foot of the
// view, over the page, until the user scrolls the line's own place into
// view, the line goes or the page is left. Once the layouts have placed the
// line; nothing when it shows whole at its place or lies in no scroll area.
void keepStatusInSight(QWidget *status);

// The copy that stands for the status at the foot of the view, if any.
QWidget *statusCopy(QWidget *status);

// Scrolls the view around widget no further than it takes to show rect (in
// the widget's coordinates) whole, above the copy of a status at the foot of
// the view when one stands there: what the keyboard is on is never left
// under it. The copy brings every other control that takes the focus by
// keyboard clear of itself; a control that moves its own focus inside itself
// asks here.
void bringIntoSight(QWidget *widget, const QRect &rect);

} // namespace holm
