#pragma once

#include <QString>

#include <array>
#include <optional>

namespace holm {

class UIText;

// The eight sections of the sidebar, in the sidebar's order.
enum class VaultSection { home, protectedFiles, authenticTransfer, documentJudgment, phishing, security, points, help };

inline constexpr std::array<VaultSection, 8> allVaultSections{
    VaultSection::home,     VaultSection::protectedFiles, VaultSection::authenticTransfer, VaultSection::documentJudgment,
    VaultSection::phishing, VaultSection::security,       VaultSection::points,            VaultSection::help};

// The raw value equals the case name ("home", "protectedFiles", ...).
QString rawValue(VaultSection section);
std::optional<VaultSection> vaultSectionFromRawValue(const QString &raw);

// The section's symbol name; AppIcons turns it into a desktop icon.
QString symbolName(VaultSection section);

// The section's title in the UIText's language. Document judgment has no key
// of its own: its Korean title goes through the phrase translator.
QString title(VaultSection section, const UIText &text);

} // namespace holm
