#pragma once

class QString;
class QWidget;

namespace holm {

// A page's status line is the only report of what an action did, and it
// appears away from where the user is working: when its text is news, an
// alert from the line tells assistive technology, which reads it wherever
// the focus is. A status that goes, stays the same or is not on screen is no
// news. Call after the line shows its new text.
void announceStatus(QWidget *status, const QString &before, const QString &after);

} // namespace holm
