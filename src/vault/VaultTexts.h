#pragma once

#include <QString>

// Panel and alert texts of the vault in the six interface languages, chosen
// from the "holm.language" setting when an operation starts. Status texts are
// not here: they are always Korean and the pages translate them.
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

// A store that could not be read at start is kept as it is, and the user
// is told so at start and by every save that it holds back; the paths follow.
QString storeUnreadableNotice(int language);
QString storeKeptUnchanged(int language);

} // namespace holm::vaulttexts
