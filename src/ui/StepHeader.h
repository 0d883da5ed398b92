#pragma once

#include <QWidget>

class QLabel;

namespace holm {

class TitledText;

// A numbered step: the number on a pale accent circle (32 by 32), then the
// step's title and detail; a top-aligned row with spacing 12.
class StepHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int circleSide = 32;

    explicit StepHeader(QWidget *parent = nullptr);

    void setTexts(const QString &number, const QString &title, const QString &detail);
    QString number() const;
    TitledText *titledText() const { return m_text; }

private:
    QLabel *m_number;
    TitledText *m_text;
};

} // namespace holm
