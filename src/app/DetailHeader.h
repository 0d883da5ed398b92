#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace holm {

// The detail column's header: the caption, the page title and the subtitle
// on the leading side, the language picker on the trailing side.
class DetailHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int pickerWidth = 140;

    explicit DetailHeader(QWidget *parent = nullptr);

    // The title and subtitle in the current language, and the stored
    // language code: a code outside the six leaves no row marked.
    void render(const QString &title, const QString &subtitle, const QString &languageCode);

    QString caption() const;
    QString title() const;
    QString subtitle() const;
    QComboBox *languagePicker() const { return m_picker; }

Q_SIGNALS:
    // The user chose a row; the code is its language's raw value.
    void languageChosen(const QString &code);

private:
    QLabel *m_caption;
    QLabel *m_title;
    QLabel *m_subtitle;
    QComboBox *m_picker;
    bool m_updating = false;
};

} // namespace holm
