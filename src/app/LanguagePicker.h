#pragma once

#include <QComboBox>

namespace holm {

// The interface-language picker of the detail header. Assistive technology
// names it by its accessible name, the picker's hidden label: Qt's own combo
// box interface on Linux gives the current row as the name instead, so the
// picker brings an interface of its own.
class LanguagePicker final : public QComboBox {
    Q_OBJECT
public:
    explicit LanguagePicker(QWidget *parent = nullptr);
};

} // namespace holm
