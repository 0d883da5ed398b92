/*
 * Maps the six interface languages to and from their two-letter codes and native names, and
 * resolves a stored code to a language, with Korean as the default for anything unrecognised.
 */
#include "ui/AppLanguage.h"

namespace holm {

std::optional<AppLanguage> appLanguageFromRawValue(const QString &raw)
{
    // Matching scans all six cases through rawValue, so the codes are written down only once, in
    // rawValue.
    for (AppLanguage language : allAppLanguages) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

QString rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::ko:
        return QStringLiteral("ko");
    case AppLanguage::en:
        return QStringLiteral("en");
    case AppLanguage::ja:
        return QStringLiteral("ja");
    case AppLanguage::zh:
        return QStringLiteral("zh");
    case AppLanguage::hi:
        return QStringLiteral("hi");
    case AppLanguage::ru:
        return QStringLiteral("ru");
    }
    // Reached only for a value outside the six enumerators, and then it falls back to the default
    // language's code.
    return QStringLiteral("ko");
}

QString nativeName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::ko:
        return QStringLiteral("한국어");
    case AppLanguage::en:
        return QStringLiteral("English");
    case AppLanguage::ja:
        return QStringLiteral("日本語");
    case AppLanguage::zh:
        return QStringLiteral("中文");
    case AppLanguage::hi:
        return QStringLiteral("हिन्दी");
    case AppLanguage::ru:
        return QStringLiteral("Русский");
    }
    return {};
}

int columnIndex(AppLanguage language)
{
    // The enumerators' implicit values are the columns themselves, so reordering the enum moves
    // every table column.
    return static_cast<int>(language);
}

AppLanguage currentLanguage(const QString &code)
{
    return appLanguageFromRawValue(code).value_or(AppLanguage::ko);
}

AppLanguage currentLanguage(const std::optional<QString> &code)
{
    return code ? currentLanguage(*code) : AppLanguage::ko;
}

} // namespace holm
