#pragma once

#include "ui/AppLanguage.h"

#include <QString>
#include <QStringView>

#include <array>
#include <span>

namespace holm {

// One row of the status phrase table: the Korean phrase that is searched for,
// then its texts in en, ja, zh, hi and ru (AppLanguage order).
struct StatusPhraseRow {
    std::array<QStringView, 6> texts;
    QStringView korean() const { return texts[0]; }
};

// The rows in the order they are applied. A longer phrase always stands
// before any shorter phrase it contains, so the whole sentence wins over a
// word inside it.
std::span<const StatusPhraseRow> statusPhraseTable();

// Turns Korean status texts into the given language phrase by phrase; Korean
// between and around the known phrases stays as it is. For Korean the text
// comes back unchanged. Call it as holm::tr inside QObject subclasses, where
// QObject::tr would otherwise hide it.
QString tr(const QString &text, AppLanguage language);

} // namespace holm
