#pragma once

#include "ui/AppLanguage.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace holm {

// The fixed view texts by key, six texts per key in AppLanguage order,
// paired with the language they are shown in.
class UIText {
public:
    explicit UIText(AppLanguage language);

    AppLanguage language() const { return m_language; }

    // The key's text in this language; the key itself when the table has no
    // such key, so a missing text is visible rather than blank.
    QString t(QStringView key) const;

    // Every key of the table, in the table's order.
    static QStringList keys();
    // The six texts of a key in AppLanguage order, or none.
    static std::optional<std::array<QString, 6>> row(QStringView key);

private:
    AppLanguage m_language;
};

} // namespace holm
