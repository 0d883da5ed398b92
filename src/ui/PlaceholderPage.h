#pragma once

#include "ui/VaultSection.h"

#include <QWidget>

class QLabel;

namespace holm {

class SymbolLabel;
class UIText;

// The page of a section whose page is not there yet, and of no selection
// (shown with Home's title and symbol): the section's title and symbol, then
// the "pending" text.
class PlaceholderPage final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(VaultSection section, QWidget *parent = nullptr);

    VaultSection section() const { return m_section; }
    void render(const UIText &text);

    QString titleText() const;
    QString symbol() const;
    QString pendingText() const;

private:
    VaultSection m_section;
    SymbolLabel *m_title;
    QLabel *m_pending;
};

} // namespace holm
