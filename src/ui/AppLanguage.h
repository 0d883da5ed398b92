#pragma once

#include <QString>

#include <array>
#include <optional>

namespace holm {

// The six interface languages. The order of the cases is also the column
// order of the UI text table and of the status phrase table.
enum class AppLanguage { ko, en, ja, zh, hi, ru };

inline constexpr std::array<AppLanguage, 6> allAppLanguages{
    AppLanguage::ko, AppLanguage::en, AppLanguage::ja, AppLanguage::zh, AppLanguage::hi, AppLanguage::ru};

// The case whose raw value equals raw exactly (case-sensitive), else none.
std::optional<AppLanguage> appLanguageFromRawValue(const QString &raw);

// The two-letter code ("ko", "en", ...).
QString rawValue(AppLanguage language);

// The language's name in its own script, as the language picker lists it.
QString nativeName(AppLanguage language);

// Position in the order above (ko 0 ... ru 5): the column of the text tables.
int columnIndex(AppLanguage language);

// The interface language of a stored code: any code that is not one of the
// six (another language, an upper-case form, an empty text) means Korean.
AppLanguage currentLanguage(const QString &code);
AppLanguage currentLanguage(const std::optional<QString> &code);

} // namespace holm
