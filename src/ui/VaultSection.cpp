/*
 * Maps each sidebar section to a string key, a symbol name and a title in the interface language.
 * vaultSectionFromRawValue inverts rawValue by trying the sections in allVaultSections order, so
 * the two agree while every section is listed there and each raw value is distinct.
 */
#include "ui/VaultSection.h"

#include "ui/PhraseTranslator.h"
#include "ui/UIText.h"

namespace holm {

QString rawValue(VaultSection section)
{
    switch (section) {
    case VaultSection::home:
        return QStringLiteral("home");
    case VaultSection::protectedFiles:
        return QStringLiteral("protectedFiles");
    case VaultSection::authenticTransfer:
        return QStringLiteral("authenticTransfer");
    case VaultSection::documentJudgment:
        return QStringLiteral("documentJudgment");
    case VaultSection::phishing:
        return QStringLiteral("phishing");
    case VaultSection::security:
        return QStringLiteral("security");
    case VaultSection::points:
        return QStringLiteral("points");
    case VaultSection::help:
        return QStringLiteral("help");
    }
    // Reached only for a value outside the enum. No section's raw value is empty, so this string
    // never maps back to a section.
    return {};
}

std::optional<VaultSection> vaultSectionFromRawValue(const QString &raw)
{
    // A linear search over the eight sections with an exact comparison, so an unknown or
    // differently cased string gives nullopt.
    for (VaultSection section : allVaultSections) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

QString symbolName(VaultSection section)
{
    switch (section) {
    case VaultSection::home:
        return QStringLiteral("house");
    case VaultSection::protectedFiles:
        return QStringLiteral("lock.doc");
    case VaultSection::authenticTransfer:
        return QStringLiteral("paperplane");
    case VaultSection::documentJudgment:
        return QStringLiteral("checkmark.seal");
    case VaultSection::phishing:
        return QStringLiteral("envelope.badge.shield.half.filled");
    case VaultSection::security:
        return QStringLiteral("shield.lefthalf.filled");
    case VaultSection::points:
        return QStringLiteral("star.circle");
    case VaultSection::help:
        return QStringLiteral("questionmark.circle");
    }
    return {};
}

QString title(VaultSection section, const UIText &text)
{
    switch (section) {
    case VaultSection::home:
        // The UIText keys differ from the raw values, e.g. protectedFiles uses "protected" and
        // authenticTransfer uses "transfer". A key missing from the table shows as the key itself.
        return text.t(u"home");
    case VaultSection::protectedFiles:
        return text.t(u"protected");
    case VaultSection::authenticTransfer:
        return text.t(u"transfer");
    case VaultSection::documentJudgment:
        // This section passes a literal phrase and the language to holm::tr instead of a table
        // key.
        return holm::tr(QStringLiteral("문서 판정"), text.language());
    case VaultSection::phishing:
        return text.t(u"phishing");
    case VaultSection::security:
        return text.t(u"security");
    case VaultSection::points:
        return text.t(u"points");
    case VaultSection::help:
        return text.t(u"help");
    }
    return {};
}

} // namespace holm
