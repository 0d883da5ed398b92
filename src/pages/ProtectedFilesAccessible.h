#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace holm {

// What assistive technology sees of the protected files list. The delegate
// draws the row buttons, so the item view's own interface would offer one
// cell per row and no button: here the list is a list of entries, each entry
// named by its file with its caption as description, and each entry holds its
// two buttons, named by their titles, which a press action clicks like the
// mouse or the keyboard does.
//
// Installed once as a factory of accessible interfaces; answers only for
// ProtectedFilesList.
QAccessibleInterface *protectedFilesListInterface(const QString &className, QObject *object);

class ProtectedFilesList;

// The interface of the button that has the list's keyboard focus; nullptr when none has.
QAccessibleInterface *focusedRowButtonInterface(ProtectedFilesList *list);

} // namespace holm
