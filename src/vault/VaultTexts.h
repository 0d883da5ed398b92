#pragma once

#include <QString>

// Panel and alert texts of the vault in the six interface languages, chosen
// from the "holm.language" setting when an operation starts. Status texts are
// Korean and the pages translate them, except the few at the end.
namespace holm::vaulttexts {

// 0 ko, 1 en, 2 ja, 3 zh, 4 hi, 5 ru; any other code, or none, is Korean.
int languageIndex(const QString &code);

QString protectFileButton(int language);
QString selectFolderButton(int language);
QString protectExternalButton(int language);
QString cloakButton(int language);
QString aliasMessage(int language);
QString aliasInformative(int language);
QString aliasApply(int language);
QString aliasCancel(int language);
QString aliasPlaceholder(int language);
QString restoreCloakedTitle(int language);
QString restoreLegacyTitle(int language);
QString restoreCloakedButton(int language);
QString restoreProtectedTitle(int language);
QString restoreProtectedButton(int language);

// Status texts composed in the interface language, since the pages'
// phrase table knows only the fixed Korean texts.
// Why a chosen item was refused: it lies in one of the application's own
// folders (the vault, the data folder, the safe views, the settings) or
// in the Secret Service's stores.
QString insideVault(int language);
// Before the error of a folder sync that failed after a change took effect.
QString unconfirmedOnDisk(int language);
// Before the error of a hidden file that stayed in its place after its
// legacy cloaking was released onto another file system by a copy.
QString legacyOriginalKept(int language);
// Why a restore wrote nothing: its staged file could not be noted for the
// next start's clean-up.
QString writeNotNoted(int language);
// Why a safe view wrote nothing: none of the private folders is this user's
// own and closed to others; the folders follow.
QString noPrivateFolder(int language);
// Why a safe view wrote nothing: the copy could be written in none of the
// private folders (a full disk); the errors of each follow.
QString noPrivateFolderTookCopy(int language);

// After a folder's summary: how many of the application's own folders and
// files, or the Secret Service's stores, the walk passed over.
QString ownedItemsSkipped(int language, qsizetype count);

// A store that could not be read at start is kept as it is, and the user
// is told so at start and by every save that it holds back; the paths follow.
QString storeUnreadableNotice(int language);
QString storeKeptUnchanged(int language);

} // namespace holm::vaulttexts
