#pragma once

#include <QString>

#include <array>

namespace holm {
class Defaults;
}

// The texts the sealed document exchange composes directly in the six
// interface languages, and the choice of language for them.
namespace holm::ksd {

enum class Language { ko, en, ja, zh, hi, ru };

// "en", "ja", "zh", "hi" and "ru" select that language; anything else Korean.
Language languageFromCode(const QString &code);
// The language stored under "holm.language" at this moment.
Language interfaceLanguage(const Defaults *defaults);
QString languageCode(Language language);

// UTF-8 texts in the order ko, en, ja, zh, hi, ru.
using SixTexts = std::array<const char *, 6>;
QString pick(Language language, const SixTexts &texts);

namespace texts {
extern const SixTexts recipientRequired;
extern const SixTexts saveCardPrompt;
extern const SixTexts chooseSourcePrompt;
extern const SixTexts saveKSDPrompt;
extern const SixTexts preparationFailed;
extern const SixTexts issuanceFailed;
extern const SixTexts chooseKSDPrompt;
extern const SixTexts waitingForApproval;
extern const SixTexts approvalNotCompleted;
// Followed by the file's path.
extern const SixTexts revealFailed;
} // namespace texts

} // namespace holm::ksd
