#pragma once

#include <QWidget>

class QLabel;

namespace holm {

// A title in the headline font over a body in the default font and the
// secondary colour, in a leading column with the caller's spacing.
class TitledText final : public QWidget {
    Q_OBJECT
public:
    explicit TitledText(int spacing, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &body);
    QString title() const;
    QString body() const;

private:
    QLabel *m_title;
    QLabel *m_body;
};

} // namespace holm
